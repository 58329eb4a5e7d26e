#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/wayland/WaylandClient.h"
#include "platform/wayland/testing/SwaySession.h"

using namespace std::chrono_literals;
using platform::WaylandClient;
using platform::WaylandConnection;
using Clock = std::chrono::steady_clock;

namespace {

class WaylandClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        sway = std::make_unique<platform::testing::SwaySession>("us");
        ASSERT_TRUE(sway->ready()) << sway->failure();
    }
    static double secondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::unique_ptr<platform::testing::SwaySession> sway;
};

// The connection is made in the background at once; a job then finds the compositor's globals, the seat and its
// keyboard's keymap (the user's, which the virtual keyboard puts back), and what it sends the compositor arrives.
TEST_F(WaylandClientSessionTest, AJobFindsTheSeatItsKeymapAndTheGlobals) {
    std::atomic<int> connects = 0;
    WaylandClient client(sway->waylandDisplay(), {[&](WaylandConnection&) { ++connects; }, {}});
    EXPECT_EQ(client.settled(Clock::now() + 5s), WaylandClient::State::connected);
    std::string keymap;
    bool compositor = false;
    EXPECT_TRUE(client.call(
        [&](WaylandConnection& c) {
            keymap = c.keyboard().keymap;
            compositor = c.find(wl_compositor_interface) != nullptr;
            auto* made = c.bind<wl_compositor>(wl_compositor_interface, 1);
            auto* surface = wl_compositor_create_surface(made);
            const bool answered = c.roundtrip(Clock::now() + 2s);
            wl_surface_destroy(surface);
            wl_compositor_destroy(made);
            return answered && c.seat() != nullptr;
        },
        Clock::now() + 2s));
    EXPECT_TRUE(compositor);
    EXPECT_NE(keymap.find("xkb_keymap"), std::string::npos) << keymap.substr(0, 200);
    EXPECT_EQ(connects, 1);
}

// A compositor that stops answering without closing its socket (stopped here, as a stuck one would be): the first
// call after the start and every call after it return within their bound, and the client quits at once.
TEST_F(WaylandClientSessionTest, ACompositorThatStopsAnsweringCostsACallItsBound) {
    ASSERT_TRUE(sway->stop());
    auto start = Clock::now();
    auto client = std::make_unique<WaylandClient>(sway->waylandDisplay());
    EXPECT_LT(secondsSince(start), 0.5) << "the constructor waited for the compositor";
    EXPECT_EQ(client->state(), WaylandClient::State::connecting);
    for (int call = 0; call < 2; ++call) {
        start = Clock::now();
        EXPECT_FALSE(client->call([](WaylandConnection& c) { return c.roundtrip(Clock::now() + 5s); },
                                  Clock::now() + 500ms));
        EXPECT_LT(secondsSince(start), 2.0) << "call " << call << " waited past its bound";
    }
    start = Clock::now();
    client.reset();
    EXPECT_LT(secondsSince(start), 1.0) << "quitting waited for the compositor";
}

// The same once connected: a job that waits on the stopped compositor ends at its deadline, and quitting ends
// the wait of a job still running.
TEST_F(WaylandClientSessionTest, AStoppedCompositorHoldsNeitherAJobNorTheQuit) {
    auto client = std::make_unique<WaylandClient>(sway->waylandDisplay());
    ASSERT_EQ(client->settled(Clock::now() + 5s), WaylandClient::State::connected);
    ASSERT_TRUE(sway->stop());
    auto start = Clock::now();
    EXPECT_FALSE(client->call([](WaylandConnection& c) { return c.roundtrip(Clock::now() + 300ms); },
                              Clock::now() + 300ms));
    EXPECT_LT(secondsSince(start), 2.0);
    client->post([](WaylandConnection& c) { c.roundtrip(Clock::now() + 30s); }, Clock::now() + 30s);
    std::this_thread::sleep_for(100ms);
    start = Clock::now();
    client.reset();
    EXPECT_LT(secondsSince(start), 1.0) << "quitting waited for a job's wait";
}

// The compositor goes away and another comes at the same place (a restarted session): the next job is run on a
// new connection, after the road was told the old one is lost.
TEST_F(WaylandClientSessionTest, ACompositorThatCameBackGetsANewConnection) {
    const auto link = std::filesystem::path(sway->waylandDisplay()).parent_path().parent_path() /
                      ("miravo-wayland-link-" + std::to_string(::getpid()));
    std::filesystem::remove(link);
    std::filesystem::create_symlink(sway->waylandDisplay(), link);
    // Told on the client's thread, which also tells the loss of the second compositor as the test ends.
    std::atomic<int> connects = 0, losses = 0;
    WaylandClient client(link.string(), {[&](WaylandConnection&) { ++connects; }, [&] { ++losses; }});
    ASSERT_EQ(client.settled(Clock::now() + 5s), WaylandClient::State::connected);
    auto second = std::make_unique<platform::testing::SwaySession>("us");
    ASSERT_TRUE(second->ready()) << second->failure();
    sway.reset();
    std::filesystem::remove(link);
    std::filesystem::create_symlink(second->waylandDisplay(), link);
    // The loss is seen as the socket closes, or at the latest by the next job.
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        answered = client.call([](WaylandConnection& c) { return c.roundtrip(Clock::now() + 2s); }, Clock::now() + 3s);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(connects, 2);
    EXPECT_EQ(losses, 1);
    std::filesystem::remove(link);
}

}  // namespace
