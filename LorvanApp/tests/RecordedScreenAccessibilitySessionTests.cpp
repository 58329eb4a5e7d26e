// A stored meeting's screen in a real window on the test session's X server, read as a screen reader
// reads it: through the session's accessibility bus (from a thread of its own, while the
// window's thread answers the bus), and walked with Tab typed by xdotool. Each control a reader meets
// has its name and role, and each that the keyboard reaches looks focused where it is (its place in the
// window changes when the focus arrives). The walk's frames are left in
// build/<preset>/session-grabs/recorded-focus-*.png.
#include <gtest/gtest.h>

#include "LorvanApp/App/QmlModules.h"
#include "LorvanApp/tests/QtSessionApp.h"

#include <QImage>
#include <QQuickItem>
#include <QQuickView>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "LorvanApp/tests/RecordedScreenFixture.h"
#include "LorvanCore/Reading/MeetingProgress.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/AccessibleTree.h"

namespace recorded_accessibility {
namespace {

using namespace LorvanApp;
using namespace std::chrono_literals;
using LorvanApp::testing::processUntil;
using LorvanApp::testing::qtUsable;
using LorvanApp::testing::showPage;
using LorvanApp::testing::xdotool;
using shell_session::Node;
using shell_session::Tree;
namespace fs = std::filesystem;

// What the tests keep of a node once the bus is left.
struct Seen {
    std::string name;
    std::string description;
    AtspiRole role = ATSPI_ROLE_INVALID;
    bool showing = false;
    bool selected = false;
    shell_session::ScreenBox box;
};

std::once_flag readerJoined;

// Runs `job` on a reader's thread while this thread's event loop answers the bus for the window.
template <class Job>
auto onBus(Job job) {
    // Joined here, while this thread's loop is not running: the reader's connection would be watched
    // from the default main context, which the Qt event loop iterates, and the window's events were then
    // handled inside the library on this thread while the reader thread read through it. A context
    // nobody iterates leaves the reader's own calls to handle them.
    std::call_once(readerJoined, [] {
        shell_session::joinAccessibilityBus();
        atspi_set_main_context(g_main_context_new());
    });
    auto future = std::async(std::launch::async, job);
    processUntil([&] { return future.wait_for(0s) == std::future_status::ready; }, 30s);
    return future.get();
}

class RecordedScreenAccessibility : public ::testing::Test, public fixture::RecordedScreen {
protected:
    static void SetUpTestSuite() {
        // Qt's bridge joins the accessibility bus only when a reader runs, or when told to.
        ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        LorvanApp::testing::startSessionApp("LorvanAppRecordedAccessibilitySessionTests");
    }
    void SetUp() override {
        if (!std::getenv("MIRAVO_TEST_SESSION")) GTEST_SKIP() << "needs scripts/test-session";
        if (!qtUsable) GTEST_SKIP() << "Qt under ThreadSanitizer";
        if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
        onBus([] { return true; });  // the reader joins the bus
        storeMeeting(std::nullopt);
        ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("transcript")));
    }
    // The stored meeting again, where Ana's last paragraph continues her run (its time and play button
    // are in the side column, shown on hover or focus), with notes when given.
    void storeMeeting(const std::optional<std::string>& notes) {
        using LorvanCore::testing::spokenSegment;
        for (const auto& entry : fs::directory_iterator(store.directory())) fs::remove(entry.path());
        LorvanCore::TranscriptExporter::write(LorvanCore::testing::TranscriptBuilder()
                                                  .id("m1")
                                                  .title("Standup")
                                                  .duration(60)
                                                  .said(spokenSegment(0, 5, "Ana", "We agreed on the budget today."))
                                                  .said(spokenSegment(6, 12, "Bo", "Fine by me, let's go."))
                                                  .said(spokenSegment(13, 20, "Ana", "Then we ship on Thursday."))
                                                  .said(spokenSegment(40, 45, "Ana", "The notes go out on Friday."))
                                                  .summary(notes),
                                              store.directory());
        store.reload();
    }
    void open(const QString& tab) {
        view.reset();
        RecordedMeetingViewModel::Services services;
        services.putOnClipboard = [this](const QString& text) { copied = text; };
        screen = make(services, tab, false);
        ASSERT_NO_FATAL_FAILURE(
            showPage(view, QStringLiteral("Views/Recorded/RecordedMeetingPage.qml"), {{"screen", QVariant::fromValue(screen.get())}}));
    }
    // The shown items of that object name.
    std::vector<QQuickItem*> items(const QString& name) const {
        std::vector<QQuickItem*> found;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->objectName() == name && item->isVisible()) found.push_back(item);
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(view->rootObject());
        return found;
    }
    // Whether the reader's box of `node` holds the middle of `item` as the window draws it.
    static bool holds(const shell_session::ScreenBox& box, QQuickItem* item) {
        const QPoint centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        return box.width > 0 && box.height > 0 && centre.x() >= box.x && centre.x() < box.x + box.width &&
               centre.y() >= box.y && centre.y() < box.y + box.height;
    }
    // Where `item`'s focus shows in the window: the item and a ring just outside it, cut to the part
    // of its height from `from` to `to` (fractions), so a neighbour's ring can be left out.
    QRect focusArea(QQuickItem* item, double from = 0, double to = 1) const {
        const double top = from == 0 ? -3 : item->height() * from;
        const double bottom = to == 1 ? item->height() + 3 : item->height() * to;
        return item->mapRectToScene(QRectF(-3, top, item->width() + 6, bottom - top))
            .toAlignedRect()
            .intersected(QRect(QPoint(0, 0), view->size()));
    }
    // Whether the picture changed inside `area` between the two grabs: where the focus arrived or left,
    // its ring, wash or caret did.
    static bool changedIn(const QImage& before, const QImage& after, QRect area) {
        area = area.intersected(before.rect()).intersected(after.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (before.pixel(x, y) != after.pixel(x, y)) return true;
        return false;
    }
    void TearDown() override {
        view.reset();
        screen.reset();
    }

    // This process's nodes on the bus now.
    static std::vector<Seen> nodes() {
        return onBus([] {
            std::vector<Seen> seen;
            Tree tree(::getpid());
            for (const Node& node : tree.nodes())
                seen.push_back({node.name, node.description, node.role, node.showing, node.selected,
                                shell_session::screenBox(node)});
            return seen;
        });
    }
    // The innermost focused node, or none.
    static std::optional<Seen> focused() {
        return onBus([]() -> std::optional<Seen> {
            Tree tree(::getpid());
            const Node* node = tree.focused();
            if (!node) return std::nullopt;
            return Seen{node->name, node->description, node->role, node->showing, node->selected,
                        shell_session::screenBox(*node)};
        });
    }
    // Presses the shown node of that name and role, as a reader's activate command does.
    static bool press(const std::string& name, AtspiRole role) {
        return onBus([&] {
            Tree tree(::getpid());
            const Node* node =
                tree.find([&](const Node& n) { return n.showing && n.name == name && n.role == role; });
            return node && shell_session::press(*node);
        });
    }
    static const Seen* shown(const std::vector<Seen>& seen, const std::string& name) {
        for (const auto& node : seen)
            if (node.showing && node.name == name) return &node;
        return nullptr;
    }
    static std::string rolesOf(const std::vector<Seen>& seen, const std::string& name) {
        std::string roles;
        for (const auto& node : seen)
            if (node.name == name)
                roles += shell_session::text(atspi_role_get_name(node.role)) + (node.showing ? " " : " (hidden) ");
        return roles.empty() ? "nothing" : roles;
    }

    std::unique_ptr<RecordedMeetingViewModel> screen;
    std::unique_ptr<QQuickView> view;
    QString copied;  // what the screen put on the clipboard last
};

struct Control {
    const char* name;
    AtspiRole role;
};

TEST_F(RecordedScreenAccessibility, AReaderFindsEveryControlByNameAndRoleReadsItsTextsAndPressesPlay) {
    const Control header[] = {{"Meetings", ATSPI_ROLE_PUSH_BUTTON},
                              {"Meeting title", ATSPI_ROLE_TEXT},
                              {"Summary", ATSPI_ROLE_PAGE_TAB},
                              {"Transcript", ATSPI_ROLE_PAGE_TAB},
                              {"Play", ATSPI_ROLE_PUSH_BUTTON},
                              {"Summary and transcript side by side", ATSPI_ROLE_PUSH_BUTTON},
                              {"Copy the transcript", ATSPI_ROLE_PUSH_BUTTON}};
    std::vector<Seen> seen;
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), "Meeting title") != nullptr; }, 20s))
        << "the window never reached the accessibility bus";
    for (const auto& control : header) {
        const Seen* node = shown(seen, control.name);
        EXPECT_TRUE(node && node->role == control.role) << control.name << " is shown as " << rolesOf(seen, control.name);
    }
    const Seen* transcript = shown(seen, "Transcript");
    ASSERT_NE(transcript, nullptr);
    EXPECT_TRUE(transcript->selected);
    EXPECT_FALSE(shown(seen, "Summary")->selected);
    // The paragraphs are read as their text.
    EXPECT_NE(shown(seen, "Then we ship on Thursday."), nullptr) << rolesOf(seen, "Then we ship on Thursday.");
    // A paragraph's play button, in its header or in the side column of a paragraph that continues a
    // run, shows only under the pointer or with the focus, yet a reader finds each one where it is, so
    // a magnifier following the focus has a place to go.
    std::vector<QQuickItem*> playButtons = items(QStringLiteral("playFromHere"));
    ASSERT_EQ(playButtons.size(), 3u);
    const std::vector<QQuickItem*> sideButtons = items(QStringLiteral("playParagraph"));
    ASSERT_EQ(sideButtons.size(), 1u);
    playButtons.insert(playButtons.end(), sideButtons.begin(), sideButtons.end());
    for (QQuickItem* button : playButtons) {
        const bool found = std::any_of(seen.begin(), seen.end(), [&](const Seen& node) {
            return node.showing && node.name == "Play from here" && node.role == ATSPI_ROLE_PUSH_BUTTON &&
                   holds(node.box, button);
        });
        const QPoint at = button->mapToGlobal(QPointF(0, 0)).toPoint();
        EXPECT_TRUE(found) << "no reader finds the play button at " << at.x() << "," << at.y();
    }

    // A reader's press plays; the player bar's controls come with their names.
    ASSERT_TRUE(press("Play", ATSPI_ROLE_PUSH_BUTTON));
    ASSERT_TRUE(processUntil([&] { return screen->playing(); }));
    const Control player[] = {{"Back 15 seconds", ATSPI_ROLE_PUSH_BUTTON},
                              {"Forward 15 seconds", ATSPI_ROLE_PUSH_BUTTON},
                              {"Position in the meeting", ATSPI_ROLE_SLIDER},
                              {"Playback speed", ATSPI_ROLE_PUSH_BUTTON},
                              {"Skip silence", ATSPI_ROLE_CHECK_BOX},
                              {"Stop and hide the player", ATSPI_ROLE_PUSH_BUTTON}};
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), "Position in the meeting") != nullptr; }, 10s));
    for (const auto& control : player) {
        const Seen* node = shown(seen, control.name);
        EXPECT_TRUE(node && node->role == control.role) << control.name << " is shown as " << rolesOf(seen, control.name);
    }
    EXPECT_NE(shown(seen, "Pause"), nullptr) << rolesOf(seen, "Pause");
    // The speaker lanes are one element where they are drawn, telling the position; their lanes and marks
    // are not read one by one.
    const auto lanesChildren = onBus([] {
        Tree tree(::getpid());
        const Node* node = tree.find([](const Node& n) { return n.showing && n.name == "Position in the meeting"; });
        return node ? childCount(*node) : -1;
    });
    EXPECT_EQ(lanesChildren, 0);
    const Seen* lanes = shown(seen, "Position in the meeting");
    ASSERT_NE(lanes, nullptr);
    EXPECT_EQ(lanes->description, screen->positionText().toStdString());
    ASSERT_EQ(items(QStringLiteral("speakerLanes")).size(), 1u);
    EXPECT_TRUE(holds(lanes->box, items(QStringLiteral("speakerLanes")).front()))
        << "a reader finds the lanes at " << lanes->box.x << "," << lanes->box.y << " " << lanes->box.width << "x"
        << lanes->box.height;
    const Seen* speed = shown(seen, "Playback speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->description, screen->speedText().toStdString()) << "the speed is told with its button";

    // The date and length under the title are read as text, the tip's detail as their description.
    const std::string subtitle = screen->subtitle().toStdString();
    const Seen* date = shown(seen, subtitle);
    ASSERT_NE(date, nullptr) << subtitle << " is shown as " << rolesOf(seen, subtitle);
    EXPECT_EQ(date->role, ATSPI_ROLE_LABEL);
    EXPECT_EQ(date->description, screen->subtitleTip().toStdString());

    // The summary's empty state is a heading and its explanation; the notes being written, the progress
    // card reads the step and the counter.
    ASSERT_TRUE(press("Summary", ATSPI_ROLE_PAGE_TAB));
    const QVariantMap empty = screen->summary();
    const std::string title = empty["emptyTitle"].toString().toStdString();
    const std::string explanation = empty["emptyText"].toString().toStdString();
    ASSERT_FALSE(title.empty());
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), title) != nullptr; }, 10s)) << rolesOf(seen, title);
    EXPECT_EQ(shown(seen, title)->role, ATSPI_ROLE_HEADING) << rolesOf(seen, title);
    const Seen* text = shown(seen, explanation);
    EXPECT_TRUE(text && text->role == ATSPI_ROLE_LABEL) << explanation << " is shown as " << rolesOf(seen, explanation);
    screen->setProcessing(LorvanCore::MeetingProgress(LorvanCore::MeetingProgress::Step::notes,
                                                      LorvanCore::MeetingProgress::rewriting()));
    const QVariantMap writing = screen->summary();
    ASSERT_TRUE(writing["writing"].toBool());
    const std::string progress =
        writing["progressText"].toString().toStdString() + ", " + writing["progressCounter"].toString().toStdString();
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), progress) != nullptr; }, 10s))
        << progress << " is shown as " << rolesOf(seen, progress);
    EXPECT_EQ(shown(seen, progress)->role, ATSPI_ROLE_LABEL);
}

TEST_F(RecordedScreenAccessibility, TabReachesEveryControlAndEachLooksFocused) {
    screen->player().play(0);
    screen->player().pause();  // the player bar stays, still
    ASSERT_TRUE(processUntil([&] { return shown(nodes(), "Position in the meeting") != nullptr; }, 20s));
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";
    fs::create_directories(grabs);
    // Of the tab bar's tabs Tab reaches the one shown (the arrows choose the other).
    const std::vector<std::string> controls{"Meetings", "Meeting title", "Transcript", "Play",
                                            "Summary and transcript side by side", "Copy the transcript",
                                            "Back 15 seconds", "Forward 15 seconds", "Position in the meeting",
                                            "Playback speed", "Skip silence", "Stop and hide the player",
                                            // Each paragraph, for its menu.
                                            "We agreed on the budget today.", "Fine by me, let's go.",
                                            "Then we ship on Thursday.", "The notes go out on Friday."};
    std::vector<std::string> reached;
    std::optional<shell_session::ScreenBox> speedBox;
    const auto walked = [&](const std::string& control) {
        return std::find(reached.begin(), reached.end(), control) != reached.end();
    };
    QImage before = view->grabWindow();
    for (int step = 0; step < 60 && !std::all_of(controls.begin(), controls.end(), walked); ++step) {
        xdotool("key Tab");
        std::optional<Seen> now;
        processUntil([&] {
            now = focused();
            return now && (reached.empty() || now->name != reached.back());
        }, 3s);
        ASSERT_TRUE(now) << "nothing has the focus after " << ::testing::PrintToString(reached);
        processUntil([] { return false; }, 300ms);  // the focus ring is drawn and faded in
        const QImage after = view->grabWindow();
        after.save(QString::fromStdString((grabs / ("recorded-focus-" + std::to_string(step) + ".png")).string()));
        reached.push_back(now->name);
        // Where the focus went the picture changed: a ring, a wash or a caret.
        QQuickItem* item = view->activeFocusItem();
        ASSERT_NE(item, nullptr) << now->name;
        // A reader, and a magnifier following the focus, find the control where it is drawn.
        const QPoint centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        const auto& box = now->box;
        EXPECT_TRUE(holds(box, item)) << "a reader finds \"" << now->name << "\" at " << box.x << "," << box.y << " "
                                      << box.width << "x" << box.height << ", drawn around " << centre.x() << ","
                                      << centre.y();
        // The speed button is as wide as its label's minimum at least.
        if (now->name == "Playback speed") {
            speedBox = box;
            EXPECT_GE(item->width(), 38);
        }
        const QRect area = focusArea(item);
        EXPECT_TRUE(changedIn(before, after, area))
            << "no visible focus on \"" << now->name << "\" at step " << step << " in " << area.x() << "," << area.y()
            << " " << area.width() << "x" << area.height();
        before = after;
    }
    for (const auto& control : controls)
        EXPECT_TRUE(walked(control)) << control << " is not reached; the walk: " << ::testing::PrintToString(reached);
    ASSERT_TRUE(speedBox);
    EXPECT_GE(speedBox->width, 38) << "a reader finds the speed button " << speedBox->width << "x" << speedBox->height;
    EXPECT_GE(speedBox->height, 24) << "a reader finds the speed button " << speedBox->width << "x" << speedBox->height;
    // Each paragraph's play button on the way, the side column's too.
    EXPECT_EQ(std::count(reached.begin(), reached.end(), "Play from here"), 4) << ::testing::PrintToString(reached);
}

// A paragraph reached with Tab opens its menu with the menu key or Shift+F10, at the paragraph, with
// its first entry looking focused, where the arrow keys and Return choose an entry; the focus comes back
// to the paragraph.
TEST_F(RecordedScreenAccessibility, AParagraphsMenuOpensFromTheKeyboardAtTheParagraph) {
    ASSERT_TRUE(processUntil([&] { return shown(nodes(), "Meeting title") != nullptr; }, 20s))
        << "the window never reached the accessibility bus";
    const std::string said = "Then we ship on Thursday.";
    std::optional<Seen> now;
    std::vector<std::string> walk;
    for (int step = 0; step < 40 && !(now && now->name == said); ++step) {
        xdotool("key Tab");
        processUntil([&] { return (now = focused()) && (walk.empty() || now->name != walk.back()); }, 3s);
        walk.push_back(now ? now->name : "");
    }
    ASSERT_TRUE(now && now->name == said) << "Tab never reaches the paragraph: " << ::testing::PrintToString(walk);
    EXPECT_EQ(now->role, ATSPI_ROLE_PARAGRAPH) << shell_session::text(atspi_role_get_name(now->role));
    const Seen paragraph = *now;
    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";
    fs::create_directories(grabs);

    struct Opening {
        const char* keys;
        const char* grab;
        const char* entry;  // chosen from the second entry, after `back`
        const char* back;
    };
    for (const Opening& opening : {Opening{"Menu", "recorded-paragraph-menu.png", "Copy paragraph", "key Up"},
                                   Opening{"shift+F10", "recorded-paragraph-menu-f10.png", "Play from here", ""}}) {
        SCOPED_TRACE(opening.keys);
        xdotool(std::string("key ") + opening.keys);
        ASSERT_TRUE(processUntil([&] { return (now = focused()) && now->name == "Copy paragraph"; }, 10s))
            << "no menu with its first entry focused";
        processUntil([] { return false; }, 300ms);  // the menu and the ring are drawn
        const QImage opened = view->grabWindow();
        opened.save(QString::fromStdString((grabs / opening.grab).string()));
        QQuickItem* first = view->activeFocusItem();
        ASSERT_NE(first, nullptr);
        // The menu's corner at the paragraph's words, below them or, without room, above.
        const auto& e = now->box;
        const auto& p = paragraph.box;
        const bool below = e.y >= p.y + p.height - 4 && e.y <= p.y + p.height + 30;
        const bool above = e.y + e.height <= p.y + 4 && e.y + e.height >= p.y - 30;
        EXPECT_TRUE((below || above) && e.x >= p.x && e.x <= p.x + 40)
            << "the menu's entry at " << e.x << "," << e.y << " " << e.width << "x" << e.height << ", the paragraph at "
            << p.x << "," << p.y << " " << p.width << "x" << p.height;

        // The first entry looked focused: with the focus moved on, its upper half (out of reach of the
        // second entry's ring) changed, and the second entry's lower half did.
        xdotool("key Down");
        ASSERT_TRUE(processUntil([&] { return (now = focused()) && now->name == "Play from here"; }, 10s))
            << "Down does not reach \"Play from here\"";
        processUntil([] { return false; }, 300ms);
        const QImage moved = view->grabWindow();
        QQuickItem* second = view->activeFocusItem();
        ASSERT_NE(second, nullptr);
        ASSERT_NE(second, first);
        const QRect firstArea = focusArea(first, 0, 0.5);
        EXPECT_TRUE(changedIn(opened, moved, firstArea))
            << "no visible focus on the menu's first entry in " << firstArea.x() << "," << firstArea.y() << " "
            << firstArea.width() << "x" << firstArea.height();
        EXPECT_TRUE(changedIn(opened, moved, focusArea(second, 0.5, 1))) << "no visible focus on its second entry";

        if (*opening.back) xdotool(opening.back);
        ASSERT_TRUE(processUntil([&] { return (now = focused()) && now->name == opening.entry; }, 10s)) << opening.entry;
        xdotool("key Return");
        EXPECT_TRUE(processUntil([&] { return (now = focused()) && now->name == said; }, 10s))
            << "the focus went to " << (now ? now->name : std::string("nothing")) << " after the menu";
    }
    EXPECT_EQ(copied.toStdString(), said);
    ASSERT_TRUE(processUntil([&] { return screen->playing(); }, 10s));
    EXPECT_NEAR(screen->player().time(), 13, 0.5);  // a moment before the paragraph's first word
    screen->player().pause();
}

// The texts that tell the meeting without being controls are read as labels and headings, and the
// paragraph menu's "Play from here" is found where it is drawn when the keyboard reaches it.
TEST_F(RecordedScreenAccessibility, TheMeetingsFiguresAndNotesAreReadAndTheMenusPlayFromHereIsWhereItIsDrawn) {
    std::vector<Seen> seen;
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), "Meeting title") != nullptr; }, 20s))
        << "the window never reached the accessibility bus";
    const QVariantList shares = screen->talkShares();
    ASSERT_EQ(shares.size(), 2);
    const QVariantMap ana = shares[0].toMap();
    const std::string labels[] = {
        // How long the transcript is, above it.
        screen->transcriptLine().toStdString(),
        // Who spoke how much.
        (ana["name"].toString() + ", " + ana["minutes"].toString() + ", " + ana["tip"].toString()).toStdString(),
        // The time of the paragraph that continues Ana's run, in its side column.
        "0:40"};
    for (const auto& label : labels) {
        const Seen* node = shown(seen, label);
        EXPECT_TRUE(node && node->role == ATSPI_ROLE_LABEL) << label << " is shown as " << rolesOf(seen, label);
    }

    // The menu of the continuing paragraph, opened where the pointer is: the arrow key reaches "Play from
    // here", a reader finds it under the pointer's menu, and Return plays from the paragraph.
    const std::vector<QQuickItem*> paragraphs = items(QStringLiteral("paragraphText"));
    ASSERT_EQ(paragraphs.size(), 4u);
    QQuickItem* last = paragraphs.back();
    const QPoint middle = last->mapToGlobal(QPointF(last->width() / 2, last->height() / 2)).toPoint();
    xdotool("mousemove --sync " + std::to_string(middle.x()) + " " + std::to_string(middle.y()) + " click 3");
    std::optional<Seen> now;
    ASSERT_TRUE(processUntil([&] { return (now = focused()) && now->name == "Copy paragraph"; }, 10s))
        << "the menu's first entry has no focus";
    xdotool("key Down");
    ASSERT_TRUE(processUntil([&] { return (now = focused()) && now->name == "Play from here"; }, 10s))
        << "Down does not reach \"Play from here\"";
    QQuickItem* entry = view->activeFocusItem();
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(now->showing);
    EXPECT_TRUE(holds(now->box, entry)) << "a reader finds \"Play from here\" at " << now->box.x << "," << now->box.y
                                        << " " << now->box.width << "x" << now->box.height;
    xdotool("key Return");
    ASSERT_TRUE(processUntil([&] { return screen->playing(); }, 10s));
    EXPECT_NEAR(screen->player().time(), 40, 0.5);  // a moment before the paragraph's first word
    screen->player().pause();

    // Notes: their reading time, and each section's title as a heading.
    storeMeeting("## Decisions\n- We ship on Thursday.\n\n## Next steps\n- Ana sends the notes on Friday.\n");
    ASSERT_NO_FATAL_FAILURE(open(QStringLiteral("summary")));
    const std::string readingTime = screen->summary()["readingTime"].toString().toStdString();
    ASSERT_FALSE(readingTime.empty());
    ASSERT_TRUE(processUntil([&] { return shown(seen = nodes(), readingTime) != nullptr; }, 20s))
        << readingTime << " is shown as " << rolesOf(seen, readingTime);
    EXPECT_EQ(shown(seen, readingTime)->role, ATSPI_ROLE_LABEL);
    for (const char* heading : {"Decisions", "Next steps"}) {
        const Seen* node = shown(seen, heading);
        EXPECT_TRUE(node && node->role == ATSPI_ROLE_HEADING) << heading << " is shown as " << rolesOf(seen, heading);
    }
}

}  // namespace
}  // namespace recorded_accessibility
