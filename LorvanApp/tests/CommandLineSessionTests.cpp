#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "LorvanApp/tests/CommandLineRun.h"
#include "platform/audio/testing/SessionAudio.h"

// The capture diagnostics through the binary on a PipeWire daemon of the test's own: its sink, its
// virtual microphone and a second one, and a player process standing in for a call application.

namespace {

namespace fs = std::filesystem;
using cli_run::CommandLineHome;
using sessiontest::Child;
using sessiontest::PrivateDaemon;

class CommandLineSession : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sessiontest::env("MIRAVO_TEST_SINK")) GTEST_SKIP() << "needs scripts/test-session";
        ASSERT_TRUE(daemon.up());
    }
    cli_run::Outcome run(const std::vector<std::string>& arguments) const {
        return home.run(arguments, {{"TMPDIR", scratch.string()}});
    }
    // A player into the daemon's sink: an application whose output a tap can hear.
    std::unique_ptr<Child> play(const fs::path& wav) const {
        auto player = std::make_unique<Child>(std::vector<std::string>{
            "pw-play", "-P", "{ node.name=cli-test-player }", "--target", PrivateDaemon::sink, wav.string()});
        const bool linked = sessiontest::eventually([] {
            return sessiontest::run("pw-cli ls Node 2>/dev/null").find("cli-test-player") != std::string::npos;
        });
        return linked ? std::move(player) : nullptr;
    }

    PrivateDaemon daemon;
    CommandLineHome home;
    fs::path scratch = home.home.path() / "tmp";
};

TEST_F(CommandLineSession, DevicesListsEachMicrophoneWithTheDefaultMarked) {
    sessiontest::run(
        "pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=cli-second-source "
        "node.description=\"Second microphone\" media.class=Audio/Source/Virtual object.linger=true "
        "audio.position=[MONO] }' >/dev/null 2>&1");
    ASSERT_TRUE(sessiontest::eventually([&] {
        const auto listed = run({"--devices"}).out;
        return listed.find("Second microphone") != std::string::npos &&
               listed.find("Miravo private microphone") != std::string::npos;
    }));
    const auto result = run({"--devices"});
    EXPECT_EQ(result.status, 0);
    const std::regex listing("([* ]) ([^\n]+)\n    uid: ([^\n]+)\n");
    std::vector<std::string> marks, names;
    for (auto it = std::sregex_iterator(result.out.begin(), result.out.end(), listing); it != std::sregex_iterator(); ++it) {
        marks.push_back((*it)[1]);
        names.push_back((*it)[2]);
    }
    EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2 * static_cast<long>(names.size()));
    EXPECT_EQ(names.size(), 2u) << result.out;
    EXPECT_EQ(std::count(marks.begin(), marks.end(), "*"), 1) << result.out;
}

TEST_F(CommandLineSession, TapHearsWhatAnApplicationPlays) {
    fs::create_directories(scratch);
    const fs::path tone = home.home.path() / "tone.wav";
    sessiontest::writeToneWav(tone, 1000, 20);
    auto player = play(tone);
    ASSERT_TRUE(player);
    const auto result = run({"--tap", std::to_string(player->pid()), "2.4"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(result.out.starts_with("tapping:  pid " + std::to_string(player->pid()) + " (pid " +
                                       std::to_string(player->pid()) + ")\nplaying:  true\nrecording 2s \u2014 play "
                                                                       "something in that app now\nprocesses: "))
        << result.out;
    EXPECT_NE(result.out.find("\nresult:   audio arrived\n"), std::string::npos) << result.out;
    std::smatch file;
    ASSERT_TRUE(std::regex_search(result.out, file, std::regex("\nfile:     (\\S+/lorvan-tap-[0-9A-F-]{36}\\.wav)\n$")))
        << result.out;
    EXPECT_EQ(fs::path(file[1].str()).parent_path(), scratch);
    EXPECT_TRUE(fs::exists(file[1].str()));
    player->stop();

    // A player of silence: the recording is still named.
    const fs::path quiet = home.home.path() / "quiet.wav";
    sessiontest::writeToneWav(quiet, 1000, 20, 48000, 0.0);
    player = play(quiet);
    ASSERT_TRUE(player);
    const auto silent = run({"--tap", std::to_string(player->pid()), "1"});
    EXPECT_EQ(silent.status, 1) << silent.err;
    EXPECT_NE(silent.out.find("\nresult:   SILENT \u2014 nothing was captured\nfile:     "), std::string::npos)
        << silent.out;

    const auto nobody = run({"--tap", "no-such-application-here"});
    EXPECT_EQ(nobody.status, 1);
    EXPECT_EQ(nobody.out, "");
    EXPECT_EQ(nobody.err, "No running application matches \"no-such-application-here\".\n");
}

TEST_F(CommandLineSession, PermissionsAndAudioProcessesAnswer) {
    const auto permissions = run({"--permissions"});
    EXPECT_EQ(permissions.status, 0);
    EXPECT_TRUE(std::regex_match(permissions.out,
                                 std::regex("accessibility \\(hotkey \\+ paste\\): (true|false)\nbundle: app\\.miravo\\.mac "
                                            "at /\\S*\nmicrophone: authorized\nscreen recording: (true|false)\n")))
        << permissions.out;

    // A player has a stream but no window: it is no application with a window to list.
    const fs::path tone = home.home.path() / "tone.wav";
    sessiontest::writeToneWav(tone, 440, 20);
    auto player = play(tone);
    ASSERT_TRUE(player);
    const auto processes = run({"--audio-processes"});
    EXPECT_EQ(processes.status, 0);
    EXPECT_EQ(processes.out.find("(pid " + std::to_string(player->pid()) + ","), std::string::npos) << processes.out;
}

// The sound server's id of the node with this name, or none.
std::optional<std::string> nodeID(const std::string& name) {
    const auto listing = sessiontest::run("pw-cli ls Node 2>/dev/null");
    const auto at = listing.find("node.name = \"" + name + "\"");
    if (at == std::string::npos) return std::nullopt;
    const auto id = listing.rfind("\tid ", at);
    if (id == std::string::npos) return std::nullopt;
    return listing.substr(id + 4, listing.find(',', id) - id - 4);
}

TEST_F(CommandLineSession, ProbeOutputComparesTheOutputMixAroundTheTap) {
    fs::create_directories(scratch);
    const fs::path tone = home.home.path() / "tone.wav";
    sessiontest::writeToneWav(tone, 440, 60);
    auto player = play(tone);
    ASSERT_TRUE(player);
    const std::string pid = std::to_string(player->pid());
    const std::regex measured("  (no tap|our tap running|tap destroyed) +peak \\d\\.\\d{5}  rms \\d\\.\\d{5}  \\((\\d+) frames\\)\n");
    const auto phases = [&](const std::string& out) {
        std::vector<std::string> labels;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), measured); it != std::sregex_iterator(); ++it) {
            labels.push_back((*it)[1]);
            EXPECT_GT(std::stol((*it)[2]), 0) << out;
        }
        return labels;
    };
    const std::vector<std::string> order{"no tap", "our tap running", "tap destroyed"};

    const auto steady = run({"--probe-output", pid, "1"});
    ASSERT_EQ(steady.status, 0) << steady.err;
    EXPECT_TRUE(steady.out.starts_with("probing output around pid " + pid + ", 1s per phase\n")) << steady.out;
    EXPECT_EQ(phases(steady.out), order) << steady.out;
    EXPECT_TRUE(std::regex_search(steady.out, std::regex("\n\nwhile tapped: \\d\\.\\d\\dx  \u00b7  after: \\d\\.\\d\\dx\n"
                                                         "no attenuation measured\\.\n$")))
        << steady.out;
    // The scratch recording is gone.
    EXPECT_TRUE(fs::is_empty(scratch));

    // The player turned down once the tap runs (its scratch recording appears).
    const auto stream = nodeID("cli-test-player");
    ASSERT_TRUE(stream);
    std::thread quieter([&] {
        const bool tapping = sessiontest::eventually([&] { return !fs::is_empty(scratch); }, std::chrono::seconds(15));
        if (!tapping) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sessiontest::run("wpctl set-volume " + *stream + " 0 >/dev/null 2>&1");
    });
    const auto quietened = run({"--probe-output", pid, "1"});
    quieter.join();
    ASSERT_EQ(quietened.status, 0) << quietened.err;
    EXPECT_TRUE(quietened.out.ends_with("\nATTENUATES \u2014 the tap makes the output quieter.\n")) << quietened.out;

    // A process that does not exist: said, and all three phases are still measured.
    const auto nobody = run({"--probe-output", "999999", "0.5"});
    ASSERT_EQ(nobody.status, 0) << nobody.err;
    EXPECT_NE(nobody.out.find("\n  (could not tap: "), std::string::npos) << nobody.out;
}

}  // namespace
