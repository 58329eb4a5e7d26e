// Serves model folders as hub repositories on 127.0.0.1, for trying the package as a user would:
//
//   local-hub ORG/NAME=FOLDER [ORG/NAME=FOLDER ...]
//
// prints the address to give REGISTRY_URL on its first line and serves until its standard input closes;
// then it prints how many file and listing requests it answered.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "DuzudAdeve/testing/LocalHub.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: local-hub ORG/NAME=FOLDER [ORG/NAME=FOLDER ...]\n";
        return 2;
    }
    DuzudAdeve::testing::LocalHub hub;
    std::set<std::string> served;  // paths inside the repositories
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const auto equals = argument.find('=');
        if (equals == std::string::npos || argument.find('/') > equals) {
            std::cerr << "local-hub: expected ORG/NAME=FOLDER, got " << argument << "\n";
            return 2;
        }
        const std::string repository = argument.substr(0, equals);
        const fs::path folder = argument.substr(equals + 1);
        std::error_code error;
        if (!fs::is_directory(folder, error)) {
            std::cerr << "local-hub: not a folder: " << folder.string() << "\n";
            return 2;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
            if (!entry.is_regular_file()) continue;
            const std::string path = fs::relative(entry.path(), folder).generic_string();
            hub.addFileFromDisk(repository, path, entry.path());
            served.insert(path);
        }
    }
    std::cout << hub.baseURL() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    std::size_t fileRequests = 0;
    for (const auto& path : served) fileRequests += hub.fileRequests(path).size();
    std::cout << "file requests: " << fileRequests << "\nlisting requests: " << hub.listingRequests() << std::endl;
    return 0;
}
