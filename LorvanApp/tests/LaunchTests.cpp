/*
 * Starts the built application as a child process in a scratch home, then checks how it ended,
 * what it printed to standard error and which files it left behind. The fixture's `run` composes
 * the environment, spawns and waits; `homeContents` lists the home's folders, so a case can hold
 * the listing after a run against an empty one or one taken before. The captured standard error
 * and the input audio lie beside those folders, not in them, and so never count as something the
 * application wrote.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "LorvanApp/tests/SpawnArguments.h"
#include "LorvanApp/tests/WavFixture.h"
#include "platform/foundation/testing/TestPaths.h"


// The application binary run as a user would, in a home of its own.

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // The raw status from `waitpid`, to be read through WIFEXITED and WEXITSTATUS: on Linux an
    // exit code of 1 arrives as 256. The -1 left by a failed spawn does not read as a normal exit,
    // so the cases stop there and print `errors`.
    int status = -1;
    std::string errors;
};

class Launch : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = fixture::scratch();
        // Only paths are named here; `homeContents` copes with folders that do not exist.
        home = {{"HOME", (scratch / "home").string()},
                {"XDG_CONFIG_HOME", (scratch / "config").string()},
                {"XDG_DATA_HOME", (scratch / "data").string()},
                {"XDG_CACHE_HOME", (scratch / "cache").string()},
                {"XDG_STATE_HOME", (scratch / "state").string()}};
    }
    void TearDown() override { fs::remove_all(scratch); }

    // Runs the application with the home's variables, the given changes and arguments; standard
    // output is dropped.
    Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& changes,
                const std::vector<std::string>& unset) const {
        // A copy, so one case's changes do not reach the next; a change replaces the home's value
        // of the same name.
        auto set = home;
        for (const auto& [name, value] : changes) set[name] = value;
        std::vector<std::string> words{MIRAVO_APP_BINARY};
        words.insert(words.end(), arguments.begin(), arguments.end());
        SpawnArguments spawn(std::move(words), set, unset);

        const fs::path errors = scratch / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // `posix_spawn` returns the error number itself, 0 for success, and does not search PATH,
        // so the first word must be a path to the binary.
        const int spawned =
            posix_spawn(&pid, spawn.argv[0], &actions, nullptr, spawn.argv.data(), spawn.envp.data());
        posix_spawn_file_actions_destroy(&actions);
        Outcome result;
        if (spawned != 0) {
            result.errors = "could not start the application";
            return result;
        }
        // There is no time limit, so a case must make the application end by itself. Reading the
        // file only afterwards gets all that it printed.
        waitpid(pid, &result.status, 0);
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        result.errors = text.str();
        fs::remove(errors);
        return result;
    }

    // Every file and folder under the home's folders.
    std::vector<std::string> homeContents() const {
        std::vector<std::string> found;
        for (const char* folder : {"home", "config", "data", "cache", "state"}) {
            // The iterator throws on a missing folder. A folder that exists but is empty adds
            // nothing either, since only entries below it are listed.
            if (!fs::exists(scratch / folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(scratch / folder))
                found.push_back(fs::relative(entry.path(), scratch).string());
        }
        // Directory order is unspecified; sorting lets two listings be compared directly.
        std::sort(found.begin(), found.end());
        return found;
    }

    fs::path scratch;
    std::map<std::string, std::string> home;
};

TEST_F(Launch, WithoutADisplayTheApplicationSaysSoAndExitsWritingNothing) {
    const struct {
        const char* situation;
        std::map<std::string, std::string> set;
        std::vector<std::string> unset;
    } cases[] = {
        {"no display variable", {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}},
        // Display numbers this high are never served by the test session's X server.
        {"a display nobody serves", {{"DISPLAY", ":64999"}}, {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}},
    };
    for (const auto& c : cases) {
        const Outcome result = run({}, c.set, c.unset);
        // The exit code means something only after a normal exit, so a death by signal ends the
        // test here.
        ASSERT_TRUE(WIFEXITED(result.status)) << c.situation << ": ended by a signal, status " << result.status << "\n"
                                              << result.errors;
        EXPECT_NE(WEXITSTATUS(result.status), 0) << c.situation;
        EXPECT_NE(result.errors.find("no display found"), std::string::npos) << c.situation << ": " << result.errors;
        EXPECT_EQ(homeContents(), std::vector<std::string>{}) << c.situation;
    }
}

TEST_F(Launch, TranscribingAFileWritesNoSettingsAndMakesNoFolders) {
    const fs::path audio = scratch / "speech.wav";
    fixture::writeToneWAV(audio, 16000, 1, 0.5);
    const fs::path folder = scratch / "config" / "Miravo";
    const struct {
        const char* situation;
        const char* file;  // a settings document there before the run; none when empty
        std::string document;
    } cases[] = {
        {"a fresh home", "", ""},
        // A store from before the polishing backend's conversion, which a full start would write.
        {"settings that a full start would convert", "app.miravo.mac.json",
         R"({"polishBackend":{"string":"local"},"cloudEndpoint":{"string":"https://a.example/v1"}})"},
        // Only the earlier application's settings, which a full start would copy over.
        {"settings of the earlier application", "com.lorvan.app.json", R"({"hotkeyTrigger":{"string":"fn"}})"},
    };
    for (const auto& c : cases) {
        // Clears the previous case's document, while the audio directly under `scratch` stays.
        for (const char* name : {"home", "config", "data", "cache", "state"}) fs::remove_all(scratch / name);
        if (*c.file) {
            fs::create_directories(folder);
            std::ofstream(folder / c.file) << c.document;
        }
        // Taken after the document is placed, so it holds `config/Miravo` and the file in it, or
        // nothing for the fresh home.
        const auto before = homeContents();
        const Outcome result = run({"--transcribe", audio.string()}, {}, {"LORVAN_MODELS_DIR"});
        ASSERT_TRUE(WIFEXITED(result.status)) << c.situation << ": " << result.errors;
        // No model is installed, so the job fails; what matters is that it changed nothing.
        EXPECT_NE(WEXITSTATUS(result.status), 0) << c.situation;
        EXPECT_EQ(homeContents(), before) << c.situation << ": " << result.errors;
        // The listing compares names alone; a document rewritten in place shows only in its text.
        if (*c.file) {
            std::ifstream in(folder / c.file);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), c.document) << c.situation;
        }
    }
}

}  // namespace
