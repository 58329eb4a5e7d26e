#pragma once
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

// The words posix_spawn takes for a child of the test: this process's environment with `set` on top and
// `unset` left out, and an argument vector; the strings stay with the object the pointers point into.
struct SpawnArguments {
    std::vector<std::string> environment, words;
    std::vector<char*> envp, argv;

    SpawnArguments(std::vector<std::string> arguments, const std::map<std::string, std::string>& set,
                   const std::vector<std::string>& unset = {})
        : words(std::move(arguments)) {
        for (char** entry = environ; *entry; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (set.contains(name) || std::find(unset.begin(), unset.end(), name) != unset.end()) continue;
            environment.push_back(text);
        }
        for (const auto& [name, value] : set) environment.push_back(name + "=" + value);
        for (auto& text : environment) envp.push_back(text.data());
        envp.push_back(nullptr);
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
    }
    SpawnArguments(const SpawnArguments&) = delete;
    SpawnArguments& operator=(const SpawnArguments&) = delete;
};

// What a shell command prints on its standard output, whole; empty when it cannot be run.
inline std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
        ::pclose(pipe);
    }
    return text;
}
