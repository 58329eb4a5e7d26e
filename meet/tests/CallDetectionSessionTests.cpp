#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <deque>
#include <mutex>

#include "meet/Calls/MeetWindowFinder.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Calls/MeetingWatcher.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/audio/PipeWireAudioBackend.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/process/ProcessTable.h"
#include "platform/foundation/testing/SessionLock.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanMeet;
using namespace sessiontest;
using namespace std::chrono_literals;

namespace {

// The stand-in meeting application, run as "zoom" from a scratch folder, against the session's X
// server, window manager and PipeWire daemon.
class CallDetectionSessionTest : public ::testing::Test {
protected:
    // The order matters: the lock is taken before the application exists, the scratch copy is made
    // before it is started, and the body runs only once its windows are listed. A skip or a failed
    // assertion here still leads to TearDown, which therefore has to cope with members that were
    // not set.
    void SetUp() override {
        if (!env("MIRAVO_TEST_SESSION") || !env("DISPLAY")) GTEST_SKIP() << "needs scripts/test-session";
        // The command line's call watch, running beside, would offer this case's call as its own.
        alone_ = std::make_unique<platform::testing::SessionLock>(platform::testing::meetingAppLock);
        // The process id and the test name keep runs side by side from sharing a folder.
        scratch_ = std::filesystem::path(MIRAVO_BINARY_DIR) / "test-scratch" /
                   ("calls-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(scratch_);
        // The file name is what matters: run as "zoom", the process is expected to be identified
        // as us.zoom.xos.
        std::filesystem::copy_file(MEET_APP_FIXTURE, scratch_ / "zoom");
        std::filesystem::permissions(scratch_ / "zoom", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        backend_ = platform::makePipeWireAudioBackend();
        desktop_ = std::make_unique<SystemMeetingDesktop>(*backend_);
        // The process id in the title lets a test pick out its own window among others in the
        // session.
        title_ = "Zoom Meeting " + std::to_string(getpid());
        app_ = std::make_unique<Child>(std::vector<std::string>{(scratch_ / "zoom").string(), env("MIRAVO_TEST_SOURCE"),
                                                                (scratch_ / "mic.wav").string(), title_});
        ASSERT_GT(app_->pid(), 0);
        // Start-up is asynchronous, so this waits until both windows, the call window and the
        // small one, are listed. Without it the first listing could come too early.
        ASSERT_TRUE(eventually([&] { return finder().windowTitles(app_->pid()).size() == 2; }));
    }
    // Recording is stopped while the application still lives to receive the signal, then members
    // go in reverse order of use: the desktop holds a reference to the backend and must go first.
    // The lock is released last, so that no other holder meets this application. After a skip, or
    // once a test has reset it, app_ is null and no signal is sent.
    void TearDown() override {
        if (app_ && app_->pid() > 0) recording(false);  // kill(-1) would reach every process
        app_.reset();
        desktop_.reset();
        backend_.reset();
        std::filesystem::remove_all(scratch_);
        alone_.reset();
    }
    MeetingAppFinder finder() { return MeetingAppFinder(*desktop_); }
    void recording(bool on) { kill(app_->pid(), on ? SIGUSR2 : SIGUSR1); }

    std::unique_ptr<platform::testing::SessionLock> alone_;
    std::filesystem::path scratch_;
    std::unique_ptr<platform::AudioBackend> backend_;
    // Built on *backend_, so the backend must outlive it; the declaration order gives that even
    // without TearDown.
    std::unique_ptr<SystemMeetingDesktop> desktop_;
    std::string title_;
    std::unique_ptr<Child> app_;
};

TEST_F(CallDetectionSessionTest, ListsTheCallWindowAndFollowsItsChildsMicrophone) {
    const auto windows = desktop_->windows();
    const auto own = std::find_if(windows.begin(), windows.end(), [&](auto& w) { return w.title == title_; });
    ASSERT_NE(own, windows.end());
    EXPECT_EQ(own->frame.width, 800);
    EXPECT_EQ(own->frame.height, 600);
    ASSERT_TRUE(own->owner);
    EXPECT_EQ(own->owner->bundleID, "us.zoom.xos");
    EXPECT_EQ(own->owner->pid, app_->pid());

    // The 400×300 window is too small to count as a meeting window.
    std::vector<std::string> meetings;
    // Only titles starting with this run's title are kept, so meeting windows of other programs
    // cannot upset the exact comparison.
    for (const auto& w : MeetWindowFinder::findMeetingWindows(*desktop_))
        if (w.title.find(title_) == 0) meetings.push_back(w.title);
    EXPECT_EQ(meetings, std::vector<std::string>{title_});

    auto finder = this->finder();
    const auto candidates = finder.candidates(false);
    const auto call = std::find_if(candidates.begin(), candidates.end(), [&](auto& w) { return w.pid == app_->pid(); });
    ASSERT_NE(call, candidates.end());
    EXPECT_EQ(call->platform, MeetingPlatform::zoom);
    EXPECT_EQ(call->title, title_);

    // This watcher is never started and its executor drops every job; it serves only to read the
    // state of the input devices directly.
    MeetingWatcher probe(*desktop_, [](std::function<void()>) {});
    EXPECT_FALSE(finder.isUsingMicrophone(app_->pid()));
    recording(true);
    // pw-record is the application's child: the descendant rule gives its stream to the application.
    EXPECT_TRUE(eventually([&] { return finder.isUsingMicrophone(app_->pid()); }));
    EXPECT_TRUE(probe.anyInputRunning());
    recording(false);
    EXPECT_TRUE(eventually([&] { return !finder.isUsingMicrophone(app_->pid()); }));
    // Other tests of the session may hold the source; here it must be idle once no one records.
    EXPECT_TRUE(eventually([&] { return !probe.anyInputRunning(); }));
}

// Covers one call from offer to dismissal and then a second call. The virtual clock moves only
// inside advance, so the real time spent waiting for the sound server does not count towards the
// settling or idle periods.
TEST_F(CallDetectionSessionTest, TheWatcherOffersTheCallOnceTheMicrophoneSettled) {
    platform::VirtualClock clock;
    std::mutex mutex;
    std::deque<std::function<void()>> queue;
    const auto drain = [&] {
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard lock(mutex);
                if (queue.empty()) return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            // The job runs after the lock is released, because it may post another job, and
            // locking the same std::mutex twice on one thread is not allowed.
            job();
        }
    };
    MeetingWatcher watcher(
        *desktop_,
        [&](std::function<void()> job) {
            std::lock_guard lock(mutex);
            queue.push_back(std::move(job));
        },
        clock.monotonic(), clock.timers(), [](std::string_view) {});
    // Virtual time for the watcher's delays; the daemon's events arrive in real time.
    const auto advance = [&](std::chrono::nanoseconds by) {
        for (auto done = 0ns; done < by; done += 100ms) {
            clock.advance(100ms);
            drain();
        }
    };
    watcher.start();
    drain();
    recording(true);
    ASSERT_TRUE(eventually([&] {
        drain();
        return watcher.microphoneInUse();
    }));
    // Taken once the watcher itself has seen the busy microphone, so the offer is measured from
    // that moment. The 6 s limit keeps the loop from running forever when no offer comes.
    const auto busySince = clock.elapsed();
    while (!watcher.pending() && clock.elapsed() - busySince < 6s) advance(100ms);
    ASSERT_TRUE(watcher.pending());
    const auto offeredAfter = clock.elapsed() - busySince;
    // The microphone must have been busy for 3 s, and the offer is made by a poll after that,
    // hence a window up to 5 s instead of an exact time.
    EXPECT_GE(offeredAfter, 3s);
    EXPECT_LE(offeredAfter, 5s);
    EXPECT_EQ(watcher.pending()->pid, app_->pid());

    watcher.dismiss();
    // The microphone is still busy here, so the same call would be offered again if dismissing it
    // only cleared the offer.
    advance(10s);
    EXPECT_FALSE(watcher.pending());

    recording(false);
    ASSERT_TRUE(eventually([&] {
        drain();
        return !watcher.microphoneInUse();
    }));
    // More than the 20 s of idleness after which a call counts as over; the next recording is then
    // a new call and may be offered despite the dismissal.
    advance(21s);
    recording(true);
    ASSERT_TRUE(eventually([&] {
        drain();
        return watcher.microphoneInUse();
    }));
    advance(5s);
    EXPECT_TRUE(watcher.pending());
    watcher.stop();
}

TEST_F(CallDetectionSessionTest, AKilledApplicationHasQuitAsAZombieAndOnceReaped) {
    auto finder = this->finder();
    // Copied because app_ is reset below while the id is still needed.
    const pid_t pid = app_->pid();
    EXPECT_FALSE(finder.hasQuit(pid));
    kill(pid, SIGKILL);
    siginfo_t info{};
    // Blocks until the kill has taken effect. WNOWAIT leaves the exit status uncollected, so the
    // process entry still exists and hasQuit has to recognise it as dead.
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);  // a zombie until reaped
    EXPECT_TRUE(finder.hasQuit(pid));
    app_.reset();  // reaps it
    EXPECT_TRUE(finder.hasQuit(pid));
    // A process that is gone counts as having closed its window, whatever title is asked for.
    EXPECT_TRUE(finder.windowClosed(title_, pid));
}

}  // namespace
