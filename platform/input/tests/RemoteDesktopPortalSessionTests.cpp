#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/input/KeyListener.h"
#include "platform/input/RemoteDesktopPortal.h"
#include "platform/input/testing/RecordingPortal.h"
#include "platform/process/ChildProcess.h"

using platform::PasteKeystroke;
using platform::RemoteDesktopKeystroke;
using Json = nlohmann::json;

namespace {

using platform::testing::RecordingPortal;

class RemoteDesktopPortalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
    }
    RemoteDesktopKeystroke::TokenStore store() {
        return {[this] { return token; }, [this](const std::string& t) { token = t; }};
    }
    platform::testing::ScratchFolder folder{"remote-desktop"};
    std::optional<std::string> token;
};

using Key = std::vector<int>;

// The first paste asks for a keyboard that the desktop remembers; the token it gives is kept, and the next
// paste goes through the same session without asking again.
TEST_F(RemoteDesktopPortalTest, TheFirstPasteAsksOnceAndTheConsentIsKept) {
    RecordingPortal portal(folder.path() / "calls.jsonl", {"--token", "first"});
    ASSERT_TRUE(portal.ready());
    RemoteDesktopKeystroke road(store());
    ASSERT_TRUE(road.isAvailable());
    ASSERT_TRUE(road.send(PasteKeystroke::Chord::shiftInsert));
    ASSERT_TRUE(road.send(PasteKeystroke::Chord::controlV));

    ASSERT_EQ(portal.calls("CreateSession").size(), 1u);
    const auto selected = portal.calls("SelectDevices");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]["types"], 1) << "a keyboard only";
    EXPECT_EQ(selected[0]["persist_mode"], 2);
    EXPECT_FALSE(selected[0].contains("restore_token"));
    EXPECT_EQ(portal.calls("Start").size(), 1u);
    EXPECT_EQ(token, "first-1");
    using platform::keycode::insert, platform::keycode::leftControl, platform::keycode::leftShift, platform::keycode::v;
    const std::vector<Json> expected{Key{leftShift, 1},   Key{insert, 1}, Key{insert, 0}, Key{leftShift, 0},
                                     Key{leftControl, 1}, Key{v, 1},      Key{v, 0},      Key{leftControl, 0}};
    EXPECT_EQ(portal.calls("NotifyKeyboardKeycode"), expected);
    EXPECT_TRUE(portal.calls("NotifyKeyboardKeysym").empty()) << "keysyms go through the user's layout";
}

// A later run of the program starts with the stored token, and keeps the new one the portal gives for it.
TEST_F(RemoteDesktopPortalTest, ALaterRunRestoresTheSessionWithTheStoredToken) {
    token = "first-1";
    RecordingPortal portal(folder.path() / "calls.jsonl", {"--token", "second"});
    ASSERT_TRUE(portal.ready());
    RemoteDesktopKeystroke road(store());
    ASSERT_TRUE(road.send(PasteKeystroke::Chord::shiftInsert));
    const auto selected = portal.calls("SelectDevices");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]["restore_token"], "first-1");
    EXPECT_EQ(token, "second-1");
}

// A portal of the first version keeps no consent: nothing is asked to persist and no token is stored. A user
// who says no gets no keys sent, and is asked again at the next paste.
TEST_F(RemoteDesktopPortalTest, AnOldPortalKeepsNoConsentAndARefusalSendsNothing) {
    {
        RecordingPortal portal(folder.path() / "old.jsonl", {"--version", "1"});
        ASSERT_TRUE(portal.ready());
        RemoteDesktopKeystroke road(store());
        ASSERT_TRUE(road.send(PasteKeystroke::Chord::shiftInsert));
        const auto selected = portal.calls("SelectDevices");
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_FALSE(selected[0].contains("persist_mode"));
        EXPECT_FALSE(token);
    }
    RecordingPortal portal(folder.path() / "refusing.jsonl", {"--refuse"});
    ASSERT_TRUE(RecordingPortal::waitFor([&] { return !portal.calls("ready").empty(); }));
    RemoteDesktopKeystroke road(store());
    EXPECT_FALSE(road.send(PasteKeystroke::Chord::shiftInsert));
    EXPECT_FALSE(road.send(PasteKeystroke::Chord::shiftInsert));
    EXPECT_EQ(portal.calls("Start").size(), 2u);
    EXPECT_TRUE(portal.calls("NotifyKeyboardKeycode").empty());
    EXPECT_FALSE(token);
}

TEST_F(RemoteDesktopPortalTest, WithoutAPortalTheRoadIsNotThere) {
    RemoteDesktopKeystroke road(store());
    EXPECT_TRUE(RecordingPortal::waitFor([&] { return !road.isAvailable(); }));
    EXPECT_FALSE(road.send(PasteKeystroke::Chord::shiftInsert));
}

}  // namespace
