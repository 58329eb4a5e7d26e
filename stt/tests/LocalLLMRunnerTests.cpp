/*
 * Exercises a runner that downloads a model, launches a local server for it, watches its health
 * and shuts it down, using a fake server program and a test download server. The fixture gives a
 * test its own scratch folder, port and HTTP client, and options() turns these into runner
 * settings with short timings. State changes arrive through a callback into StateLog, which tests
 * attach before the action and then wait on. The fake server's behaviour is chosen through
 * environment variables, so they must be set before the launch. The later tests reuse the same
 * fixture for downloads, checking both the published states and what is left in the folder.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "LorvanCore/Models/ModelFileName.h"
#include "ModelFileServer.h"
#include "platform/http/HttpClient.h"
#include "platform/process/ChildProcess.h"
#include "stt/LocalLLMRunner.h"
#include "stt/ModelFileDownload.h"
#include "platform/foundation/testing/TestPaths.h"

namespace {

using namespace LorvanCore;
using namespace LorvanSTT;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = LocalLLMRunner::State::Kind;

// A port nothing listens on now (the kernel's pick, released at once).
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the zeroed address is 0, which asks the kernel to choose a free one; getsockname
    // then reads back the choice.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    close(fd);
    return ntohs(a.sin_port);
}

// Somebody else's program on a port: answers every request 200, whatever it is asked.
class ForeignServer {
public:
    // Binds and listens before the thread starts, so bound() already has its final value when the
    // constructor returns and clients can connect from then on.
    explicit ForeignServer(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        // Lets the bind succeed while closed connections from an earlier server on the same port
        // still linger in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd_, 16) == 0;
        thread_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd p{fd_, POLLIN, 0};
                // The 10 ms timeout brings an idle loop back to the stop check; a blocking accept
                // here would keep the destructor waiting for a client.
                if (poll(&p, 1, 10) <= 0) continue;
                const int client = accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                // One read is enough because the request's content does not affect the reply; its
                // result is deliberately dropped.
                char buffer[4096];
                (void)!read(client, buffer, sizeof buffer);
                // The Content-Length of 2 matches the body "ok", and Connection: close tells the
                // client not to reuse a socket that is closed right after.
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
                (void)!write(client, reply.data(), reply.size());
                close(client);
            }
        });
    }
    // The explicit join comes before close so that the loop never polls a closed descriptor. Left
    // to the jthread member's own destructor, the join would happen only after this body had
    // closed it.
    ~ForeignServer() {
        thread_.request_stop();
        thread_.join();
        close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::jthread thread_;
};

// Records every published state so a test can wait for one without sleeping blindly.
class StateLog {
public:
    void attach(LocalLLMRunner& runner) {
        runner.setOnChange([this](const LocalLLMRunner::State& s) {
            std::lock_guard lock(m_);
            // Stores a copy, so the history keeps states that the runner has since left.
            states_.push_back(s);
            cv_.notify_all();
        });
    }
    // Searches the whole history, not just the newest state, so a state that came and went before
    // the call still counts. For the same reason, waiting for a second occurrence of a kind needs
    // a fresh log. Returns false when the limit passes first.
    bool waitFor(Kind kind, std::chrono::seconds limit = 60s) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, limit, [&] {
            for (const auto& s : states_)
                if (s.kind == kind) return true;
            return false;
        });
    }
    // Returns a copy taken under the lock, so a test can walk it while further states arrive.
    std::vector<LocalLLMRunner::State> states() {
        std::lock_guard lock(m_);
        return states_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<LocalLLMRunner::State> states_;
};

// The real client, counting the health checks that reach it.
class CountingClient final : public platform::HttpClient {
public:
    platform::HttpResponse send(const platform::HttpRequest& request, std::stop_token stop) override {
        // Counted before forwarding, so a check that is refused or gets no answer is included too.
        if (request.url.ends_with("/health")) ++healthChecks;
        return platform::HttpClient::send(request, std::move(stop));
    }
    std::atomic<int> healthChecks{0};
};

// GoogleTest builds a new fixture object for each test, so the member initialisers below pick a
// new port and start the health check count at zero every time.
class LocalLLMRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(MIRAVO_BINARY_DIR) / "test-scratch" /
               ("runner-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was killed never reached TearDown, so leftovers are cleared before the folder
        // is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Relies on the catalogue having at least two entries; the index is not checked.
        model_ = LocalLLMRunner::catalog()[1];
        // The environment belongs to the whole process, so a mode set by an earlier test would
        // otherwise carry over into this one.
        unsetenv("FAKE_SERVER_MODE");
        unsetenv("FAKE_SERVER_QUIT");
        setenv("FAKE_SERVER_ARGS", (dir_ / "args.txt").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // With a callable, that probe alone decides health and no real answer from the child is
    // needed. With nullptr, healthProbe stays unset and the runner's own check runs through http_.
    LocalLLMRunner::Options options(std::function<bool()> probe) {
        LocalLLMRunner::Options o;
        // The first path does not exist, so a successful launch also shows that the runner moves
        // on to the next candidate.
        o.runtimeCandidates = {dir_ / "missing-llama-server", FAKE_LLAMA_SERVER};
        if (probe) o.healthProbe = [probe](const LocalLLMRunner::HealthCheck&) { return probe(); };
        o.probePause = 5ms;
        // A server that ignores SIGTERM costs a test about 200 ms before it is killed.
        o.terminationGrace = 200ms;
        o.serverPort = port_;
        o.client = http_;
        return o;
    }
    // Only the file's presence matters to these launches, so four bytes do. The temporary stream
    // closes at the end of the statement, leaving the file complete on return.
    void installModel() { std::ofstream(dir_ / model_.fileName) << "gguf"; }

    fs::path dir_;
    LocalLLM model_;
    int port_ = freePort();
    std::shared_ptr<CountingClient> http_ = std::make_shared<CountingClient>();
};

TEST_F(LocalLLMRunnerTest, RuntimeAndModelAreCheckedBeforeLaunching) {
    // The model is missing in this half as well, yet the missing runtime is what gets reported:
    // the runtime check comes first.
    LocalLLMRunner::Options o = options([] { return true; });
    o.runtimeCandidates = {dir_ / "missing-llama-server"};
    LocalLLMRunner noRuntime(dir_, o);
    noRuntime.start(model_);
    EXPECT_EQ(noRuntime.state().kind, Kind::failed);
    EXPECT_EQ(noRuntime.state().message.find("brew"), std::string::npos);
    EXPECT_NE(noRuntime.state().message.find("llama.cpp is not installed."), std::string::npos);

    LocalLLMRunner runner(dir_, options([] { return true; }));
    runner.start(model_);
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::make(Kind::notDownloaded));
    // The fake server writes its arguments to args.txt, so the absent file goes with nothing
    // having been launched.
    EXPECT_FALSE(fs::exists(dir_ / "args.txt"));

    auto unsafe = model_;
    unsafe.fileName = "../escape.gguf";
    // The file really exists one level above the folder, so only the check on the name can make
    // isDownloaded say no. It lies outside what TearDown deletes and is removed by hand below.
    std::ofstream(dir_.parent_path() / "escape.gguf") << "x";
    EXPECT_FALSE(runner.isDownloaded(unsafe));
    runner.start(unsafe);
    EXPECT_EQ(runner.state().kind, Kind::notDownloaded);
    fs::remove(dir_.parent_path() / "escape.gguf");
}

TEST_F(LocalLLMRunnerTest, HealthyAfterProbesThenStopLeavesReady) {
    installModel();
    std::atomic<int> probes{0};
    // Answers false, false, true: the third probe brings the runner to running, and the count of
    // exactly 3 below shows that probing ended there.
    LocalLLMRunner runner(dir_, options([&] { return ++probes >= 3; }));
    StateLog log;
    log.attach(runner);
    runner.refresh(model_);
    EXPECT_EQ(runner.state().kind, Kind::ready);
    runner.start(model_);
    ASSERT_TRUE(log.waitFor(Kind::running));
    EXPECT_TRUE(runner.isRunning());
    EXPECT_EQ(probes.load(), 3);
    runner.start(model_);  // a server is held: nothing happens
    runner.refresh(std::nullopt);
    EXPECT_TRUE(runner.isRunning());

    // The injected probe reports health without asking the child, so running may be published
    // before the child has written its arguments. Waits up to 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !fs::exists(dir_ / "args.txt"); ++i) std::this_thread::sleep_for(10ms);
    std::ifstream args(dir_ / "args.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(args, line);) lines.push_back(line);
    // Compares the complete list, so any additional argument on the real command line, such as the
    // key, would fail here.
    EXPECT_EQ(lines, LocalLLMRunner::serverArguments(dir_ / model_.fileName, port_));
    // Without a port argument the list falls back to 8080.
    EXPECT_EQ(LocalLLMRunner::serverArguments(dir_ / model_.fileName),
              (std::vector<std::string>{"--model", (dir_ / model_.fileName).string(), "--port", "8080", "--alias",
                                        "local", "--ctx-size", "4096", "--host", "127.0.0.1"}));

    runner.stop();
    EXPECT_EQ(runner.state().kind, Kind::ready);
    std::this_thread::sleep_for(300ms);  // the old process's exit must not be reported as a failure
    EXPECT_EQ(runner.state().kind, Kind::ready);
}

TEST_F(LocalLLMRunnerTest, ExitWhileStartingIsAFailureAndExitWhileRunningIsReady) {
    installModel();
    setenv("FAKE_SERVER_MODE", "exit", 1);
    // The probe never succeeds, so only the child's exit can end the starting phase before the
    // probes run out.
    LocalLLMRunner runner(dir_, options([] { return false; }));
    StateLog log;
    log.attach(runner);
    runner.start(model_);
    ASSERT_TRUE(log.waitFor(Kind::failed));
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed("The local server stopped while starting up."));

    // A running server that ends on its own leaves the model ready to start again.
    unsetenv("FAKE_SERVER_MODE");
    setenv("FAKE_SERVER_QUIT", (dir_ / "quit").c_str(), 1);
    LocalLLMRunner second(dir_, options([] { return true; }));
    StateLog log2;
    log2.attach(second);
    second.start(model_);
    ASSERT_TRUE(log2.waitFor(Kind::running));
    // The child ends on its own, as a crash would.
    std::ofstream(dir_ / "quit") << "";
    ASSERT_TRUE(log2.waitFor(Kind::ready));
    EXPECT_EQ(second.state().kind, Kind::ready);
}

TEST_F(LocalLLMRunnerTest, NeverHealthyGivesUpAndKillsAStubbornServer) {
    installModel();
    setenv("FAKE_SERVER_MODE", "stubborn", 1);
    std::atomic<int> probes{0};
    auto o = options([&] {
        ++probes;
        return false;
    });
    // Four probes with 5 ms pauses reach the give-up path within milliseconds.
    o.maximumProbes = 4;
    LocalLLMRunner runner(dir_, o);
    StateLog log;
    log.attach(runner);
    runner.start(model_);
    // The process id is available as soon as start returns, before any health check has succeeded.
    ASSERT_TRUE(runner.serverProcessId());
    const pid_t server = *runner.serverProcessId();
    ASSERT_TRUE(log.waitFor(Kind::failed));
    // The message is fixed text: it speaks of two minutes even though the limit here was four
    // short probes.
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed("The local server did not start within two minutes."));
    EXPECT_EQ(probes.load(), 4);
    // The server that ignored SIGTERM was killed and reaped before the failure was shown.
    EXPECT_EQ(kill(server, 0), -1);
    // Signal 0 delivers nothing and only tests for existence. An exited but unreaped child would
    // still be found, so ESRCH shows that it was reaped too.
    EXPECT_EQ(errno, ESRCH);
    EXPECT_FALSE(runner.serverProcessId());
    // The stop before the failure passed through ready; no process is held any more.
    auto states = log.states();
    // Keeps the index below in range: with three states, index 1 is ready and index 2 is the
    // failure.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2].kind, Kind::ready);
}

TEST_F(LocalLLMRunnerTest, RemoveStopsTheServerAndDeletesTheFile) {
    installModel();
    LocalLLMRunner runner(dir_, options([] { return true; }));
    StateLog log;
    log.attach(runner);
    runner.start(model_);
    ASSERT_TRUE(log.waitFor(Kind::running));
    // Called while the server runs and without a stop first; by the time it returns the file is
    // gone and the state has changed.
    runner.remove(model_);
    EXPECT_EQ(runner.state().kind, Kind::notDownloaded);
    EXPECT_FALSE(fs::exists(dir_ / model_.fileName));
}

TEST_F(LocalLLMRunnerTest, HealthCountsOnlyOurOwnChildAnsweringWithItsKey) {
    installModel();
    StateLog log, again;                            // outlive the runner, which publishes as it shuts down
    LocalLLMRunner runner(dir_, options(nullptr));  // the real health check
    log.attach(runner);
    EXPECT_TRUE(runner.apiKey().empty());
    runner.start(model_);
    // The fake server answers 200 only to the key it was given, on the port it was told.
    ASSERT_TRUE(log.waitFor(Kind::running));
    // The runner asked through the client it was given.
    EXPECT_GT(http_->healthChecks.load(), 0);
    const auto key = runner.apiKey();
    EXPECT_GE(key.size(), 32u);
    // The three checks differ in one field at a time. The wrong key is turned away by the server;
    // the wrong process id fails although port and key are right, so an answer counts only from
    // the process expected to own the port.
    EXPECT_EQ(LocalLLMRunner::isHealthy(*http_, {*runner.serverProcessId(), port_, key}), true);
    EXPECT_EQ(LocalLLMRunner::isHealthy(*http_, {*runner.serverProcessId(), port_, "guessed"}), false);
    EXPECT_EQ(LocalLLMRunner::isHealthy(*http_, {static_cast<int>(getpid()), port_, key}), false);
    runner.stop();
    EXPECT_TRUE(runner.apiKey().empty());

    // Every start has a key of its own.
    again.attach(runner);
    // Waits on the second log because the first already holds a running state and would return at
    // once.
    runner.start(model_);
    ASSERT_TRUE(again.waitFor(Kind::running));
    EXPECT_NE(runner.apiKey(), key);
}

TEST_F(LocalLLMRunnerTest, AServerStartedFromAShortLivedThreadKeepsRunning) {
    installModel();
    StateLog log;
    LocalLLMRunner runner(dir_, options(nullptr));
    log.attach(runner);
    // The kernel kills a child when the thread that forked it ends; the caller's thread is gone at once.
    std::thread([&] { runner.start(model_); }).join();
    ASSERT_TRUE(log.waitFor(Kind::running));
    const auto pid = runner.serverProcessId();
    ASSERT_TRUE(pid);
    EXPECT_TRUE(LocalLLMRunner::isHealthy(*http_, {*pid, port_, runner.apiKey()}));
    for (const auto& s : log.states()) EXPECT_NE(s.kind, Kind::failed) << s.message;
}

TEST_F(LocalLLMRunnerTest, AForeignServerOnThePortIsNotTakenForOurs) {
    installModel();
    {
        // Already there: nothing is launched.
        ForeignServer foreign(port_);
        ASSERT_TRUE(foreign.bound());
        LocalLLMRunner runner(dir_, options(nullptr));
        // The port check runs inside start itself, so the failure can be read straight away
        // without a log.
        runner.start(model_);
        EXPECT_EQ(runner.state().kind, Kind::failed);
        EXPECT_NE(runner.state().message.find("already using port " + std::to_string(port_)), std::string::npos)
            << runner.state().message;
        EXPECT_FALSE(runner.serverProcessId());
        EXPECT_FALSE(fs::exists(dir_ / "args.txt"));
    }
    // Arriving after the check, while our server does not listen: its answers never count.
    setenv("FAKE_SERVER_MODE", "mute", 1);
    auto o = options(nullptr);
    // Gives the foreign server up to twenty chances to be mistaken for the child.
    o.maximumProbes = 20;
    LocalLLMRunner runner(dir_, o);
    StateLog log;
    log.attach(runner);
    runner.start(model_);
    // Created only after start has returned, so the port check has already passed; the bind
    // succeeds because the mute child leaves the port free.
    ForeignServer foreign(port_);
    ASSERT_TRUE(foreign.bound());
    ASSERT_TRUE(log.waitFor(Kind::failed));
    for (const auto& s : log.states()) EXPECT_NE(s.kind, Kind::running);
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed("The local server did not start within two minutes."));
}

// The application ends with a stubborn server running: by returning (the runner's shutdown), by
// exit() without destructors, by a crash. The server must go in every case.
TEST_F(LocalLLMRunnerTest, NoServerOutlivesTheApplication) {
    installModel();
    // The server ignores SIGTERM, so a polite request to end would not be enough to pass.
    setenv("FAKE_SERVER_MODE", "stubborn", 1);
    for (const char* ending : {"return", "exit", "abort"}) {
        SCOPED_TRACE(ending);
        const auto pidFile = dir_ / "server.pid";
        // Both files are signals between the processes. A pid file from the previous round would
        // name a dead server, and an old go file would release the host before the watch is in
        // place.
        fs::remove(pidFile);
        fs::remove(dir_ / "go");
        std::promise<int> hostExit;
        auto host = platform::ChildProcess::launch(
            RUNNER_HOST, {dir_.string(), FAKE_LLAMA_SERVER, std::to_string(port_), pidFile.string(), ending},
            [&](int status) { hostExit.set_value(status); });
        auto exited = hostExit.get_future();
        // The 5 ms wait doubles as the polling pause. A host that exits early also ends the loop,
        // and the assertion below can then read its status without blocking.
        while (!fs::exists(pidFile) && exited.wait_for(5ms) == std::future_status::timeout) {
        }
        ASSERT_TRUE(fs::exists(pidFile)) << "the host never ran its server: wait status " << exited.get();
        pid_t server = 0;
        std::ifstream(pidFile) >> server;
        ASSERT_GT(server, 0);
        // Watch the server before the host ends, so its pid cannot be taken by another process.
        const int watch = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
        ASSERT_GE(watch, 0);
        std::ofstream(dir_ / "go") << "";
        exited.wait();
        // A pidfd becomes readable when its process ends, which works here although the server is
        // not this process's child and cannot be waited for. The limit is 60 seconds.
        pollfd p{watch, POLLIN, 0};
        const bool gone = poll(&p, 1, 60000) == 1;
        // Not left behind for the next run; through the pidfd, which reaches no one once it has ended.
        if (!gone) syscall(SYS_pidfd_send_signal, watch, SIGKILL, nullptr, 0);
        close(watch);
        // Not a fatal assertion, so the remaining endings are still tried.
        EXPECT_TRUE(gone) << "the server outlived the application";
    }
}

TEST(ModelFileNames, OnlyPlainNamesInsideTheFolder) {
    // Dots are refused only when they are the whole name; "..hidden" and "a..b" cannot lead out of
    // the folder.
    for (const char* ok : {"ggml-small.bin", "Qwen2.5-3B-Instruct-Q4_K_M.gguf", "..hidden", "a..b"})
        EXPECT_TRUE(isSafeModelFileName(ok)) << ok;
    // Held as std::string with an explicit length of 3, because a C string would stop at the
    // embedded zero and test only "x".
    for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b.bin"),
                            std::string("/etc/passwd"), std::string("x\0y", 3)})
        EXPECT_FALSE(isSafeModelFileName(bad)) << bad;
}

// Downloads: the file reaches the folder only whole, under its name; everything else leaves nothing.
class LocalLLMDownloadTest : public LocalLLMRunnerTest {
protected:
    // Keeps the catalogue's file name but sets a size of 1234, which matches none of the served
    // bodies. A total in a published state thus reveals whether it came from the catalogue or from
    // the server.
    LocalLLM linkedTo(const std::string& url) {
        LocalLLM m = model_;
        m.explicitURL = url;
        m.sizeBytes = 1234;
        return m;
    }
    // Lists whatever is in the folder apart from the fake server's record, so a leftover partial
    // download shows up as an extra name.
    std::vector<std::string> folderNames() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != "args.txt") names.push_back(e.path().filename().string());
        return names;
    }
    std::string installed() {
        std::ifstream in(dir_ / model_.fileName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(LocalLLMDownloadTest, DownloadsWithProgressAndReplacesAnOlderFile) {
    stt_testing::ModelFileServer server(stt_testing::ggufBody(150000, 'q'));
    installModel();
    LocalLLMRunner runner(dir_, options([] { return false; }));
    StateLog log;
    log.attach(runner);
    runner.download(linkedTo(server.url("/files/m.gguf")));
    // Before the server's length is known, the total is the catalogue's 1234.
    EXPECT_EQ(runner.state(), (LocalLLMRunner::State{Kind::downloading, 0.0, 0, 1234, {}}));
    runner.download(linkedTo(server.url("/files/other.gguf")));  // one at a time
    runner.refresh(model_);                                      // keeps the download's state
    EXPECT_EQ(runner.state().kind, Kind::downloading);
    ASSERT_TRUE(log.waitFor(Kind::ready));
    EXPECT_EQ(installed(), server.body());
    EXPECT_EQ(folderNames(), std::vector<std::string>{model_.fileName});
    // The second download call was dropped without reaching the server.
    EXPECT_EQ(server.server().requestCount(), 1u);
    EXPECT_FALSE(runner.lastError());
    const auto states = log.states();
    ASSERT_GE(states.size(), 3u);
    // The newest state is ready, so the one before it is the last progress report.
    const auto& last = states[states.size() - 2];
    // The total is now the server's 150000 instead of 1234, and 150000 of 150000 gives the
    // fraction 1.0.
    EXPECT_EQ(last, (LocalLLMRunner::State{Kind::downloading, 1.0, 150000, 150000, {}}));
}

TEST_F(LocalLLMDownloadTest, FailuresLeaveNoFile) {
    stt_testing::ModelFileServer server(stt_testing::ggufBody(4000, 'f'));
    LocalLLMRunner runner(dir_, options([] { return false; }));
    StateLog log;
    log.attach(runner);
    runner.download(linkedTo(server.url("/missing/m.gguf")));
    ASSERT_TRUE(log.waitFor(Kind::failed));
    EXPECT_EQ(runner.state(),
              LocalLLMRunner::State::failed("Model download failed. The server did not return a model file."));
    // Not every failure sets lastError: this one appears only in the state, while the next
    // transfer's text appears in both.
    EXPECT_FALSE(runner.lastError());

    StateLog second;
    second.attach(runner);
    runner.download(linkedTo(server.url("/short/m.gguf")));
    ASSERT_TRUE(second.waitFor(Kind::failed));
    EXPECT_TRUE(runner.lastError());
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed(*runner.lastError()));
    EXPECT_TRUE(folderNames().empty());

    // A link that cannot be used fails within the call, so there is nothing to wait for.
    runner.download(linkedTo("not a link"));
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed("That model has no download URL."));
}

TEST_F(LocalLLMDownloadTest, BodiesThatAreNoModelAreRefused) {
    stt_testing::ModelFileServer server(stt_testing::ggufBody(4000, 'f'));
    // A body in the other model format, which the runner must refuse because it lacks the GGUF
    // header.
    stt_testing::ModelFileServer whisper(stt_testing::ggmlBody(4000, 'f'));
    struct Case {
        std::string url;
        std::int64_t catalogueBytes;
        std::string reason;
    };
    // The last case sends no length, so the received size is held against the catalogue's: 4000 of
    // about 40000 bytes is refused as incomplete. The first three are refused for their content.
    const std::vector<Case> cases{
        {server.url("/html/m.gguf"), 1234, "an HTML page"},
        {server.url("/gzip/m.gguf"), 1234, "a gzip-compressed body"},
        {whisper.url("/files/m.gguf"), 1234, "no GGUF header"},
        {server.url("/nolength/m.gguf"), 40000, "4000 of about 40000 bytes"},
    };
    for (const auto& c : cases) {
        LocalLLMRunner runner(dir_, options([] { return false; }));
        StateLog log;
        log.attach(runner);
        auto model = linkedTo(c.url);
        model.sizeBytes = c.catalogueBytes;
        runner.download(model);
        ASSERT_TRUE(log.waitFor(Kind::failed)) << c.url;
        // The expected text is built from the same exception type, so the test pins the reason and
        // not the wording around it.
        const std::string message = InvalidModelFile(c.reason).what();
        EXPECT_EQ(runner.state(), LocalLLMRunner::State::failed(message)) << c.url;
        EXPECT_EQ(runner.lastError(), message);
        EXPECT_TRUE(folderNames().empty()) << c.url;
        EXPECT_FALSE(runner.isDownloaded(model));
    }
}

TEST_F(LocalLLMDownloadTest, UnknownLengthHasNoFractionOrTotal) {
    stt_testing::ModelFileServer server(stt_testing::ggufBody(3000, 'u'));
    LocalLLMRunner runner(dir_, options([] { return false; }));
    StateLog log;
    log.attach(runner);
    // The 3000 bytes exceed the catalogue's 1234, so the download is accepted even though the
    // server announces no length.
    runner.download(linkedTo(server.url("/nolength/m.gguf")));
    ASSERT_TRUE(log.waitFor(Kind::ready));
    const auto states = log.states();
    const auto& last = states[states.size() - 2];
    // The final progress report does not fall back on the catalogue's size: the fraction and total
    // are empty and only the byte count is given.
    EXPECT_EQ(last, (LocalLLMRunner::State{Kind::downloading, std::nullopt, 3000, std::nullopt, {}}));
}

TEST_F(LocalLLMDownloadTest, CancelIsImmediateAndQuiet) {
    stt_testing::ModelFileServer server(stt_testing::ggufBody(200000, 'c'));
    LocalLLMRunner runner(dir_, options([] { return false; }));
    std::mutex m;
    std::condition_variable cv;
    bool halfway = false;
    // A listener of its own instead of StateLog, because the wait depends on the byte count and
    // not just on the kind of state.
    runner.setOnChange([&](const LocalLLMRunner::State& s) {
        std::lock_guard lock(m);
        // Set once the first bytes are in, so the cancel below hits a transfer that is truly under
        // way.
        if (s.kind == Kind::downloading && s.received > 0) halfway = true;
        cv.notify_all();
    });
    const auto gated = linkedTo(server.url("/gate/m.gguf"));
    runner.download(gated);
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, 60s, [&] { return halfway; }));
    }
    runner.cancelDownload();
    // Read directly after the call: cancelling does not wait for the held transfer to end.
    EXPECT_EQ(runner.state(), LocalLLMRunner::State::make(Kind::notDownloaded));

    // A new download may start before the old transfer has noticed; the old end must not touch it.
    StateLog log;
    log.attach(runner);
    runner.download(linkedTo(server.url("/files/m.gguf")));
    ASSERT_TRUE(log.waitFor(Kind::ready));
    // The first response is let go only after the second download has finished, so the gate stays
    // shut for the whole of the new transfer.
    server.release();
    for (const auto& s : log.states()) EXPECT_NE(s.kind, Kind::failed);
    EXPECT_EQ(installed(), server.body());
    EXPECT_FALSE(runner.lastError());
}

}  // namespace
