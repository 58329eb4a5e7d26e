#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/input/GlobalShortcutsPortal.h"
#include "platform/input/KeyListener.h"
#include "platform/input/testing/RecordingPortal.h"
#include "platform/process/ChildProcess.h"

using platform::GlobalShortcutsKeyListener;
using platform::KeyEvent;
using platform::testing::RecordingPortal;
using Json = nlohmann::json;

namespace {

// What the listener told, from its own thread.
struct Told {
    mutable std::mutex mutex;
    std::vector<KeyEvent> events;
    std::vector<std::pair<std::string, bool>> endings;
    int changes = 0;

    platform::KeyListener::Handlers handlers() {
        platform::KeyListener::Handlers h;
        h.event = [this](const KeyEvent& e) {
            std::lock_guard lock(mutex);
            events.push_back(e);
        };
        h.ended = [this](const std::string& reason, bool offered) {
            std::lock_guard lock(mutex);
            endings.emplace_back(reason, offered);
        };
        h.changed = [this] {
            std::lock_guard lock(mutex);
            ++changes;
        };
        return h;
    }
    std::vector<KeyEvent> eventsNow() const {
        std::lock_guard lock(mutex);
        return events;
    }
    std::vector<std::pair<std::string, bool>> endingsNow() const {
        std::lock_guard lock(mutex);
        return endings;
    }
};

class GlobalShortcutsPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    }
    std::unique_ptr<RecordingPortal> startPortal(std::vector<std::string> options,
                                                 const std::string& record = "calls.jsonl") {
        options.insert(options.end(), {"--commands", commands().string()});
        auto portal = std::make_unique<RecordingPortal>(folder.path() / record, options);
        EXPECT_TRUE(portal->ready());
        return portal;
    }
    std::filesystem::path commands() const { return folder.path() / "commands.jsonl"; }
    void order(const std::string& line) const { std::ofstream(commands(), std::ios::app) << line << "\n"; }
    // Our listener's session, as the portal names it.
    static std::string sessionPath(const RecordingPortal& portal) {
        const auto callers = portal.calls("Caller");
        if (callers.empty()) return {};
        std::string sender = callers.back().get<std::string>().substr(1);
        std::replace(sender.begin(), sender.end(), '.', '_');
        return std::string("/org/freedesktop/portal/desktop/session/") + sender + "/" +
               GlobalShortcutsKeyListener::sessionToken;
    }
    // Another program on the session bus sends the portal's signal: to everyone, or to our connection alone.
    static void forge(const std::string& signal, const std::vector<std::string>& arguments,
                      const std::string& objectPath = "/org/freedesktop/portal/desktop",
                      const std::string& destination = "") {
        std::vector<std::string> command{"emit", "--session", "--object-path", objectPath, "--signal", signal};
        if (!destination.empty()) command.insert(command.end(), {"--dest", destination});
        command.insert(command.end(), arguments.begin(), arguments.end());
        platform::ChildProcess::launch("/usr/bin/gdbus", command, [](int) {})->waitUntilExit();
    }

    platform::testing::ScratchFolder folder{"global-shortcuts"};
    Told told;
};

using Kind = KeyEvent::Kind;
constexpr auto watched = platform::keycode::rightAlt;

// A portal as documented: the session is opened under the same token at every start and asked what it
// lists; the shortcut is bound once; the desktop's reports of it come as the watched key, a repeat while held
// as a repeat; the key the user gave it is known, and so is a new one chosen in the desktop; a closed session
// ends the road.
TEST_F(GlobalShortcutsPortalTest, TheShortcutIsBoundOnceAndHeardAsTheWatchedKey) {
    auto portal = startPortal({"--bound", "Pause"});
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return listener.isAvailable(); }));
    EXPECT_TRUE(listener.desktopChoosesKey());
    EXPECT_FALSE(listener.reports(watched)) << "the desktop's key is not a key of this listener's own";
    EXPECT_EQ(listener.boundKey(), std::nullopt) << "nothing is known before the desktop said";
    listener.watchFor(watched);
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return listener.boundKey() == "Pause"; }));

    const auto created = portal->calls("GlobalShortcuts.CreateSession");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["session_handle_token"], "Miravo");
    ASSERT_EQ(created[0]["shortcuts"].size(), 1u);
    EXPECT_EQ(created[0]["shortcuts"][0][0], "push-to-talk");
    EXPECT_EQ(created[0]["shortcuts"][0][1]["description"], "Hold to dictate (push-to-talk)");
    EXPECT_FALSE(created[0]["shortcuts"][0][1].contains("preferred_trigger"))
        << "no right-hand modifier can be the desktop's key";
    EXPECT_EQ(portal->calls("ListShortcuts").size(), 1u);
    const auto bound = portal->calls("BindShortcuts");
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0]["shortcuts"], created[0]["shortcuts"]);

    order(R"({"press": "push-to-talk"})");
    order(R"({"press": "push-to-talk"})");
    order(R"({"press": "someone-else"})");
    order(R"({"release": "push-to-talk"})");
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return told.eventsNow().size() >= 3; }));
    const std::vector<KeyEvent> expected{{Kind::press, watched, false}, {Kind::press, watched, true},
                                         {Kind::release, watched, false}};
    EXPECT_EQ(told.eventsNow(), expected);

    order(R"({"rebind": "Meta+Space"})");
    EXPECT_TRUE(RecordingPortal::waitFor([&] { return listener.boundKey() == "Meta+Space"; }));
    EXPECT_TRUE(RecordingPortal::waitFor([&] {
        std::lock_guard lock(told.mutex);
        return told.changes == 2;
    }));

    order(R"({"close": true})");
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return !told.endingsNow().empty(); }));
    EXPECT_EQ(told.endingsNow(),
              (std::vector<std::pair<std::string, bool>>{{"the desktop closed the global shortcuts session", true}}));
    EXPECT_EQ(portal->calls("BindShortcuts").size(), 1u) << "a closed session is not asked for again";
}

// KDE Plasma 5.27 reads the shortcut at CreateSession only, and its BindShortcuts opens the desktop's
// settings: the key it lists there is the one bound, and nothing opens unless the user asks.
TEST_F(GlobalShortcutsPortalTest, ADesktopThatBindsAtCreateSessionIsAskedNothingMore) {
    auto portal = startPortal({"--shortcuts-at-create", "--bound", "Pause"});
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    listener.watchFor(watched);
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return listener.boundKey() == "Pause"; }));
    EXPECT_TRUE(portal->calls("ListShortcuts").empty());
    EXPECT_TRUE(portal->calls("BindShortcuts").empty());
    EXPECT_TRUE(portal->calls("OpenedSettings").empty()) << "nothing opens by itself";

    listener.askDesktop();
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return !portal->calls("OpenedSettings").empty(); }));
    EXPECT_EQ(portal->calls("OpenedSettings")[0], "Miravo");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(listener.boundKey(), "Pause") << "an answer that lists nothing leaves the key as it was";
    order(R"({"press": "push-to-talk"})");
    EXPECT_TRUE(RecordingPortal::waitFor([&] { return told.eventsNow().size() == 1; }));

    // A second start opens the session under the same token.
    listener.stop();
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return portal->calls("GlobalShortcuts.CreateSession").size() == 2; }));
    EXPECT_EQ(portal->calls("GlobalShortcuts.CreateSession")[1]["session_handle_token"], "Miravo");
    EXPECT_TRUE(told.endingsNow().empty());
}

// A desktop that has no key bound yet says so: an empty name, not an unknown one.
TEST_F(GlobalShortcutsPortalTest, NoKeyBoundYetIsAnEmptyName) {
    auto portal = startPortal({"--shortcuts-at-create"});
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return listener.boundKey().has_value(); }));
    EXPECT_EQ(listener.boundKey(), "");
}

// A refusal ends the road once, asking nothing more; a session bus without the portal ends it at once, as
// one that never had it.
TEST_F(GlobalShortcutsPortalTest, ARefusalEndsTheRoadAndNoPortalIsNotOffered) {
    {
        GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
        listener.start(told.handlers());
        ASSERT_TRUE(RecordingPortal::waitFor([&] { return !told.endingsNow().empty(); }));
        EXPECT_FALSE(listener.isAvailable());
        EXPECT_EQ(told.endingsNow(), (std::vector<std::pair<std::string, bool>>{
                                         {"no desktop portal with global shortcuts answers", false}}));
    }
    told.endings.clear();
    auto portal = startPortal({"--refuse"}, "refusing.jsonl");
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return !told.endingsNow().empty(); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(told.endingsNow(),
              (std::vector<std::pair<std::string, bool>>{{"the desktop refused the push-to-talk shortcut", true}}));
    EXPECT_EQ(portal->calls("BindShortcuts").size(), 1u);
}

// Anyone on the session bus may send the portal's signals, to everyone or to our connection alone: a press,
// a closed session, a new key. None of them is the portal's, and none is taken.
TEST_F(GlobalShortcutsPortalTest, SignalsFromAnotherClientAreNotTheDesktops) {
    auto portal = startPortal({"--bound", "Pause"});
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    listener.watchFor(watched);
    listener.start(told.handlers());
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return listener.boundKey() == "Pause"; }));
    const auto session = sessionPath(*portal);
    ASSERT_FALSE(session.empty());
    const std::string ours = portal->calls("Caller").back().get<std::string>();
    for (const auto& destination : {std::string(), ours}) {
        SCOPED_TRACE(destination.empty() ? "to everyone" : "to us alone");
        forge("org.freedesktop.portal.GlobalShortcuts.Activated", {"@o '" + session + "'", "'push-to-talk'", "@t 0", "@a{sv} {}"},
              "/org/freedesktop/portal/desktop", destination);
        forge("org.freedesktop.portal.GlobalShortcuts.ShortcutsChanged",
              {"@o '" + session + "'", "@a(sa{sv}) [('push-to-talk', {'trigger_description': <'Escape'>})]"},
              "/org/freedesktop/portal/desktop", destination);
        forge("org.freedesktop.portal.Session.Closed", {"@a{sv} {}"}, session, destination);
    }
    // The portal's own press after them arrives: they were read and dropped, not still on their way.
    order(R"({"press": "push-to-talk"})");
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return !told.eventsNow().empty(); }));
    EXPECT_EQ(told.eventsNow(), (std::vector<KeyEvent>{{Kind::press, watched, false}}));
    EXPECT_EQ(listener.boundKey(), "Pause");
    EXPECT_TRUE(told.endingsNow().empty());
}

// An answer whose arguments are not the portal's ends the road with a message that names what came.
TEST_F(GlobalShortcutsPortalTest, AMalformedAnswerIsAnErrorNotACrash) {
    for (const char* signature : {"ua{ss}", "ua{uv}", "u", "s"}) {
        SCOPED_TRACE(signature);
        told.endings.clear();
        auto portal = startPortal({"--answer-signature", signature}, std::string("calls-") + signature + ".jsonl");
        GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
        listener.start(told.handlers());
        ASSERT_TRUE(RecordingPortal::waitFor([&] { return !told.endingsNow().empty(); }));
        const auto [reason, offered] = told.endingsNow().front();
        EXPECT_TRUE(offered);
        EXPECT_EQ(reason, std::string("the desktop portal opened no global shortcuts session (the desktop portal's "
                                      "answer to CreateSession had the signature \"") +
                              signature + "\")");
    }
}

// A portal that holds every answer: stop() returns at once, and the listener told nothing after it.
TEST_F(GlobalShortcutsPortalTest, StopReturnsAtOnceWhileThePortalStalls) {
    auto portal = startPortal({"--stall", "10"});
    GlobalShortcutsKeyListener listener{platform::portal::InterfaceOffer("org.freedesktop.portal.GlobalShortcuts")};
    listener.start(told.handlers());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto before = std::chrono::steady_clock::now();
    listener.stop();
    listener.start(told.handlers());
    listener.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    // Waiting for the portal would take its 10 s, or the 5 s a call may take.
    EXPECT_LT(took, std::chrono::seconds(2)) << "stop() waited for the portal";
    std::this_thread::sleep_for(std::chrono::seconds(11));
    EXPECT_TRUE(told.endingsNow().empty());
    EXPECT_TRUE(told.eventsNow().empty());
}

}  // namespace
