#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "platform/clipboard/FocusWindowRoad.h"
#include "platform/clipboard/WaylandSelection.h"
#include "platform/clipboard/testing/WaylandClipboardTools.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/testing/SwaySession.h"

using namespace std::chrono_literals;
using platform::FocuslessClipboard;
using platform::WaylandSelection;
using Restored = FocuslessClipboard::Restored;
using Clock = std::chrono::steady_clock;

namespace {

std::string noise(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The selection in sway, headless, with wl-copy, wl-paste and a program of several types as the user's others.
class WaylandSelectionSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        sway = std::make_unique<platform::testing::SwaySession>("us");
        ASSERT_TRUE(sway->ready()) << sway->failure();
        tools = std::make_unique<platform::testing::WaylandClipboardTools>(sway->waylandDisplay());
        selection = std::make_unique<WaylandSelection>(sway->waylandDisplay());
    }

    platform::testing::ScratchFolder scratch{"wayland-selection"};
    std::unique_ptr<platform::testing::SwaySession> sway;
    std::unique_ptr<platform::testing::WaylandClipboardTools> tools;
    std::unique_ptr<WaylandSelection> selection;
    std::vector<std::shared_ptr<platform::ChildProcess>> owners;
};

// Whatever the user had, every type of it comes back once the text is taken back, in the clipboard and in the
// primary selection each: what a program pastes afterwards is what it would have pasted before the dictation.
TEST_F(WaylandSelectionSessionTest, EveryTypeOfTheUsersClipboardAndPrimaryComesBack) {
    using Types = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Types clipboard;
        Types primary;
        // Through wl-copy (one type), or through a program that offers them all.
        bool wlCopy;
    };
    const auto image = noise(std::size_t(4) << 20);
    const auto large = noise(std::size_t(70) << 20);
    const Case cases[] = {
        {"nothing", {}, {}, false},
        {"a text", {{"text/plain;charset=utf-8", "user password 123"}}, {}, true},
        {"a text and its HTML",
         {{"text/plain;charset=utf-8", "Grüße aus Köln"}, {"text/html", "<b>Grüße</b> aus Köln"}}, {}, false},
        {"an image of 4 MiB", {{"image/png", image}}, {}, true},
        {"an image of 70 MiB and its caption", {{"image/png", large}, {"text/plain", "a caption"}}, {}, false},
        {"files",
         {{"text/uri-list", "file:///home/user/report.pdf\r\n"},
          {"x-special/gnome-copied-files", "copy\nfile:///home/user/report.pdf"}},
         {},
         false},
        {"a selected text in the primary selection", {{"text/plain;charset=utf-8", "on the clipboard"}},
         {{"text/plain;charset=utf-8", "selected with the mouse"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [types, primary] : {std::pair{&c.clipboard, false}, std::pair{&c.primary, true}}) {
            if (types->empty()) continue;
            if (c.wlCopy) {
                const auto& [type, bytes] = *types->begin();
                const auto file = scratch.path() / "copied";
                std::ofstream(file, std::ios::binary) << bytes;
                owners.push_back(tools->copy("", primary, type, file));
            } else {
                owners.push_back(tools->offer(*types, scratch.path(), primary));
            }
        }
        const auto placed = selection->set("the dictation", 5s);
        ASSERT_NE(placed.generation, 0u);
        EXPECT_TRUE(placed.saved);
        EXPECT_TRUE(placed.skipped.empty());
        EXPECT_EQ(tools->paste(), "the dictation");
        EXPECT_EQ(tools->paste("", true), "the dictation");
        const auto restored = selection->restore(placed.generation, 5s);
        EXPECT_EQ(restored.clipboard, Restored::putBack);
        EXPECT_EQ(restored.primary, Restored::putBack);
        for (const auto& [types, primary] : {std::pair{&c.clipboard, false}, std::pair{&c.primary, true}}) {
            SCOPED_TRACE(primary ? "primary" : "clipboard");
            if (types->empty()) {
                EXPECT_EQ(tools->paste("", primary), std::nullopt) << "an empty selection was not left empty";
                continue;
            }
            for (const auto& [type, bytes] : *types) {
                const auto pasted = tools->paste(type, primary);
                std::string offered;
                for (const auto& t : tools->types(primary)) offered += t + " ";
                ASSERT_TRUE(pasted) << type << " is not there; offered: " << offered;
                EXPECT_EQ(pasted->size(), bytes.size()) << type;
                EXPECT_TRUE(*pasted == bytes) << type << " came back changed";
            }
        }
    }
}

// Texts of ours one after another, as back-to-back dictations set them: each restore but the last finds a later
// text there and leaves it, and the last puts back what the user had before the first, whichever order the
// first restore and the second text come in.
TEST_F(WaylandSelectionSessionTest, BackToBackTextsPutBackWhatTheUserHadBeforeTheFirst) {
    owners.push_back(tools->copy("user password 123"));
    const auto a = selection->set("DICTATION-A", 5s);
    std::this_thread::sleep_for(50ms);
    const auto b = selection->set("DICTATION-B", 5s);
    ASSERT_NE(a.generation, 0u);
    ASSERT_NE(b.generation, 0u);
    EXPECT_EQ(selection->restore(a.generation, 5s).clipboard, Restored::superseded);
    EXPECT_EQ(tools->paste(), "DICTATION-B") << "the first restore took the second text away";
    EXPECT_TRUE(selection->holds(b.generation));
    EXPECT_FALSE(selection->holds(a.generation));
    EXPECT_EQ(selection->restore(b.generation, 5s).clipboard, Restored::putBack);
    EXPECT_EQ(tools->paste(), "user password 123");

    // The first restore before the second text: the second keeps what was put back.
    const auto c = selection->set("DICTATION-C", 5s);
    EXPECT_EQ(selection->restore(c.generation, 5s).clipboard, Restored::putBack);
    const auto d = selection->set("DICTATION-D", 5s);
    EXPECT_EQ(selection->restore(d.generation, 5s).clipboard, Restored::putBack);
    EXPECT_EQ(tools->paste(), "user password 123");
    EXPECT_EQ(tools->paste("", true), std::nullopt);
}

// The window that takes the focus (mutter's road, tried here in sway) is told as focused only while it is: once it
// is gone the compositor's leave names no surface, and a later window of ours, which may be given the gone one's
// address, must wait for a focus of its own before it sets anything.
TEST_F(WaylandSelectionSessionTest, AGoneFocusWindowLeavesNoFocusBehind) {
    struct Nothing final : platform::SelectionRoad::Listener {
        void requested(std::uint64_t, const std::string&, int fd) override { ::close(fd); }
        void cancelled(std::uint64_t) override {}
    } nothing;
    auto connection = platform::WaylandConnection::open(sway->waylandDisplay(), Clock::now() + 5s);
    ASSERT_TRUE(connection);
    auto road = platform::makeFocusWindowRoad(*connection, nothing);
    ASSERT_TRUE(road);
    for (int moment = 1; moment <= 2; ++moment) {
        SCOPED_TRACE("moment " + std::to_string(moment));
        bool focused = false;
        EXPECT_TRUE(road->access(Clock::now() + 5s, [&] { focused = connection->keyboard().focus != nullptr; }));
        EXPECT_TRUE(focused);
        EXPECT_EQ(connection->keyboard().focus, nullptr) << "the gone window is still told as having the focus";
    }
}

// A copy the user makes right after the paste (and a new selection with the mouse) is theirs: the restore
// leaves each alone.
TEST_F(WaylandSelectionSessionTest, ACopyMadeRightAfterThePasteIsNeverOverwritten) {
    owners.push_back(tools->copy("before"));
    const auto placed = selection->set("the dictation", 5s);
    owners.push_back(tools->copy("copied right after"));
    owners.push_back(tools->copy("selected right after", true));
    const auto restored = selection->restore(placed.generation, 5s);
    EXPECT_EQ(restored.clipboard, Restored::changed);
    EXPECT_EQ(restored.primary, Restored::changed);
    EXPECT_EQ(tools->paste(), "copied right after");
    EXPECT_EQ(tools->paste("", true), "selected right after");
}

// The user's program answers its text but hangs on its image: the paste waits for the image only so long, the
// image is left out and said so, and the text comes back.
TEST_F(WaylandSelectionSessionTest, ATypeItsProgramDoesNotWriteIsLeftOutAndTheOthersKept) {
    owners.push_back(
        tools->offer({{"text/plain", "a caption"}, {"image/png", noise(1000)}}, scratch.path(), false, {"image/png"}));
    const auto start = Clock::now();
    const auto placed = selection->set("the dictation", 5s);
    EXPECT_LT(secondsSince(start), 3.0) << "the paste waited on the hung type past its bound";
    ASSERT_NE(placed.generation, 0u);
    EXPECT_TRUE(placed.saved);
    EXPECT_EQ(placed.skipped, std::vector<std::string>{"image/png"});
    EXPECT_EQ(selection->restore(placed.generation, 5s).clipboard, Restored::putBack);
    EXPECT_EQ(tools->paste("text/plain"), "a caption");
    EXPECT_EQ(tools->paste("image/png"), std::nullopt);
}

// The program holding the user's clipboard has stopped answering altogether: the paste waits for it only its
// answer bound, and what it held is then not known, so the text is left where the paste put it.
TEST_F(WaylandSelectionSessionTest, AStoppedOwnerOfTheClipboardDelaysThePasteByItsBoundOnly) {
    auto owner = tools->copy("held by a program that stopped");
    owners.push_back(owner);
    ASSERT_TRUE(owner->sendSignal(SIGSTOP));
    const auto start = Clock::now();
    const auto placed = selection->set("the dictation", 5s);
    const auto waited = secondsSince(start);
    owner->sendSignal(SIGCONT);
    EXPECT_LT(waited, 2.0) << "the paste waited for the stopped program past its bound";
    ASSERT_NE(placed.generation, 0u);
    EXPECT_FALSE(placed.saved);
    EXPECT_EQ(selection->restore(placed.generation, 5s).clipboard, Restored::unknown);
    EXPECT_EQ(tools->paste(), "the dictation");
}

// What we serve after a restore goes to each reader as it reads: one that stops after ten bytes
// (`wl-paste | head -c 10`) or stops reading at all costs its pipe, and the process that serves them lives on and
// gives the next reader all of it, while the stalled one still holds its pipe.
TEST_F(WaylandSelectionSessionTest, AReaderThatStopsEarlyOrStallsCostsItsPipeOnly) {
    const auto image = noise(std::size_t(4) << 20);
    const auto file = scratch.path() / "image";
    std::ofstream(file, std::ios::binary) << image;
    owners.push_back(tools->copy("", false, "image/png", file));
    const auto placed = selection->set("a dictation", 5s);
    ASSERT_EQ(selection->restore(placed.generation, 5s).clipboard, Restored::putBack);
    owners.clear();
    const std::string paste = "WAYLAND_DISPLAY=" + tools->quoted(sway->waylandDisplay()) +
                              " timeout 20 wl-paste --type image/png";
    for (int reader = 0; reader < 3; ++reader)
        EXPECT_EQ(std::system((paste + " 2>/dev/null | head -c 10 >/dev/null").c_str()), 0);
    auto stalled = platform::ChildProcess::launch("/bin/sh", {"-c", paste + " 2>/dev/null | sleep 15"}, [](int) {});
    std::this_thread::sleep_for(500ms);
    const auto start = Clock::now();
    const auto whole = tools->paste("image/png");
    EXPECT_LT(secondsSince(start), 5.0) << "the stalled reader held up the next";
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), image.size());
    EXPECT_TRUE(stalled->isRunning()) << "the stalled reader was not there while the next one read";
}

// A compositor that stops answering without closing its socket (stopped here; a stuck one looks the same):
// setting and restoring return within their bound, and the selection quits at once; also when it was stopped
// before the first call of a start.
TEST_F(WaylandSelectionSessionTest, ACompositorThatStopsAnsweringCostsEachCallItsBound) {
    const auto placed = selection->set("before it stopped", 5s);
    ASSERT_NE(placed.generation, 0u);
    ASSERT_TRUE(sway->stop());
    auto start = Clock::now();
    EXPECT_EQ(selection->set("the dictation", 1s).generation, 0u);
    EXPECT_LT(secondsSince(start), 2.0);
    start = Clock::now();
    EXPECT_EQ(selection->restore(placed.generation, 1s).clipboard, Restored::failed);
    EXPECT_LT(secondsSince(start), 2.0);
    start = Clock::now();
    selection.reset();
    EXPECT_LT(secondsSince(start), 1.0) << "quitting waited for the compositor";

    start = Clock::now();
    auto fresh = std::make_unique<WaylandSelection>(sway->waylandDisplay());
    EXPECT_EQ(fresh->set("the first dictation of a start", 1s).generation, 0u);
    EXPECT_LT(secondsSince(start), 2.0) << "the first call waited for the compositor past its bound";
    start = Clock::now();
    fresh.reset();
    EXPECT_LT(secondsSince(start), 1.0) << "quitting waited for the compositor";
}

}  // namespace
