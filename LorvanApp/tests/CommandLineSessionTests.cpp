#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "LorvanApp/tests/CommandLineRun.h"
#include "LorvanApp/tests/KeyringLock.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "audio/testing/ConversationSimulator.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/foundation/Text.h"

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
    ASSERT_TRUE(std::regex_search(result.out, file, std::regex("\nfile:     ([^\n]+/lorvan-tap-[0-9A-F-]{36}\\.wav)\n$")))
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
    // What the session's keyboard and microphone checks find, in the windows' words: nothing missing here.
    const auto permissions = run({"--permissions"});
    EXPECT_EQ(permissions.status, 0) << permissions.out;
    EXPECT_TRUE(std::regex_match(
        permissions.out,
        std::regex("push-to-talk key: heard through X input\nPush-to-talk and pasting: In an X11 session, X input "
                   "\\(the XInput2 extension\\) hears the push-to-talk key and XTest pastes the text: there is "
                   "nothing to allow\\.\nexecutable: /[^\\n]*/Miravo\nmicrophone: available\nwindow list: (true|false)\n")))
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
    const std::regex measured("  (no tap|our tap running|mic \\+ echo cancelling|tap destroyed) +peak \\d\\.\\d{5}  rms \\d\\.\\d{5}  \\((\\d+) frames\\)\n");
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

    // The microphone recorded in place of the tap: its phase is named so, and its scratch file goes too.
    const auto recorded = run({"--probe-output", pid, "1", "--microphone"});
    ASSERT_EQ(recorded.status, 0) << recorded.err;
    EXPECT_EQ(phases(recorded.out), (std::vector<std::string>{"no tap", "mic + echo cancelling", "tap destroyed"}))
        << recorded.out;
    EXPECT_EQ(recorded.out.find("(could not record: "), std::string::npos) << recorded.out;
    EXPECT_TRUE(recorded.out.ends_with("\nno attenuation measured.\n")) << recorded.out;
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

namespace {

// A second virtual microphone on the private daemon, for a job told to use it.
bool addSource(const std::string& name, const std::string& description) {
    sessiontest::run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + name +
                     " node.description=\"" + description +
                     "\" media.class=Audio/Source/Virtual object.linger=true audio.position=[MONO] }' >/dev/null 2>&1");
    return sessiontest::eventually([&] { return nodeID(name).has_value(); });
}

TEST_F(CommandLineSession, TestMicTellsSoundFromSilence) {
    const fs::path tone = home.home.path() / "tone.wav";
    sessiontest::writeToneWav(tone, 440, 30);
    auto speaker = sessiontest::playIntoSource(tone, PrivateDaemon::source, "cli-test-speaker");
    ASSERT_TRUE(speaker);
    ASSERT_TRUE(addSource("cli-quiet-source", "Quiet microphone"));
    home.writeSettings({{"microphoneUID", PrivateDaemon::source}});
    CommandLineHome quietHome;
    quietHome.writeSettings({{"microphoneUID", "cli-quiet-source"}});
    // Both at once: three seconds each.
    auto quietRun = std::async(std::launch::async, [&] { return quietHome.run({"--test-mic"}); });
    const auto heard = run({"--test-mic"});
    const auto quiet = quietRun.get();

    const std::regex report(
        "preferred device: ([^\n]+)\ndevice in use:    ([^\n]+)\nrecording 3s \u2014 please speak\u2026\n"
        "samples:          (\\d+)  \\((\\d+\\.\\d)s\\)\nRMS:              (\\d\\.\\d{4})\npeak:             (\\d\\.\\d{4})\n"
        "\n([^\n]+)\n");
    std::smatch fields;
    ASSERT_EQ(heard.status, 0) << heard.err;
    ASSERT_TRUE(std::regex_match(heard.out, fields, report)) << heard.out;
    EXPECT_EQ(fields[1], PrivateDaemon::source);
    EXPECT_EQ(fields[2], "Miravo private microphone");
    EXPECT_NEAR(std::stod(fields[4]), 3.0, 0.5) << heard.out;
    EXPECT_EQ(fields[7], "Audio captured.");

    ASSERT_TRUE(std::regex_match(quiet.out, fields, report)) << quiet.out;
    EXPECT_EQ(fields[2], "Quiet microphone");
    EXPECT_EQ(fields[5], "0.0000");
    const bool none = std::stol(fields[3]) == 0;
    EXPECT_EQ(fields[7], none ? "NO AUDIO CAPTURED" : "Captured, but essentially silent.") << quiet.out;
    // Silence was measured; no samples at all means nothing could be.
    EXPECT_EQ(quiet.status, none ? 1 : 0) << quiet.err;
}

// With the daemon's one microphone removed, as unplugged, and with no sound server at all: the capture
// switches say what is missing, never that access was denied, and those that could not do their job end
// with 1.
TEST_F(CommandLineSession, WithoutAMicrophoneOrASoundServerTheCaptureSwitchesSaySoAndFail) {
    ASSERT_TRUE(sessiontest::destroyNode(PrivateDaemon::source));
    ASSERT_TRUE(sessiontest::eventually([] { return !nodeID(PrivateDaemon::source); }));
    const fs::path nowhere = home.home.path() / "no-sound-server";
    fs::create_directories(nowhere);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool server;
        std::string out;
        int status;
    };
    const std::string unset = "preferred device: <system default>\n";
    const Case cases[] = {
        {"devices, no microphone", {"--devices"}, true, "No microphone is connected.\n", 1},
        {"devices, no server", {"--devices"}, false, "No sound server answered, so nothing can be recorded.\n", 1},
        {"test-mic, no microphone", {"--test-mic"}, true, unset + "error: No microphone is connected.\n", 1},
        {"test-mic, no server",
         {"--test-mic"},
         false,
         unset + "error: No sound server answered, so nothing can be recorded.\n",
         1},
        // The same sentences, and a dictation could not be made: 1.
        {"permissions, no microphone", {"--permissions"}, true, "microphone: No microphone is connected.\n", 1},
        {"permissions, no server",
         {"--permissions"},
         false,
         "microphone: No sound server answered, so nothing can be recorded.\n",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> variables{{"TMPDIR", scratch.string()}};
        if (!c.server) variables["PIPEWIRE_RUNTIME_DIR"] = nowhere.string();
        const auto result = home.run(c.arguments, variables);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        if (c.arguments[0] == "--permissions") {
            EXPECT_NE(result.out.find("\n" + c.out), std::string::npos) << result.out;
            EXPECT_EQ(result.out.find("denied"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.out, c.out);
        }
    }
}

TEST_F(CommandLineSession, MicStreamKeepsItsTimelineWhenTheMicrophoneIsUnplugged) {
    fs::create_directories(scratch);
    const fs::path file = scratch / "lorvan-mic-stream.wav";
    {
        std::ofstream stale(file);
        stale << "an earlier run's file";
    }
    ASSERT_TRUE(addSource("cli-usb-source", "Removable microphone"));
    home.writeSettings({{"microphoneUID", "cli-usb-source"}});
    // Unplugged once the job records to its file.
    std::thread unplug([&] {
        if (!sessiontest::eventually([&] { return fs::exists(file) && fs::file_size(file) > 44 + 16000; },
                                     std::chrono::seconds(15)))
            return;
        if (const auto id = nodeID("cli-usb-source")) sessiontest::run("pw-cli destroy " + *id + " >/dev/null 2>&1");
    });
    const auto result = run({"--mic-stream", "4"});
    unplug.join();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with("device in use:    Removable microphone\nrecording 4s to " + file.string() +
                                       "\n(change the audio device now to test recovery)\n"))
        << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex("\ndevice changes:   1\ncaptured:         (3\\.[5-9]|4\\.[0-4])s "
                                                         "of 4s\npeak:             \\d\\.\\d{4}\n\nTimeline intact\\.\n$")))
        << result.out;
    EXPECT_GT(fs::file_size(file), 44u + 3 * 32000u);

    const auto refused = run({"--mic-stream", "0.5"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace

namespace {

// The call-detection tests' stand-in meeting application, run as "zoom", on the test's own daemon: two
// titled windows (the call's and a small one) and, once asked, a child that holds the microphone.
struct StandIn {
    // A title carries whatever its application puts there, an escape sequence too.
    const std::string title = "Zoom Meeting \x1b[2J" + std::to_string(::getpid());
    // One stand-in at a time: a job that watches for calls or records one by name sees every meeting
    // window of the session. Released after the application is gone.
    std::unique_ptr<sessiontest::SessionLock> alone;
    std::unique_ptr<Child> app;

    // Started and listed by --windows; false when there is no display or it did not come up. With
    // `callAudio`, its call also plays that file to the output from `recording(true)` on.
    bool start(const fs::path& scratch, const std::function<cli_run::Outcome(const std::vector<std::string>&)>& run,
               const fs::path& callAudio = {}) {
        if (!sessiontest::env("DISPLAY")) return false;
        alone = std::make_unique<sessiontest::SessionLock>(platform::testing::meetingAppLock);
        fs::create_directories(scratch);
        fs::copy_file(MEET_APP_FIXTURE, scratch / "zoom", fs::copy_options::overwrite_existing);
        fs::permissions(scratch / "zoom", fs::perms::owner_exec, fs::perm_options::add);
        std::vector<std::string> command{(scratch / "zoom").string(), PrivateDaemon::source,
                                         (scratch / "mic.wav").string(), title};
        if (!callAudio.empty()) command.push_back(callAudio.string());
        app = std::make_unique<Child>(command);
        return app->pid() > 0 &&
               sessiontest::eventually([&] { return run({"--windows"}).out.find(title) != std::string::npos; });
    }
    void recording(bool on) const { ::kill(app->pid(), on ? SIGUSR2 : SIGUSR1); }
};

// With no meeting client, browser or sound-playing application about, the listing says so rather than
// leaving a gap between its head and its counts.
TEST_F(CommandLineSession, WindowsSaysWhenNothingItLooksAtHasAWindow) {
    if (!sessiontest::env("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
    const sessiontest::SessionLock alone(platform::testing::meetingAppLock);
    const auto listed = run({"--windows"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("is used)\n\nno meeting client, browser or application playing sound has a window "
                              "open\n\noffered to record: 0\n"),
              std::string::npos)
        << listed.out;
}

class StandInCall : public CommandLineSession {
protected:
    void SetUp() override {
        CommandLineSession::SetUp();
        if (IsSkipped()) return;
        if (!sessiontest::env("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
        ASSERT_TRUE(standIn.start(scratch, [&](const std::vector<std::string>& arguments) { return run(arguments); }));
    }
    void recording(bool on) const { standIn.recording(on); }

    StandIn standIn;
    const std::string& title = standIn.title;
    std::unique_ptr<Child>& app = standIn.app;
};

TEST_F(StandInCall, WindowsListsTheCallWithItsTitlesMarked) {
    const std::string pid = std::to_string(app->pid());
    const auto listed = run({"--windows"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with(
        "window list readable: true\n(window titles are read from the window manager's list; no screen capture "
        "is used)\n\n"))
        << listed.out;
    EXPECT_NE(listed.out.find("  [us.zoom.xos]\n        playing audio: false\n        known client:  true   browser: "
                              "false\n        [MEET] Zoom Meeting "),
              std::string::npos)
        << listed.out;
    EXPECT_NE(listed.out.find("\n        [MEET] " + title + "\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\n        [MEET] " + title + " (small)\n"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\n  " + title + "  [Zoom]  pid " + pid + "\n"), std::string::npos) << listed.out;
    EXPECT_TRUE(std::regex_search(listed.out, std::regex("\ncurrently playing: \\d+\n$"))) << listed.out;

    // With a window it is an application whose audio objects are listed.
    const auto processes = run({"--audio-processes"});
    EXPECT_EQ(processes.status, 0);
    EXPECT_TRUE(std::regex_search(processes.out, std::regex("(^|\n)[^\n]+ \\(pid " + pid + ", us\\.zoom\\.xos\\)\n   own object: "
                                                            "(true|false)  playing: (true|false)\n   tree objects: \\d+ ->")))
        << processes.out;

    // On a terminal the title's escape sequence is shown, not sent.
    const auto shown = home.run({"--windows"}, {{"TMPDIR", scratch.string()}}, {}, true);
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("Zoom Meeting ^[[2J" + std::to_string(::getpid())), std::string::npos) << shown.out;
    EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
}

TEST_F(StandInCall, WatchOffersTheCallOnceItHoldsTheMicrophone) {
    recording(true);
    const auto watched = run({"--watch", "6"});
    recording(false);
    ASSERT_EQ(watched.status, 0) << watched.err;
    EXPECT_TRUE(watched.out.starts_with("watching for 6s \u2014 mic in use: ")) << watched.out;
    std::smatch detected;
    ASSERT_TRUE(std::regex_search(watched.out, detected,
                                  std::regex("\n  \\[([1-6])s\\] MEETING DETECTED: Zoom \u2014 Zoom Meeting ")))
        << watched.out;
    // Offered once, and that second says nothing else.
    EXPECT_EQ(watched.out.find("MEETING DETECTED", detected.position(0) + 20), std::string::npos) << watched.out;
    const std::string second = "  [" + detected[1].str() + "s] ";
    EXPECT_EQ(watched.out.find(second), watched.out.rfind(second)) << watched.out;
    const std::regex line("(  \\[[1-6]s\\] [^\n]+\n)");
    for (auto it = std::sregex_iterator(watched.out.begin(), watched.out.end(), line); it != std::sregex_iterator(); ++it)
        if ((*it)[1].str().find("MEETING") == std::string::npos) {
            EXPECT_EQ((*it)[1].str(), "  [5s] meeting detected: " + title + "\n");
        }
}

}  // namespace

namespace {

// A child of this process held by a pidfd: a signal sent through it reaches that child, or no one once
// the child has ended and been reaped, however soon its number goes to another process.
class HeldChild {
public:
    HeldChild() = default;
    // Held only while `pid` is still a child of this process: a number found by name may be gone already.
    explicit HeldChild(pid_t pid) : fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
        siginfo_t info{};
        if (fd_ >= 0 && ::waitid(P_PIDFD, id_t(fd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) close();
    }
    HeldChild(HeldChild&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    HeldChild& operator=(HeldChild&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~HeldChild() { close(); }
    bool signal(int number) const { return fd_ >= 0 && ::syscall(SYS_pidfd_send_signal, fd_, number, nullptr, 0) == 0; }

private:
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd_ = -1;
};

// The recording jobs through the real meeting controller, with the tiny Whisper model as the meeting
// model and espeak-ng speech played into the test microphone.
class RecordingJobs : public CommandLineSession {
protected:
    void SetUp() override {
        CommandLineSession::SetUp();
        if (IsSkipped()) return;
        useMeetingModel(false);
    }
    // Without the meeting model the recording runs and its filing fails at once: the tests of how a
    // recording starts and stops do without the minute the tiny model takes to file it.
    void useMeetingModel(bool tiny, const std::string& file = "ggml-tiny-test.bin") const {
        std::map<std::string, std::string> settings{{"microphoneUID", PrivateDaemon::source},
                                                    {"localUserName", "J\u00fcrgen"},
                                                    {"language", "en"},
                                                    {"summaryBackend", "none"}};
        if (tiny) settings["meetingModel"] = file;
        home.writeSettings(settings);
    }
    std::map<std::string, std::string> variables() const {
        // The model hub out of reach: the diarizer falls back to telling voices apart acoustically.
        return {{"TMPDIR", scratch.string()},
                {"LORVAN_MODELS_DIR", fs::path(STT_TEST_MODELS).string()},
                {"REGISTRY_URL", "http://127.0.0.1:9"}};
    }
    // Speech playing into the test microphone for as long as the test runs.
    std::unique_ptr<Child> speak(double seconds) const {
        if (!LorvanAudio::testing::voicesAvailable()) return nullptr;
        LorvanAudio::testing::CallOptions options;
        options.pattern = LorvanAudio::testing::CallOptions::Pattern::nearEndAlone;
        options.seconds = seconds;
        const auto speech = home.home.path() / "speech.wav";
        {
            LorvanAudio::AudioFileWriter writer(speech, 16000);
            writer.append(LorvanAudio::testing::simulateCall(options).microphone);
            writer.close();
        }
        return sessiontest::playIntoSource(speech, PrivateDaemon::source, "cli-test-speech");
    }
    // The job started beside the test: the test sends it signals while it records, through `held`, since
    // the thread that runs the job reaps it whenever it ends.
    struct Running {
        std::future<cli_run::Outcome> outcome;
        pid_t pid = -1;
        HeldChild held;
    };
    Running start(const std::vector<std::string>& arguments) const {
        Running running;
        running.outcome = std::async(std::launch::async, [=, this] { return home.run(arguments, variables()); });
        sessiontest::eventually([&] {
            const auto found = sessiontest::run("pgrep -n -P " + std::to_string(::getpid()) + " Miravo");
            if (!found.empty() && std::stoi(found) != running.pid) {
                running.pid = std::stoi(found);
                running.held = HeldChild(running.pid);
            }
            std::ifstream out(home.home.path() / "stdout.txt");
            const std::string printed{std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>()};
            return running.pid > 0 && printed.find("recording for") != std::string::npos;
        }, std::chrono::seconds(90));  // a sanitizer build beside a whole test run starts slowly
        return running;
    }
    // The job's outcome once it has ended, `limit` after `since` at most: one still running then fails the
    // test with what it printed so far, and is killed so that the test ends.
    cli_run::Outcome finished(Running& running, std::chrono::seconds limit, const std::string& since) const {
        if (running.outcome.wait_for(limit) != std::future_status::ready) {
            const auto printed = [&](const char* name) {
                std::ifstream file(home.home.path() / name);
                return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            };
            ADD_FAILURE() << "the job had not ended " << limit.count() << " s after " << since << "; it printed:\n"
                          << printed("stdout.txt") << "\nand on its standard error:\n" << printed("stderr.txt");
            running.held.signal(SIGKILL);
        }
        return running.outcome.get();
    }
    fs::path recordings() const { return home.home.path() / "data" / "Miravo" / "Recordings"; }
    // True once a recording's track of that file name holds more than 100 ms.
    bool trackGrown(const std::string& name) const {
        std::error_code error;
        for (fs::recursive_directory_iterator it(recordings(), error), end; !error && it != end; it.increment(error))
            if (it->path().filename() == name && it->file_size(error) > 44 + 3200) return true;
        return false;
    }
};

// What follows the live lines: the count, the stop, then the stored transcript or the filing's error.
const char* const ending =
    "\n(\\d+ live turn\\(s\\) produced\\.|NO LIVE TURNS \u2014 the live pipeline produced nothing\\.)\n"
    "stopping, transcribing\u2026\n(\n=== transcript: [^\n]+\\.md ===\n\n[\\s\\S]*|error: [^\n]+\n)$";

TEST_F(RecordingJobs, RecordMeetingInTheRoomPrintsTheLiveTranscriptAndFilesIt) {
    useMeetingModel(true);
    // The voice begins once the microphone's track grows: on a busy machine the start can outlast a sentence.
    auto running = start({"--record-meeting", "10.7", "--room"});
    ASSERT_GT(running.pid, 0);
    EXPECT_TRUE(sessiontest::eventually([&] { return trackGrown("local.wav"); }, std::chrono::seconds(60)));
    auto speaker = speak(3);
    const auto recorded = finished(running, std::chrono::seconds(300), "its 10.7 s of recording began");
    ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    EXPECT_TRUE(recorded.out.starts_with("meeting: the room (microphone only)\nrecording for 10s\u2026\n")) << recorded.out;
    // The captured line at second 10, then the count in that same second.
    EXPECT_TRUE(std::regex_search(recorded.out, std::regex(std::string("\n  10s  captured \u00b7 \\d+ live turn\\(s\\)[^\n]*\n") +
                                                           ending)))
        << recorded.out;
    const std::regex turn("  \\[ *(\\d+)s\\] (.{22,}) [^\n]*\n");
    for (auto it = std::sregex_iterator(recorded.out.begin(), recorded.out.end(), turn); it != std::sregex_iterator(); ++it)
        EXPECT_LE(std::stoi((*it)[1]), 10);
    EXPECT_NE(recorded.out.find("\n=== transcript: " + (home.home.path() / "data" / "Miravo" / "Transcripts").string()),
              std::string::npos)
        << recorded.out;
}

TEST_F(RecordingJobs, CtrlCOnceFilesTheMeetingAndTwiceLeavesItForTheNextLaunch) {
    auto once = start({"--record-meeting", "60", "--room"});
    ASSERT_GT(once.pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Recording on its event loop, the process shows no window of any kind.
    if (sessiontest::env("DISPLAY")) {
        EXPECT_EQ(sessiontest::run("xdotool search --pid " + std::to_string(once.pid) + " 2>/dev/null"), "");
    }
    once.held.signal(SIGINT);
    const auto filed = finished(once, std::chrono::seconds(300), "Ctrl+C");
    EXPECT_TRUE(std::regex_search(filed.out, std::regex(ending))) << filed.out << filed.err;
    EXPECT_EQ(filed.out.find("  10s  captured"), std::string::npos) << filed.out;

    // With the meeting model, filing takes long enough for the second interrupt to land in it.
    useMeetingModel(true);
    auto twice = start({"--record-meeting", "60", "--room"});
    ASSERT_GT(twice.pid, 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    twice.held.signal(SIGINT);
    // Signals of one kind do not queue: the second is sent once the first has been taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    twice.held.signal(SIGINT);
    const auto killed = finished(twice, std::chrono::seconds(60), "the second Ctrl+C");
    EXPECT_EQ(killed.status, 130) << killed.out << killed.err;
    // Its recording folder stays beside the filed one, for the next launch to finish.
    EXPECT_EQ(std::distance(fs::directory_iterator(recordings()), fs::directory_iterator()), 2);
}

TEST_F(RecordingJobs, RecordCallFindsTheApplicationByPartOfItsName) {
    // Nothing to record: a name no running application has, and, over a remote shell (no display, so
    // no application window) where nothing holds the daemon's microphone, no call at all.
    struct Case {
        std::vector<std::string> arguments, unset;
        std::string out, err;
    };
    for (const auto& c : {Case{{"--record-call", "no-such-application-here"}, {}, "",
                               "No running application matches \"no-such-application-here\".\n"},
                          Case{{"--record-meeting", "5"}, {"DISPLAY", "WAYLAND_DISPLAY"},
                               "No meeting application detected. Is a call open?\n", ""}}) {
        const auto nobody = home.run(c.arguments, variables(), c.unset);
        EXPECT_EQ(nobody.status, 1) << c.arguments[0];
        EXPECT_EQ(nobody.out, c.out);
        EXPECT_EQ(nobody.err, c.err);
    }

    if (!sessiontest::env("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
    StandIn standIn;
    ASSERT_TRUE(standIn.start(scratch, [&](const std::vector<std::string>& arguments) { return run(arguments); }));
    standIn.recording(true);
    const auto recorded = home.run({"--record-call", "ZOO", "3"}, variables());
    standIn.recording(false);
    // Part of the name, any case: the first running stand-in (other test programs may run theirs).
    std::smatch named;
    ASSERT_TRUE(std::regex_search(recorded.out, named, std::regex("^meeting: ([^\n]+) \\(pid (\\d+)\\)\nrecording for 3s\u2026\n")))
        << recorded.out << recorded.err;
    EXPECT_NE(platform::text::foldCase(named[1].str()).find("zoo"), std::string::npos) << recorded.out;
    EXPECT_TRUE(std::regex_search(recorded.out, std::regex(ending))) << recorded.out;
}

// A call played on headphones whose far end still comes back into the microphone, a little later and
// quieter (the headphones' output looped back into the microphone), with the user speaking into the
// call's pauses: the meeting the binary recorded and filed shows the leak to both echo checks. On
// headphones the recording takes the microphone for the user's alone until its echo canceller has
// heard the call in it, so the far end's words reach the transcript as the user's: the turns that
// `--echo-follow` is there to find. (From speakers, the live echo check drops them unrecognised.)
TEST_F(RecordingJobs, EchoChecksFindTheCallInTheRecordedMicrophone) {
    if (!LorvanAudio::testing::voicesAvailable()) GTEST_SKIP() << "needs espeak-ng (scripts/bootstrap)";
    if (!sessiontest::env("DISPLAY")) GTEST_SKIP() << "needs the test session's display";
    // Its turns span the speech the detector cut, long enough for a loudness contour.
    useMeetingModel(true, "ggml-tiny-test-long.bin");
    // The far end's first words are over long before its canceller has the 8 s of call it measures on.
    const std::vector<std::pair<double, double>> farSpans{{0.5, 5}, {17, 25}}, userSpans{{11, 15}, {27, 30}};
    using LorvanAudio::testing::CallOptions;
    const auto only = [](std::vector<float> samples, const std::vector<std::pair<double, double>>& spans) {
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::none_of(spans.begin(), spans.end(),
                             [&](const auto& s) { return i >= s.first * 16000 && i < s.second * 16000; }))
                samples[i] = 0;
        return samples;
    };
    CallOptions options;
    options.seconds = 30;
    options.pattern = CallOptions::Pattern::farEndAlone;
    const auto far = only(LorvanAudio::testing::simulateCall(options).reference, farSpans);
    options.pattern = CallOptions::Pattern::nearEndAlone;
    options.seed = 2;  // the other voice
    const auto near = only(LorvanAudio::testing::simulateCall(options).nearEnd, userSpans);
    const fs::path farEnd = home.home.path() / "far-end.wav", user = home.home.path() / "user.wav";
    for (const auto& [file, samples] : {std::pair{farEnd, &far}, std::pair{user, &near}}) {
        LorvanAudio::AudioFileWriter writer(file, 16000);
        writer.append(*samples);
        writer.close();
    }

    // The daemon's one output, where the stand-in plays its call, made headphones by its name.
    const std::string headphones = PrivateDaemon::sink;
    const auto sinkID = nodeID(headphones);
    ASSERT_TRUE(sinkID);
    sessiontest::run("pw-cli destroy " + *sinkID + " >/dev/null 2>&1");
    ASSERT_TRUE(sessiontest::eventually([&] { return !nodeID(headphones); }));
    sessiontest::run("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=" + headphones +
                     " node.description=\"Test headphones\" media.class=Audio/Sink object.linger=true "
                     "audio.position=[FL FR] }' >/dev/null 2>&1");
    ASSERT_TRUE(sessiontest::eventually([&] { return nodeID(headphones).has_value(); }));
    StandIn standIn;
    ASSERT_TRUE(standIn.start(scratch, [&](const std::vector<std::string>& arguments) { return run(arguments); }, farEnd));
    const std::string callNode = "meeting-app-call-" + std::to_string(standIn.app->pid());
    auto running = start({"--record-call", std::to_string(standIn.app->pid()), "600"});
    ASSERT_GT(running.pid, 0);
    ASSERT_TRUE(sessiontest::eventually([&] { return trackGrown("local.wav"); }, std::chrono::seconds(60)));

    // What the headphones play reaches the microphone 100 ms later, quieter.
    const std::string leakNode = "cli-test-leak-" + std::to_string(::getpid());
    Child leak({"pw-loopback", "-c", "1", "-m", "[ MONO ]", "-d", "0.1", "--capture-props",
                "{ stream.capture.sink=true target.object=" + headphones + " }",
                "--playback-props", "{ node.autoconnect=false node.name=" + leakNode + " }"});
    const std::string link = "pw-link " + leakNode + ":output_MONO " + PrivateDaemon::source + ":input_MONO >/dev/null 2>&1";
    ASSERT_TRUE(sessiontest::eventually([&] { return std::system(link.c_str()) == 0; }));
    sessiontest::run("wpctl set-volume " + nodeID(leakNode).value_or("0") + " 0.4 >/dev/null 2>&1");
    standIn.recording(true);
    auto voice = sessiontest::playIntoSource(user, PrivateDaemon::source, "cli-test-user");
    ASSERT_TRUE(voice);
    ASSERT_TRUE(sessiontest::eventually([&] { return nodeID(callNode).has_value(); }, std::chrono::seconds(30)));
    // Once the call has played out, the recording is stopped as Ctrl+C does, and filed.
    EXPECT_TRUE(sessiontest::eventually([&] { return !nodeID(callNode); }, std::chrono::seconds(120)));
    running.held.signal(SIGINT);
    const auto recorded = finished(running, std::chrono::seconds(240), "Ctrl+C, once the call had played out");
    standIn.recording(false);
    ASSERT_EQ(recorded.status, 0) << recorded.out << recorded.err;
    ASSERT_TRUE(std::regex_search(recorded.out, std::regex(ending))) << recorded.out;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(recordings())) folders.push_back(entry.path());
    ASSERT_EQ(folders.size(), 1u);
    const fs::path folder = folders.front();
    const auto local = LorvanAudio::AudioFileReader::samples(folder / "local.wav", 16000, 0, std::nullopt);

    const auto tested = home.run({"--echo-test", folder.string(), "--write"}, variables());
    std::smatch found;
    ASSERT_TRUE(std::regex_match(tested.out, found,
                                 std::regex("microphone (\\d+\\.\\d)s \u00b7 reference \\d+\\.\\ds \u00b7 offsets local "
                                            "\\d+\\.\\d{3}s remote \\d+\\.\\d{3}s\ndelay (\\d+) samples \\((\\d+) ms\\) "
                                            "\u00b7 ERLE (-?\\d+\\.\\d) dB\nper 10s:( -?\\d+)+\nwrote ([^\n]+)\n")))
        << tested.out << tested.err;
    EXPECT_EQ(tested.status, 0);
    char length[32];
    std::snprintf(length, sizeof length, "%.1f", double(local.size()) / 16000);
    EXPECT_EQ(found[1], length);
    // The loop's 100 ms, give or take what the sound server buffers and where it stamped each track's
    // first block, which places the tracks on the meeting's timeline: a few of its periods either way.
    EXPECT_LE(std::stol(found[2]), 1600 + 6400) << tested.out;
    EXPECT_EQ(std::stol(found[3]), std::stol(found[2]) / 16);
    // A plain copy of the call: much of it is taken out.
    EXPECT_GT(std::stod(found[4]), 3) << tested.out;
    EXPECT_EQ(found[6], (folder / "local-cancelled.wav").string());
    EXPECT_EQ(LorvanAudio::AudioFileReader::samples(found[6].str(), 16000, 0, std::nullopt).size(), local.size());

    // Each microphone turn with its verdict: the far end's words that reached the transcript follow the
    // call, the user's own do not. The files began playing a moment after the recording did.
    const auto inside = [](double at, const std::vector<std::pair<double, double>>& spans) {
        return std::any_of(spans.begin(), spans.end(),
                           [&](const auto& s) { return at >= s.first - 0.5 && at < s.second + 1; });
    };
    const auto followed = home.run({"--echo-follow", folder.string()}, variables());
    ASSERT_EQ(followed.status, 0) << followed.err;
    const std::regex turnLine(" *(\\d+\\.\\d)s  r=( *-?\\d\\.\\d\\d|  -  )  (ECHO|user)  hello,");
    int turns = 0, echoes = 0;
    bool callFollowed = false, userHeard = false;
    std::istringstream lines(followed.out);
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        ASSERT_TRUE(std::regex_match(line, found, turnLine)) << followed.out;
        ++turns;
        const double at = std::stod(found[1]);
        if (found[3] == "ECHO") {
            ++echoes;
            EXPECT_TRUE(inside(at, farSpans)) << line;
            callFollowed = true;
        }
        if (inside(at, userSpans)) {
            EXPECT_EQ(found[3], "user") << line;
            userHeard = true;
        }
        if (found[2] == "  -  ") {
            EXPECT_EQ(found[3], "user") << line;
        }
        EXPECT_LE(at, double(local.size()) / 16000) << line;
    }
    EXPECT_TRUE(callFollowed) << followed.out;
    EXPECT_TRUE(userHeard) << followed.out;
    EXPECT_TRUE(followed.out.ends_with("\n" + std::to_string(echoes) + " of " + std::to_string(turns) +
                                       " microphone turns follow the call\n"))
        << followed.out;
}

}  // namespace
