#pragma once
// Orca, the desktop's screen reader, run beside the application in the session of scripts/test-session,
// as a blind user runs it: its own program with its default settings, speaking through speech-dispatcher.
// What it says is read from its own record of each utterance it sends to speech ("SPEECH OUTPUT" lines),
// which holds every word it said even where the next utterance interrupted the speech of the one before;
// speech-dispatcher's output module writes the speech to a file instead of a sound card.
// The session's settings service (dconf) runs too, as on a desktop: the accessibility bus keeps its two
// switches there, and Orca turns one of them on when it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LorvanApp/tests/SpawnArguments.h"

namespace shell_session {

class ScreenReader {
public:
    explicit ScreenReader(std::filesystem::path folder) : folder_(std::move(folder)) {}
    ~ScreenReader() { stop(); }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The programs a fresh machine needs for it, by the names `start` runs; empty when all are there.
    static std::string missingPrograms() {
        std::string missing;
        for (const char* program : {"orca", "speech-dispatcher", dconfService})
            if (::access(program, X_OK) != 0 && commandOutput(std::string("command -v ") + program).empty())
                missing += std::string(missing.empty() ? "" : ", ") + program;
        return missing;
    }

    // Starts the settings service and the speech server, then Orca; false with the reason in `problem`.
    bool start() {
        namespace fs = std::filesystem;
        fs::create_directories(folder_ / "speech" / "modules");
        fs::create_directories(folder_ / "orca");
        const fs::path spoken = folder_ / "spoken.txt";
        std::ofstream(folder_ / "speech" / "speechd.conf")
            << "LogLevel 3\nLogDir \"" << (folder_ / "speech").string() << "\"\n"
            << "AddModule \"file\" \"sd_generic\" \"file.conf\"\nDefaultModule file\n"
            // No sound card: the speech goes to the file, and ALSA's null device takes the rest.
            << "AudioOutputMethod \"alsa\"\nAudioALSADevice \"null\"\n";
        std::ofstream(folder_ / "speech" / "modules" / "file.conf")
            << "GenericExecuteSynth \"printf '%s\\\\n' \\'$DATA\\' >> " << spoken.string() << "\"\n"
            << "AddVoice \"en\" \"MALE1\" \"en\"\n";
        if (!startService({"/usr/libexec/dconf-service"}) ||
            !startService({"speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir",
                           (folder_ / "speech").string()})) {
            problem = "the settings service or the speech server could not be started";
            return false;
        }
        // Orca finds the speech server by its socket: wait for it rather than have Orca start one of its own.
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        const fs::path socket = fs::path(runtime ? runtime : "/tmp") / "speech-dispatcher" / "speechd.sock";
        if (!waitFor([&] { return fs::exists(socket); }, std::chrono::seconds(20))) {
            problem = "speech-dispatcher did not open " + socket.string();
            return false;
        }
        // Orca runs once per user whatever the session, and ends early when another one runs: never
        // replaced here, as that would stop the user's own.
        if (!commandOutput("pgrep -u " + std::to_string(::getuid()) + " -x orca").empty()) {
            problem = "another Orca runs as this user; these cases start one of their own";
            return false;
        }
        // Orca's own program, with its record written line by line: its --debug-file is written in blocks,
        // and the last utterances of a pause would reach the file only with the next ones.
        const std::string launcher =
            "import runpy, sys\n"
            "from orca import debug\n"
            "debug.debugLevel = debug.LEVEL_INFO\n"
            "debug.eventDebugLevel = debug.LEVEL_OFF\n"
            "debug.debugFile = open(sys.argv[1], 'w', buffering=1)\n"
            "sys.argv = ['orca', '--user-prefs', sys.argv[2]]\n"
            "runpy.run_path('/usr/bin/orca', run_name='__main__')\n";
        if (!startService({"/usr/bin/python3", "-c", launcher, debugFile().string(), (folder_ / "orca").string()})) {
            problem = "orca could not be started";
            return false;
        }
        if (!heard([](const std::string& line) { return line == "Screen reader on."; }, std::chrono::seconds(60))) {
            problem = "orca did not say that it is on; it said:" + saidSince(0);
            return false;
        }
        return true;
    }

    void stop() {
        for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
            ::kill(*it, SIGTERM);
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(*it, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (::waitpid(*it, &status, WNOHANG) == 0) {
                ::kill(*it, SIGKILL);
                ::waitpid(*it, &status, 0);
            }
        }
        pids_.clear();
    }

    // Everything Orca said, one utterance a line, in order.
    std::vector<std::string> said() const {
        std::vector<std::string> out;
        std::ifstream in(debugFile());
        const std::string mark = "SPEECH OUTPUT: '";
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(mark);
            if (at == std::string::npos) continue;
            std::string text = line.substr(at + mark.size());
            // The utterance is quoted, then the voice it was spoken in: "'text'{...}", "'text' {...}" (a
            // key's echo) or "'text' voice=...".
            const auto end = std::min({text.rfind("'{"), text.rfind("' {"), text.rfind("' voice=")});
            out.push_back(end == std::string::npos ? text : text.substr(0, end));
        }
        return out;
    }
    // How many utterances it has said so far: a mark for `heardSince` and `saidSince`.
    std::size_t mark() const { return said().size(); }

    // Whether an utterance said after `since` satisfies `matches`, within `limit`.
    bool heardSince(std::size_t since, const std::function<bool(const std::string&)>& matches,
                    std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return waitFor([&] {
            const auto lines = said();
            for (std::size_t i = since; i < lines.size(); ++i)
                if (matches(lines[i])) return true;
            return false;
        }, limit);
    }
    bool heard(const std::function<bool(const std::string&)>& matches,
               std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return heardSince(0, matches, limit);
    }
    bool heard(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return heardSince(0, text, limit);
    }
    // Whether an utterance after `since` holds `text`.
    bool heardSince(std::size_t since, const std::string& text, std::chrono::seconds limit = std::chrono::seconds(20)) const {
        return heardSince(since, [&](const std::string& line) { return line.find(text) != std::string::npos; }, limit);
    }
    // What it said after `since`, one utterance a line, for a failure's message.
    std::string saidSince(std::size_t since) const {
        std::string out;
        const auto lines = said();
        for (std::size_t i = since; i < lines.size(); ++i) out += "\n  \"" + lines[i] + "\"";
        return out.empty() ? " nothing" : out;
    }

    // Keeps Orca's own record of the run as `file`, for a person to read after a case.
    void keepRecord(const std::filesystem::path& file) const {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::filesystem::copy_file(debugFile(), file, std::filesystem::copy_options::overwrite_existing, ignored);
    }

    std::string problem;

private:
    static constexpr const char* dconfService = "/usr/libexec/dconf-service";

    std::filesystem::path debugFile() const { return folder_ / "orca.debug"; }

    bool startService(std::vector<std::string> words) {
        SpawnArguments spawn(std::move(words), {});
        pid_t pid = 0;
        if (::posix_spawnp(&pid, spawn.argv[0], nullptr, nullptr, spawn.argv.data(), spawn.envp.data()) != 0)
            return false;
        pids_.push_back(pid);
        return true;
    }

    template <class Condition>
    static bool waitFor(Condition condition, std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));  // another process's progress
        }
    }

    std::filesystem::path folder_;
    std::vector<pid_t> pids_;
};

}  // namespace shell_session
