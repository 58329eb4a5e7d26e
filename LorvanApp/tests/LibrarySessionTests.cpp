// The meeting library of the binary as a new user meets it: stored meetings searched, renamed, deleted,
// revealed in the file manager and dragged into a folder, and asked about with a local language-model
// server as the text model; meetings recorded from its bars over the session's test microphone, a call
// of a stand-in meeting application among them; the window driven through the session's accessibility
// bus and X server.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "LorvanApp/tests/BackupSessionFixture.h"
#include "LorvanApp/tests/TrayHostFixture.h"
#include "LorvanApp/tests/fixtures/MeetingTestModels.h"
#include "LorvanCore/Prompts/SummaryPrompt.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "LorvanCore/Transcript/TranscriptExporter.h"
#include "LorvanCore/testing/TranscriptBuilder.h"
#include "audio/Files/AudioFileReader.h"
#include "platform/audio/testing/SessionAudio.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/foundation/AtomicFile.h"
#include "polish/testing/LanguageModelServer.h"

// After every other header: X11's macros (None, Status, Bool) clash with their names.
#include "LorvanApp/tests/DrivenSession.h"

namespace shell_session {
namespace {

// The meeting screen's way back: the last "Meetings" button (the sidebar's "Meetings" is a page tab).
const Node* backToMeetings(const Tree& tree) {
    const Node* last = nullptr;
    for (const auto& node : tree.nodes())
        if (node.showing && node.role == ATSPI_ROLE_PUSH_BUTTON && node.name == "Meetings") last = &node;
    return last;
}

class LibrarySession : public DrivenSession {
protected:
    void SetUp() override {
        DrivenSession::SetUp();
        if (IsSkipped()) return;
        const fs::path models = home.path() / "data" / "Miravo" / "Models";
        fs::create_directories(models);
        fs::copy_file(fs::path(STT_TEST_MODELS) / "ggml-tiny-test.bin", models / "ggml-small.bin");
        // Two meetings of this week, a few minutes ago.
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        store({"weekly", "Weekly sync", now - 10min, "Ana", "We decided to ship on Friday with a rollback."});
        store({"planning", "Planning", now - 5min, "Ben", "We decided the storage work moves to January."});
    }

    struct Meeting {
        std::string id, title;
        std::chrono::sys_seconds startedAt;
        std::string speaker, said;
    };
    void store(const Meeting& m) {
        LorvanCore::MeetingTranscript t;
        t.id = m.id;
        t.title = m.title;
        t.startedAt = m.startedAt;
        t.duration = 60;
        t.summary = "## Decisions\n- " + m.said;
        t.segments.push_back({0, 30, m.said, m.speaker, LorvanCore::AttributionSource::voiceSeparation});
        LorvanCore::TranscriptExporter::write(t, transcripts());
    }
    fs::path transcripts() const { return home.path() / "data" / "Miravo" / "Transcripts"; }
    fs::path reviews() const { return home.path() / "data" / "Miravo" / "Weekly reviews"; }

    std::vector<fs::path> reviewFiles() const {
        std::vector<fs::path> files;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(reviews(), ignored))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }

    // A text a reader reads, and finds where it is drawn: inside the row of that title or, with `inRow`
    // false, in the preview column to the right of the list.
    static Finder placedText(std::function<bool(const Node&)> is, std::string row, bool inRow) {
        return [is = std::move(is), row = std::move(row), inRow](const Tree& tree) -> const Node* {
            const Node* rowNode = button(row)(tree);
            if (!rowNode) return nullptr;
            const auto r = screenBox(*rowNode);
            return tree.find([&](const Node& n) {
                if (!n.showing || !is(n)) return false;
                const auto p = screenBox(n);
                if (p.width <= 0 || p.height <= 0) return false;
                if (!inRow) return p.x >= r.x + r.width;
                return p.centreX() > r.x && p.centreX() < r.x + r.width && p.centreY() > r.y &&
                       p.centreY() < r.y + r.height;
            });
        };
    }
    static Finder label(std::string text, std::string row, bool inRow = true, AtspiRole role = ATSPI_ROLE_LABEL) {
        return placedText([text = std::move(text), role](const Node& n) { return n.role == role && n.name == text; },
                          std::move(row), inRow);
    }

    static Finder named(std::string name) {
        return shownWhere([name = std::move(name)](const std::string& n) { return n == name; });
    }

    LorvanPolish::testing::LanguageModelServer server;
};

// Thirty stored meetings over three weeks, "Sync 01" the newest: the list, its search, a row's actions
// and a folder filled by dragging rows onto its chip, read as a screen reader holds them, keeping what
// it learned of each control.
class LibraryListSession : public LibrarySession {
protected:
    LibraryListSession() { reading = Tree::Reading::asAReaderKeepsIt; }

    void SetUp() override {
        LibrarySession::SetUp();
        if (IsSkipped()) return;
        fs::remove_all(transcripts());
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        for (int n = 1; n <= 30; ++n) {
            std::string said = "We went through the open items.";
            if (n == 1) said = "The pelican artwork is late.";
            if (n == 2) said = "Send the invoice on Monday.";
            if (n == 3) said = "The invoice for the pelican artwork is paid.";
            store({"sync-" + std::to_string(n), title(n), now - 5min - (n - 1) * 17h, "Ana", said});
        }
    }
    static std::string title(int n) { return (n < 10 ? "Sync 0" : "Sync ") + std::to_string(n); }

    // The stored files that name `text`.
    std::vector<fs::path> filesHolding(const std::string& text) const {
        std::vector<fs::path> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(transcripts(), ignored))
            if (entry.is_regular_file() && contents(entry.path()).find(text) != std::string::npos)
                found.push_back(entry.path());
        return found;
    }
    std::optional<ScreenBox> boxOf(pid_t app, const Finder& find) {
        ScreenBox box;
        if (!eventually([&] {
                Tree tree(app, reading);
                const Node* node = find(tree);
                if (node) box = screenBox(*node);
                return node && box.width > 0 && box.height > 0;
            }, 15s))
            return std::nullopt;
        return box;
    }
    // The row's menu, as the right button opens it.
    ::testing::AssertionResult menuOf(pid_t app, const std::string& row) {
        const auto box = boxOf(app, button(row));
        if (!box) return ::testing::AssertionFailure() << "no row " << row << " among:" << onScreen(app);
        command({"xdotool", "mousemove", "--sync", std::to_string(box->centreX()), std::to_string(box->centreY()),
                 "click", "3"});
        std::this_thread::sleep_for(500ms);
        return ::testing::AssertionSuccess();
    }
    // Presses on what `from` picks and moves, button held, in small steps onto what `to` picks.
    ::testing::AssertionResult drag(pid_t app, const Finder& from, const Finder& to) {
        const auto start = boxOf(app, from);
        const auto end = boxOf(app, to);
        if (!start || !end) return ::testing::AssertionFailure() << "nothing to drag or no target among:" << onScreen(app);
        const auto move = [](int x, int y) {
            command({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y)});
            std::this_thread::sleep_for(40ms);
        };
        const int x0 = start->x + start->width / 3, y0 = start->centreY();
        move(x0, y0);
        command({"xdotool", "mousedown", "1"});
        constexpr int steps = 25;
        for (int step = 1; step <= steps; ++step)
            move(x0 + (end->centreX() - x0) * step / steps, y0 + (end->centreY() - y0) * step / steps);
        // A few moves over the target, as a hand does, before letting go.
        for (int wiggle : {1, -1, 0}) move(end->centreX() + wiggle, end->centreY());
        std::this_thread::sleep_for(300ms);
        command({"xdotool", "mouseup", "1"});
        std::this_thread::sleep_for(500ms);
        return ::testing::AssertionSuccess();
    }
    // Every row a reader finds in the window (a button of the row's title) with its notes preview inside
    // it; the rows short of that, when not all are.
    ::testing::AssertionResult everyRowPlaced(pid_t app) {
        const auto inside = [](const ScreenBox& inner, const ScreenBox& outer) {
            return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
                   inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
        };
        static const std::regex rowTitle("Sync \\d\\d");
        std::string missing;
        int rows = 0;
        const bool placed = eventually([&] {
            missing.clear();
            rows = 0;
            Tree tree(app, reading);
            const Node* frame =
                tree.find([](const Node& n) { return n.role == ATSPI_ROLE_FRAME && n.name == "Miravo"; });
            if (!frame) return false;
            const auto window = screenBox(*frame);
            for (const auto& row : tree.nodes()) {
                if (!row.showing || row.role != ATSPI_ROLE_PUSH_BUTTON || !std::regex_match(row.name, rowTitle))
                    continue;
                const auto r = screenBox(row);
                // Rows the list scrolled partly out of the window are not among the rows shown.
                if (r.width > 0 && r.height > 0 && !inside(r, window)) continue;
                ++rows;
                const bool previewed = tree.find([&](const Node& n) {
                    return n.showing && n.role == ATSPI_ROLE_LABEL && n.name.starts_with("\u2022 ") &&
                           inside(screenBox(n), r);
                });
                if (!previewed)
                    missing += "\n  " + row.name + " at " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                               std::to_string(r.width) + "x" + std::to_string(r.height) + ": no notes preview in it";
            }
            return rows >= 3 && missing.empty();
        }, 15s);
        if (placed) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << rows << " rows in the window;" << missing;
    }
};

TEST_F(LibraryListSession, SearchRowActionsAndAFolderFilledByDragging) {
    finishSetup();
    variables.push_back("LC_ALL=C.UTF-8");  // a metric locale: the PDF is on A4
    ScriptPeer fileManager("file-manager");
    ASSERT_TRUE(fileManager.await("ready", 30s)) << "the file manager in miniature did not start";
    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);

    // Everything stored is counted, and the day cards list the newest first.
    ASSERT_TRUE(shows(app, named("30 conversations, each a little clearer."))) << onScreen(app);
    {
        const auto newest = boxOf(app, button(title(1)));
        const auto next = boxOf(app, button(title(2)));
        ASSERT_TRUE(newest && next) << onScreen(app);
        EXPECT_LT(newest->y, next->y);
    }
    // A reader hears each row's notes preview in its row, and the preview column beside the list, which
    // shows the newest meeting until the pointer rests on another, reads its title, day and overview.
    EXPECT_TRUE(shows(app, label("\u2022 The pelican artwork is late.", title(1)))) << onScreen(app);
    EXPECT_TRUE(shows(app, label("\u2022 Send the invoice on Monday.", title(2)))) << onScreen(app);
    EXPECT_TRUE(shows(app, label(title(1), title(1), false, ATSPI_ROLE_HEADING))) << onScreen(app);
    EXPECT_TRUE(shows(app, label("\u2022 The pelican artwork is late.", title(1), false))) << onScreen(app);
    // Five minutes old: today, or yesterday just after midnight.
    EXPECT_TRUE(shows(app, [](const Tree& tree) {
        return tree.find([](const Node& n) {
            const auto box = screenBox(n);
            return n.showing && n.role == ATSPI_ROLE_LABEL && box.width > 0 && box.height > 0 &&
                   (n.name.starts_with("Today \u2022 ") || n.name.starts_with("Yesterday \u2022 "));
        });
    })) << onScreen(app);

    // Two words said apart in one meeting, typed in the other order, leave that meeting alone.
    ASSERT_TRUE(clickOn(app, named("Search meetings, people and what was said")));
    ASSERT_TRUE(typeText(*main, "pelican invoice"));
    ASSERT_TRUE(shows(app, button(title(3)))) << onScreen(app);
    EXPECT_TRUE(eventually([&] {
        Tree tree(app, reading);
        return !button(title(1))(tree) && !button(title(2))(tree);
    }, 10s)) << onScreen(app);
    ASSERT_TRUE(keys(*main, "ctrl+a"));
    ASSERT_TRUE(keys(*main, "BackSpace"));
    ASSERT_TRUE(shows(app, button(title(1)))) << onScreen(app);

    // "Show in File Manager" asks the desktop's file manager to reveal the meeting's transcript.
    ASSERT_TRUE(menuOf(app, title(1)));
    ASSERT_TRUE(clickOn(app, named("Show in File Manager")));
    {
        const auto asked = fileManager.await("ShowItems", 15s);
        ASSERT_TRUE(asked) << "the file manager was never asked" << logFile();
        const auto transcript = filesHolding(title(1));
        std::vector<std::string> expected;
        for (const auto& file : transcript)
            if (file.extension() == ".md") expected.push_back(platform::DesktopServices::fileLink(file));
        EXPECT_EQ((*asked)["ShowItems"].get<std::vector<std::string>>(), expected);
    }

    // Renamed in place: Return rewrites its files under the new title.
    ASSERT_TRUE(menuOf(app, title(2)));
    ASSERT_TRUE(clickOn(app, named("Rename")));
    ASSERT_TRUE(shows(app, named("Meeting title"))) << onScreen(app);
    ASSERT_TRUE(typeText(*main, "Budget review"));
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(eventually([&] { return filesHolding(title(2)).empty() && !filesHolding("Budget review").empty(); },
                           10s))
        << "the files still name the old title";
    ASSERT_TRUE(shows(app, button("Budget review"))) << onScreen(app);

    // "Delete…" and the dialog's "Delete" (no bucket set up) remove its files. A reader hears the row's
    // menu as menu entries, and the dialog by its question.
    ASSERT_TRUE(menuOf(app, title(3)));
    const auto shownAs = [](AtspiRole role, std::string name) -> Finder {
        return [role, name = std::move(name)](const Tree& tree) {
            return tree.find([&](const Node& n) { return n.showing && n.role == role && n.name == name; });
        };
    };
    for (const char* entry : {"Rename", "Delete\u2026"})
        EXPECT_TRUE(shows(app, shownAs(ATSPI_ROLE_MENU_ITEM, entry))) << entry << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("Delete\u2026"))) << onScreen(app);
    EXPECT_TRUE(shows(app, shownAs(ATSPI_ROLE_DIALOG, "Delete \u201C" + title(3) + "\u201D?"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Delete"))) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return filesHolding(title(3)).empty(); }, 10s)) << "its files are still there";
    EXPECT_TRUE(shows(app, named("29 conversations, each a little clearer."))) << onScreen(app);

    // "Export › PDF…" through the save dialog, its path typed: an A4 PDF with the title and the notes.
    ASSERT_TRUE(menuOf(app, title(4)));
    ASSERT_TRUE(clickOn(app, named("Export"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("PDF\u2026"))) << onScreen(app);
    {
        const auto dialog = window(app, "Export as PDF");
        ASSERT_TRUE(dialog) << logFile();
        ASSERT_TRUE(activate(*dialog));
        const fs::path pdf = home.path() / "Exported notes.pdf";
        ASSERT_EQ(command({"xdotool", "key", "ctrl+a"}), 0);
        ASSERT_EQ(command({"xdotool", "type", "--delay", "30", pdf.string()}), 0);
        ASSERT_EQ(command({"xdotool", "key", "Return"}), 0);
        ASSERT_TRUE(eventually([&] { return fs::exists(pdf); }, 20s)) << logFile();
        ASSERT_EQ(command({"sh", "-c", "pdfinfo '" + pdf.string() + "' > '" + (home.path() / "info.txt").string() +
                                           "' && pdftotext '" + pdf.string() + "' '" +
                                           (home.path() / "text.txt").string() + "'"}),
                  0);
        EXPECT_NE(contents(home.path() / "info.txt").find("595 x 842 pts (A4)"), std::string::npos)
            << contents(home.path() / "info.txt");
        const auto text = contents(home.path() / "text.txt");
        EXPECT_NE(text.find(title(4)), std::string::npos) << text;
        EXPECT_NE(text.find("We went through the open items."), std::string::npos) << text;
    }

    // A new folder "Acme", two rows dragged onto its chip, then the chip lists those two.
    ASSERT_TRUE(clickOn(app, button("New Folder")));
    ASSERT_TRUE(clickOn(app, named("Name, e.g. a customer"))) << onScreen(app);
    ASSERT_TRUE(typeText(*main, "Acme"));
    ASSERT_TRUE(clickOn(app, button("Create"))) << onScreen(app);
    ASSERT_TRUE(shows(app, named("Acme, 0"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("All meetings, 29"))) << onScreen(app);
    ASSERT_TRUE(drag(app, button(title(1)), named("Acme, 0")));
    ASSERT_TRUE(shows(app, named("Acme, 1"), 10s)) << "the dropped row was not filed" << onScreen(app);
    ASSERT_TRUE(drag(app, button("Budget review"), named("Acme, 1")));
    ASSERT_TRUE(shows(app, named("Acme, 2"), 10s)) << onScreen(app);
    // Under "All meetings" a filed row names its folder, and a reader hears it there.
    EXPECT_TRUE(shows(app, label("Acme", title(1)))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("Acme, 2")));
    EXPECT_TRUE(shows(app, button(title(1)))) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Budget review"))) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return !button(title(4))(Tree(app, reading)); }, 10s)) << onScreen(app);
}

// Back from an opened meeting, a reader that kept what it learned while the meeting covered the list
// finds every row in the window with its notes preview where it is drawn: after a meeting opened from
// the list, and after one the Meetings section came back to, whose list was built behind it.
TEST_F(LibraryListSession, BackFromAMeetingEveryRowIsPlaced) {
    finishSetup();
    const pid_t app = launch();
    ASSERT_TRUE(openMeetings(app));
    ASSERT_TRUE(shows(app, label("\u2022 Send the invoice on Monday.", title(2)))) << onScreen(app);
    EXPECT_TRUE(everyRowPlaced(app)) << "before a meeting was opened";

    ASSERT_TRUE(clickOn(app, button(title(2))));
    ASSERT_TRUE(shows(app, button("Transcript"), 10s)) << onScreen(app);
    ASSERT_TRUE(clickOn(app, backToMeetings)) << onScreen(app);
    EXPECT_TRUE(everyRowPlaced(app)) << "back from a meeting opened from the list";

    ASSERT_TRUE(clickOn(app, button(title(3))));
    ASSERT_TRUE(shows(app, button("Transcript"), 10s)) << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Home")));
    ASSERT_TRUE(clickOn(app, button("Meetings")));
    ASSERT_TRUE(shows(app, button("Transcript"), 10s)) << "the meeting is no longer opened" << onScreen(app);
    ASSERT_TRUE(clickOn(app, backToMeetings)) << onScreen(app);
    EXPECT_TRUE(everyRowPlaced(app)) << "back from a meeting whose list was built behind it" << logFile();
}

// Tab from the search field walks every row down to the oldest meeting, each row and its "More" button
// brought into the window above the ask bar floating over the list's bottom and clear of the fade above
// the bar, where its ring is seen.
TEST_F(LibraryListSession, TabWalksEveryRowIntoSightAboveTheAskBar) {
    finishSetup();
    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(shows(app, button(title(1)))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, shown("Search meetings, people and what was said", ATSPI_ROLE_TEXT))) << onScreen(app);

    static const std::regex rowTitle("Sync \\d\\d");
    std::vector<std::string> walk;
    std::string hidden;
    for (int step = 0; step < 80 && (walk.empty() || walk.back() != title(30)); ++step) {
        ASSERT_TRUE(keys(*main, "Tab"));
        std::optional<std::pair<Node, ScreenBox>> now;
        std::optional<ScreenBox> frame, askBar;
        // The list scrolls the row in with its easing: its place is read once it rests.
        eventually([&] {
            Tree tree(app);
            const Node* f = tree.focused();
            const Node* w = tree.find([](const Node& n) { return n.role == ATSPI_ROLE_FRAME && n.name == "Miravo"; });
            const Node* ask = tree.find([](const Node& n) {
                return n.showing && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "Choose model";
            });
            if (!f || !w || !ask) return false;
            const auto box = screenBox(*f);
            const bool rested = now && now->first.name == f->name && now->second == box;
            now = std::make_pair(*f, box);
            frame = screenBox(*w);
            askBar = screenBox(*ask);
            return rested && (walk.empty() || f->name != walk.back());
        }, 5s);
        ASSERT_TRUE(now && frame && askBar) << "nothing focused after " << ::testing::PrintToString(walk);
        const auto& [node, box] = *now;
        walk.push_back(node.name);
        const bool inRow = std::regex_match(node.name, rowTitle) || node.name == "More";
        if (inRow && (box.y < frame->y || box.y + box.height > askBar->y - 60))
            hidden += "\n  " + node.name + " at y " + std::to_string(box.y) + ".." + std::to_string(box.y + box.height) +
                      ", the window from " + std::to_string(frame->y) + ", the ask bar from " +
                      std::to_string(askBar->y);
    }
    EXPECT_EQ(walk.back(), title(30)) << "Tab never reaches the oldest meeting: " << ::testing::PrintToString(walk);
    EXPECT_TRUE(hidden.empty()) << "focused out of sight:" << hidden;
}

// The window's main thread as a window manager watches it: the window is pinged with _NET_WM_PING every
// 50 ms, which Qt answers from the main thread's event loop, and the longest wait for an answer is kept.
class MainThreadWatch {
public:
    explicit MainThreadWatch(std::uint64_t window) : window_(window), thread_([this] { run(); }) {}
    ~MainThreadWatch() { stop(); }
    std::chrono::milliseconds stop() {
        if (thread_.joinable()) {
            stopping_ = true;
            thread_.join();
        }
        return longest_;
    }
    int answered() const { return answered_; }

private:
    void run() {
        Display* display = XOpenDisplay(nullptr);
        if (!display) return;
        const Window root = DefaultRootWindow(display);
        // Qt sends its answer to the root window for structure notification.
        XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        for (long stamp = 1; !stopping_; ++stamp) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = long(ping);
            event.xclient.data.l[1] = stamp;
            event.xclient.data.l[2] = long(window_);
            XSendEvent(display, window_, False, NoEventMask, &event);
            XFlush(display);
            const auto sent = std::chrono::steady_clock::now();
            bool answered = false;
            // A main thread that never answers counts as stalled for as long as it was watched.
            while (!answered && !stopping_) {
                while (XPending(display)) {
                    XNextEvent(display, &event);
                    answered = answered || (event.type == ClientMessage && event.xclient.message_type == protocols &&
                                            Atom(event.xclient.data.l[0]) == ping && event.xclient.data.l[1] == stamp);
                }
                const auto waited =
                    std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
                longest_ = std::max(longest_, waited);
                if (!answered) std::this_thread::sleep_for(2ms);
            }
            if (answered) ++answered_;
            std::this_thread::sleep_for(50ms);
        }
        XCloseDisplay(display);
    }

    std::uint64_t window_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> answered_{0};
    std::chrono::milliseconds longest_{0};
    std::thread thread_;
};

// Five thousand meetings of about 8 KB of said text each, half with notes, as the application wrote
// them: the first open of Meetings after launch and the first search keep the window answering while
// the folder is read and searched.
TEST_F(LibrarySession, FiveThousandMeetingsOpenAndAreSearchedWithoutHoldingTheWindow) {
    fs::remove_all(transcripts());
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    constexpr int meetings = 5000;
    constexpr int ownWords = 4321;
    const auto meeting = [&](int n) { return LorvanCore::testing::weeklySync(n, now, n == ownWords); };
    // The files TranscriptExporter::write makes, with the record's encoding done once: the meetings'
    // records differ only in the fields set here (the one with words of its own is encoded whole), and
    // two of every 250, with notes and without, are held to the exporter's own bytes. The sanitizer
    // build took half a minute of CPU to encode the same sixty segments five thousand times.
    nlohmann::json shape;
    LorvanCore::to_json(shape, meeting(0));
    fs::create_directories(transcripts());
    std::atomic<int> unlike{0};
    {
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w)
            writers.emplace_back([&, w] {
                nlohmann::json j = shape;
                const auto dates = LorvanCore::TranscriptExporter::markdownDateFormat();
                for (int n = w; n < meetings; n += 8) {
                    const auto t = meeting(n);
                    std::string record;
                    if (n == ownWords) {
                        record = LorvanCore::TranscriptExporter::record(t);
                    } else {
                        j["id"] = *t.id;
                        j["title"] = t.title;
                        j["startedAt"] = LorvanCore::transcriptDateText(t.startedAt);
                        if (t.summary) j["summary"] = *t.summary;
                        else j.erase("summary");
                        record = j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
                        if (n % 250 < 2 && record != LorvanCore::TranscriptExporter::record(t)) ++unlike;
                    }
                    const auto markdownFile =
                        transcripts() / ("meeting-" + LorvanCore::TranscriptExporter::fileKey(t) + ".md");
                    platform::writeFileAtomically(fs::path(markdownFile).replace_extension("json"), record);
                    platform::writeFileAtomically(markdownFile, LorvanCore::TranscriptExporter::markdown(t, dates));
                }
            });
        for (auto& writer : writers) writer.join();
    }
    ASSERT_EQ(unlike.load(), 0) << "a record differs from the exporter's";
    finishSetup();
    const pid_t app = launch();
    const auto main = window(app, "Miravo");
    ASSERT_TRUE(main) << logFile();
    MainThreadWatch watch(main->window);
    ASSERT_TRUE(openMeetings(app));
    // The sanitizer build reads the folder many times slower than a user's build does.
    ASSERT_TRUE(shows(app, named(std::to_string(meetings) + " conversations, each a little clearer."), 600s))
        << "the main thread stopped answering for up to " << watch.stop().count() << " ms" << onScreen(app);
    ASSERT_TRUE(shows(app, button("Weekly sync 0"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("Search meetings, people and what was said")));
    ASSERT_TRUE(typeText(*main, "pelican"));
    ASSERT_TRUE(shows(app, button("Weekly sync 4321"), 60s)) << onScreen(app);
    EXPECT_TRUE(eventually([&] { return !button("Weekly sync 0")(Tree(app, reading)); }, 10s)) << onScreen(app);
    const auto longest = watch.stop();
    ASSERT_GT(watch.answered(), 10) << "the window never answered a ping";
    // Well above a frame of the sanitizer build on a machine loaded far past its cores (3.5 s seen there),
    // below the read of the folder and the build of the search index on the main thread, which took 3 s
    // in the release build alone and several times that under the sanitizers.
    EXPECT_LT(longest, 5000ms) << "the main thread stopped answering for " << longest.count() << " ms"
                               << logFile();
    RecordProperty("longestStallMs", int(longest.count()));
}

// With a file chooser portal on the session's bus, a row's export asks it for the file and the check box:
// the answer arrives after the menu has closed, and the file is written as it says.
TEST_F(LibraryListSession, AnExportAsksTheDesktopPortal) {
    finishSetup();
    ScriptPeer portal("file-chooser-portal");
    ASSERT_TRUE(portal.await("ready", 30s)) << "the file chooser portal did not start";
    const fs::path chosen = home.path() / "Portal notes";  // typed without its extension
    nlohmann::json answer = nlohmann::json::parse(R"({"response": 0, "choices": [["check", "false"]]})");
    answer["uris"] = nlohmann::json::array({platform::DesktopServices::fileLink(chosen)});
    portal.send(answer.dump());
    ASSERT_TRUE(portal.await("set", 10s));
    const pid_t app = launch();
    ASSERT_TRUE(openMeetings(app));

    ASSERT_TRUE(menuOf(app, title(1)));
    ASSERT_TRUE(clickOn(app, named("Export"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("Markdown\u2026"))) << onScreen(app);
    const auto asked = portal.await("SaveFile", 15s);
    ASSERT_TRUE(asked) << "the portal was not asked" << logFile();
    const auto& call = (*asked)["SaveFile"];
    EXPECT_EQ(call["title"], "Export as Markdown");
    EXPECT_EQ(call["options"]["current_name"], title(1) + ".md");
    EXPECT_EQ(call["options"]["choices"], nlohmann::json::parse(R"([["check", "Include the transcript", [], "true"]])"));
    EXPECT_TRUE(call["parent_window"].get<std::string>().starts_with("x11:")) << call.dump();
    ASSERT_TRUE(eventually([&] { return fs::exists(fs::path(chosen) += ".md"); }, 20s)) << logFile();
    const auto written = contents(fs::path(chosen) += ".md");
    EXPECT_NE(written.find(title(1)), std::string::npos) << written;
    EXPECT_EQ(written.find("## Transcript"), std::string::npos) << written;

    // The unticked box is remembered for the next export, which the user cancels.
    portal.send(R"({"response": 1})");
    ASSERT_TRUE(portal.await("set", 10s));
    ASSERT_TRUE(menuOf(app, title(2)));
    ASSERT_TRUE(clickOn(app, named("Export"))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, named("PDF\u2026"))) << onScreen(app);
    const auto again = portal.await("SaveFile", 15s);
    ASSERT_TRUE(again) << "the portal was not asked again";
    EXPECT_EQ((*again)["SaveFile"]["options"]["choices"][0][3], "false");
    EXPECT_TRUE(shows(app, button(title(2)))) << onScreen(app);
}

TEST_F(LibrarySession, AQuestionAcrossTheMeetingsAndTheWeekInReview) {
    server.answer("We decided to ship on Friday, see [Weekly sync](miravo://note?id=weekly).");
    finishSetup();
    {
        platform::UserDefaults defaults(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
        defaults.set("cloudEndpoint", server.openAIURL());
        defaults.set("cloudModel", std::string("tiny-model"));
        defaults.synchronize();
    }
    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "Weekly sync"; })))
        << onScreen(app);

    // The question typed into the ask bar and sent with Return opens the chat with the answer.
    ASSERT_TRUE(clickOn(app, shown("Ask anything across your meetings", ATSPI_ROLE_TEXT)));
    ASSERT_TRUE(typeText(*main, "What was decided?"));
    ASSERT_TRUE(keys(*main, "Return"));
    ASSERT_TRUE(shows(app, button("All meetings"), 10s)) << onScreen(app);
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) { return n.find("ship on Friday") != std::string::npos; }),
                      30s))
        << onScreen(app);
    std::optional<std::string> question;
    for (const auto& request : server.requests())
        if (auto prompt = LorvanPolish::testing::LanguageModelServer::prompt(request.body);
            prompt && prompt->find("What was decided?") != std::string::npos)
            question = prompt;
    ASSERT_TRUE(question) << "the question never reached the text model";
    EXPECT_NE(question->find("the storage work moves to January."), std::string::npos) << "both meetings were read";
    // The cited meeting as a card (a paragraph citing one meeting is its card), the other meeting it drew
    // on under "From".
    EXPECT_TRUE(shows(app, heading("From"), 5s)) << onScreen(app);
    EXPECT_TRUE(shows(app, button("Planning"), 5s)) << onScreen(app);

    // The card opens the meeting on its screen; back in the library, "All meetings" leaves the chat.
    ASSERT_TRUE(clickOn(app, button("We decided to ship on Friday, see Weekly sync.")));
    ASSERT_TRUE(shows(app, button("Transcript"), 10s)) << onScreen(app);
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) { return n == "We decided to ship on Friday with a rollback."; })))
        << "the cited meeting is the one shown" << onScreen(app);
    ASSERT_TRUE(clickOn(app, backToMeetings));
    if (shows(app, button("All meetings"), 3s)) {
        ASSERT_TRUE(clickOn(app, button("All meetings")));
    }
    ASSERT_TRUE(shows(app, button("Week in review"))) << onScreen(app);
    // The preview column shows the overview of the meeting under the pointer (the newest one before).
    EXPECT_TRUE(shows(app, heading("Planning"))) << onScreen(app);
    {
        ScreenBox box;
        ASSERT_TRUE(eventually([&] {
            Tree tree(app);
            const Node* row = button("Weekly sync")(tree);
            if (row) box = screenBox(*row);
            return row && box.width > 0;
        }));
        command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()), std::to_string(box.centreY())});
    }
    EXPECT_TRUE(shows(app, heading("Weekly sync"))) << onScreen(app);

    // The week in review is written into "Weekly reviews" and says from how many meetings.
    ASSERT_TRUE(clickOn(app, button("Week in review")));
    ASSERT_TRUE(clickOn(app, button("Write the review")));
    ASSERT_TRUE(shows(app,
                      shownWhere([](const std::string& n) {
                          return n.starts_with("Written ") && n.ends_with(" from 2 meetings.");
                      }),
                      30s))
        << onScreen(app);
    ASSERT_EQ(reviewFiles().size(), 1u);
    const fs::path review = reviewFiles()[0];
    EXPECT_NE(contents(review).find("ship on Friday"), std::string::npos) << contents(review);
    const auto asked = server.requestCount();

    // A meeting of the week renamed on its screen: the review offers to be written again.
    server.answer("We decided to ship on Friday; the storage work waits for January.");
    ASSERT_TRUE(clickOn(app, backToMeetings));
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n.starts_with("Planning"); })))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, shown("Meeting title", ATSPI_ROLE_TEXT))) << onScreen(app);
    ASSERT_TRUE(keys(*main, "ctrl+a"));
    ASSERT_TRUE(typeText(*main, "Planning, second round"));
    ASSERT_TRUE(keys(*main, "Return"));
    EXPECT_TRUE(eventually([&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(transcripts(), ignored))
            if (contents(entry.path()).find("Planning, second round") != std::string::npos) return true;
        return false;
    }, 10s)) << "the new title is stored";
    ASSERT_TRUE(clickOn(app, backToMeetings));
    ASSERT_TRUE(clickOn(app, button("Week in review")));
    ASSERT_TRUE(shows(app, shownWhere([](const std::string& n) {
                          return n == "The week's meetings changed since this was written.";
                      }),
                      15s))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Update")));
    EXPECT_TRUE(eventually([&] { return contents(review).find("waits for January") != std::string::npos; }))
        << contents(review);
    EXPECT_GT(server.requestCount(), asked);
}

// The bucket copies of a backed-up profile from the library, once the launch pass let the recordings
// go: a meeting plays from copies fetched into the playback cache, and a meeting deleted here and in
// the bucket leaves an empty folder there and no ledger record.
using BackupLibrarySession = BackupSessionOf<DrivenSession>;

TEST_F(BackupLibrarySession, APrunedRecordingPlaysFromTheBucketAndADeletedMeetingLeavesIt) {
    ASSERT_NO_FATAL_FAILURE(setUpBackup());
    pid_t app = 0;
    ASSERT_TRUE(launchUntilBackedUp(app));
    ASSERT_TRUE(openMeetings(app));

    // Play on a meeting whose WAVs are gone fetches both tracks into the playback cache.
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n.starts_with("Meeting 0"); })))
        << onScreen(app);
    ASSERT_TRUE(clickOn(app, button("Play"))) << onScreen(app);
    const fs::path cache = home.path() / "cache" / "Miravo" / "Storage" / "Playback" / ids[0];
    for (const auto& [track, length] : seconds) {
        const fs::path copy = cache / (track + ".m4a");
        ASSERT_TRUE(eventually([&] { return fs::exists(copy); }, 60s)) << copy << logFile();
        EXPECT_NEAR(decodedSeconds(copy), length, 0.2) << track;
    }
    // Playing, or, on a loaded machine, already played through its three seconds.
    EXPECT_TRUE(eventually([&] {
        Tree tree(app);
        return button("Pause")(tree) || shownWhere([](const std::string& n) { return n == "0:03 / 0:03"; })(tree);
    }, 15s)) << onScreen(app) << logFile();
    EXPECT_EQ(logFile().find("playback: could not fetch"), std::string::npos) << logFile();
    EXPECT_FALSE(fs::exists(wav(ids[0], "local")));

    // The row's menu, then the dialog's "Delete here and in the bucket".
    ASSERT_TRUE(clickOn(app, backToMeetings)) << onScreen(app);
    {
        ScreenBox box;
        ASSERT_TRUE(eventually([&] {
            Tree tree(app);
            const Node* row = shownWhere([](const std::string& n) { return n.starts_with("Meeting 2"); })(tree);
            if (row) box = screenBox(*row);
            return row && box.width > 0;
        })) << onScreen(app);
        command({"xdotool", "mousemove", "--sync", std::to_string(box.centreX()), std::to_string(box.centreY())});
    }
    // Only the row under the pointer offers its "More".
    ASSERT_TRUE(clickOn(app, [](const Tree& tree) {
        return tree.find([](const Node& n) {
            return n.showing && n.enabled && n.role == ATSPI_ROLE_PUSH_BUTTON && n.name == "More";
        });
    })) << onScreen(app);
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n == "Delete\u2026"; }))) << onScreen(app);
    ASSERT_TRUE(clickOn(app, shownWhere([](const std::string& n) { return n == "Delete here and in the bucket"; })))
        << onScreen(app);
    const auto bucketClient = client();
    const std::string folder = "Team notes/meetings/" + ids[2] + "/";
    EXPECT_TRUE(eventually([&] { return bucketClient.list(folder).empty() && !ledger().meetings.contains(ids[2]); }, 30s))
        << logFile() << ::testing::PrintToString(bucketClient.list(folder));
    for (const auto& kept : {ids[0], ids[1]}) {
        EXPECT_EQ(bucketClient.list("Team notes/meetings/" + kept + "/").size(), 5u) << kept;
        EXPECT_TRUE(ledger().meetings.contains(kept)) << kept;
    }
}

// Meetings recorded from the library's bars over the session's test microphone with the tiny Whisper
// model (which hears "hello," in any speech), their notes asked of the local language-model server,
// which holds the notes' answer until the test lets it go. Grabs of each state are left in
// build/<preset>/session-grabs/library-*.png.
class LibraryRecordingSession : public LibrarySession {
protected:
    static constexpr const char* notes = "## Decisions\n- The third quarter's numbers come first.";
    // The title the text model gives the meeting once its notes are written.
    static constexpr const char* titled = "Quarter Numbers";

    void SetUp() override {
        LibrarySession::SetUp();
        if (IsSkipped()) return;
        source = sessiontest::env("MIRAVO_TEST_SOURCE");
        if (!source) GTEST_SKIP() << "needs scripts/test-session";
        if (command({"sh", "-c", "command -v espeak-ng >/dev/null && command -v pw-record >/dev/null"}) != 0)
            GTEST_SKIP() << "needs espeak-ng and pw-record";
        // This program's folders are the application's, so the models land where it looks for them.
        for (const auto& variable : variables) {
            if (!variable.starts_with("XDG_") || variable.starts_with("XDG_RUNTIME_DIR")) continue;
            const auto equals = variable.find('=');
            ::setenv(variable.substr(0, equals).c_str(), variable.substr(equals + 1).c_str(), 1);
        }
        meetingtest::installModels();
        finishSetup();
        {
            platform::UserDefaults store(platform::UserDefaults::standardDomain, home.path() / "config" / "Miravo");
            LorvanCore::AppSettings settings(store, false);
            meetingtest::useMeetingSettings(settings, source);
            settings.setSummaryBackend(LorvanCore::SummaryBackend::endpoint);
            store.set("cloudEndpoint", server.openAIURL());
            store.set("cloudModel", std::string("tiny-model"));
            store.synchronize();
        }
        // Only the notes wait; the live record, the speakers and the title are answered.
        server.answerWith([hold = hold](const std::string& prompt) -> std::string {
            if (prompt.starts_with("Give this meeting") || prompt.starts_with("Gib dieser Besprechung"))
                return titled;
            if (!prompt.starts_with(LorvanCore::SummaryPrompt::notes().substr(0, 60))) return "ok";
            std::unique_lock lock(hold->mutex);
            hold->asked = true;
            hold->changed.notify_all();
            hold->changed.wait_for(lock, 5min, [&] { return hold->released; });
            return notes;
        });
        fs::create_directories(grabs);
    }
    void TearDown() override {
        releaseNotes();
        LibrarySession::TearDown();
    }

    struct Hold {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false, released = false;
    };
    bool notesAsked(std::chrono::seconds limit) {
        std::unique_lock lock(hold->mutex);
        return hold->changed.wait_for(lock, limit, [&] { return hold->asked; });
    }
    void releaseNotes() {
        {
            std::lock_guard lock(hold->mutex);
            hold->released = true;
        }
        hold->changed.notify_all();
    }

    // Short sentences with pauses between them, as people speak in a room.
    // Long enough to summarise (at least 20 s and 30 words, by the rule the recorded screen shows): the
    // tiny model hears a word or two in each of the many short sentences.
    fs::path speech() {
        const auto wav = home.path() / "speech.wav";
        std::string ssml = "<speak>";
        for (int i = 0; i < 36; ++i) ssml += "The numbers come first. <break time=\"1200ms\"/> ";
        ssml += "</speak>";
        EXPECT_EQ(command({"espeak-ng", "-m", "-v", "en-us", "-s", "160", "-w", wav.string(), ssml}), 0);
        return wav;
    }
    void keep(const platform::DesktopWindow& w, const std::string& name) {
        std::this_thread::sleep_for(300ms);  // the frame after the change reaches the X server
        grab(w.window, grabs / ("library-" + name + ".png"));
    }
    // The live pill's running time in seconds, as the header shows it; nothing while it shows none.
    static std::optional<int> runningTime(pid_t app) {
        static const std::regex time(R"((\d+):(\d\d))");
        Tree tree(app);
        for (const auto& node : tree.nodes()) {
            std::smatch parts;
            if (node.showing && std::regex_match(node.name, parts, time))
                return std::stoi(parts[1]) * 60 + std::stoi(parts[2]);
        }
        return std::nullopt;
    }
    std::optional<fs::path> recordingFolder() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(home.path() / "data" / "Miravo" / "Recordings", ignored))
            if (entry.is_directory()) return entry.path();
        return std::nullopt;
    }
    static Finder startingWith(std::string prefix) {
        return shownWhere([prefix = std::move(prefix)](const std::string& n) { return n.starts_with(prefix); });
    }

    const fs::path grabs = fs::path(MIRAVO_BINARY_DIR) / "session-grabs";
    const char* source = nullptr;
    std::shared_ptr<Hold> hold = std::make_shared<Hold>();
};

TEST_F(LibraryRecordingSession, RecordMeetingRunsTheClockAndTheStoppedMeetingComesBackWhileItsNotesAreWritten) {
    const auto voiceFile = speech();
    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);

    // "Record meeting" records the room: the window goes to the live page, and someone speaks.
    ASSERT_TRUE(clickOn(app, button("Record meeting")));
    ASSERT_TRUE(shows(app, startingWith("In the room \u00B7 "), 60s)) << "no recording of the room" << logFile();
    auto voice = sessiontest::playIntoSource(voiceFile, source, "miravo-library-voice-" + std::to_string(::getpid()));
    ASSERT_TRUE(voice);
    const auto played = std::chrono::steady_clock::now();

    // Back in Meetings, the header's pill shows the running time, and it runs on.
    ASSERT_TRUE(clickOn(app, button("Meetings")));
    ASSERT_TRUE(shows(app, button("Show the meeting in progress"))) << onScreen(app);
    std::optional<int> first;
    ASSERT_TRUE(eventually([&] { return (first = runningTime(app)).has_value(); }, 10s)) << onScreen(app);
    EXPECT_FALSE(Tree(app).shown("Record meeting")) << "the record button stays during the recording";
    EXPECT_TRUE(eventually([&] { return runningTime(app).value_or(0) > *first; }, 10s)) << onScreen(app);
    keep(*main, "recording");

    // The pill leads to the live page, where the recording is stopped once the room was heard to the end.
    ASSERT_TRUE(clickOn(app, button("Show the meeting in progress")));
    ASSERT_TRUE(shows(app, button("Copy the transcript so far"), 120s)) << "nothing heard" << logFile();
    const auto spoken = LorvanAudio::AudioFileReader::trackDuration(voiceFile);
    ASSERT_TRUE(spoken);
    std::this_thread::sleep_until(played + std::chrono::milliseconds(std::int64_t(*spoken * 1000)) + 3s);
    ASSERT_TRUE(clickOn(app, button("Stop and transcribe")));
    voice.reset();

    // The window comes back to Meetings, where the library opened the finished meeting.
    ASSERT_TRUE(shows(app, button("Transcript"), 180s)) << onScreen(app) << logFile();
    {
        Tree tree(app);
        const Node* meetings = tree.tab("Meetings");
        ASSERT_TRUE(meetings);
        EXPECT_TRUE(meetings->selected);
    }
    EXPECT_TRUE(eventually([&] {
        Tree tree(app);
        const Node* field = shown("Meeting title", ATSPI_ROLE_TEXT)(tree);
        return field && textOf(*field) == "New note";
    }, 10s)) << "another meeting opened";
    ASSERT_TRUE(notesAsked(120s)) << "the notes were never asked for" << logFile();
    EXPECT_TRUE(shows(app, startingWith("Writing your notes\u2026"))) << onScreen(app);
    keep(*main, "opened");

    // Back in the list, its row reads "Writing your notes…" while the notes are being written.
    ASSERT_TRUE(clickOn(app, backToMeetings)) << onScreen(app);
    ASSERT_TRUE(shows(app, button("New note"))) << onScreen(app);
    // The header's working line says it too: the row's own is the one inside the row.
    const auto inRow = [&](const Tree& tree) -> const Node* {
        const Node* row = button("New note")(tree);
        if (!row) return nullptr;
        const auto r = screenBox(*row);
        return tree.find([&](const Node& n) {
            const auto p = screenBox(n);
            return n.showing && n.name == "Writing your notes\u2026" && p.centreY() > r.y && p.centreY() < r.y + r.height;
        });
    };
    ASSERT_TRUE(shows(app, inRow)) << onScreen(app);
    keep(*main, "writing-notes");

    // Until the notes are written: then they are stored with the meeting, and the row names no step.
    releaseNotes();
    EXPECT_TRUE(eventually([&] {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(transcripts(), ignored))
            if (entry.path().extension() == ".md" &&
                contents(entry.path()).find("The third quarter's numbers come first.") != std::string::npos)
                return true;
        return false;
    }, 60s)) << "the notes were not stored" << logFile();
    EXPECT_TRUE(eventually([&] { return !Tree(app).shown("Writing your notes\u2026"); }, 10s)) << onScreen(app);
    // Long enough for notes, the meeting is given the text model's title with them.
    EXPECT_TRUE(shows(app, button(titled))) << onScreen(app);
    // A reader hears the written notes in the row and finds them where they are drawn, and the preview
    // column beside the list reads the meeting there.
    const auto notesLine = [](const Node& n) {
        return n.role == ATSPI_ROLE_LABEL && n.name.find("The third quarter's numbers come first.") != std::string::npos;
    };
    EXPECT_TRUE(shows(app, placedText(notesLine, titled, true))) << onScreen(app);
    EXPECT_TRUE(shows(app, label(titled, titled, false, ATSPI_ROLE_HEADING))) << onScreen(app);
    EXPECT_TRUE(shows(app, placedText(notesLine, titled, false))) << onScreen(app);
    keep(*main, "notes-written");
}

// The call-detection tests' stand-in meeting application, run as "zoom": a titled call window with its
// _NET_WM_PID whose child, pw-record, holds the session's test microphone.
TEST_F(LibraryRecordingSession, ACallHoldingTheMicrophoneIsOfferedAndRecorded) {
    fs::copy_file(MEET_APP_FIXTURE, home.path() / "zoom");
    fs::permissions(home.path() / "zoom", fs::perms::owner_exec, fs::perm_options::add);
    const std::string title = "Zoom Meeting " + std::to_string(::getpid());
    sessiontest::Child zoom({(home.path() / "zoom").string(), source, (home.path() / "mic.wav").string(), title});
    ASSERT_GT(zoom.pid(), 0);
    ASSERT_TRUE(eventually([&] { return windowOf(zoom.pid()).has_value(); })) << "the stand-in shows no window";
    ::kill(zoom.pid(), SIGUSR2);  // its call takes the microphone

    const pid_t app = launch();
    const auto main = openMeetings(app);
    ASSERT_TRUE(main);

    // The bar names the call and what is captured, and offers "Record call".
    ASSERT_TRUE(shows(app, button("Record call"), 30s)) << onScreen(app) << logFile();
    EXPECT_TRUE(shows(app, shownWhere([&](const std::string& n) { return n == title; }))) << onScreen(app);
    // The application by its process's name, the service by the platform's.
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) {
                          return n == "Captures all audio from zoom, including other audible tabs.";
                      })))
        << onScreen(app);
    EXPECT_TRUE(shows(app, shownWhere([](const std::string& n) {
                          return n == "Zoom \u00B7 in a call, nobody speaking";
                      })))
        << onScreen(app);
    keep(*main, "call-offered");

    // "Record call" records that call: the live page says so, and its track is being written.
    ASSERT_TRUE(activate(*main));
    ASSERT_TRUE(clickOn(app, button("Record call")));
    ASSERT_TRUE(shows(app, startingWith("Call \u00B7 "), 60s)) << onScreen(app) << logFile();
    std::optional<fs::path> folder;
    ASSERT_TRUE(eventually([&] { return (folder = recordingFolder()).has_value(); }));
    EXPECT_TRUE(eventually([&] { return fs::exists(*folder / "remote.wav") && fs::exists(*folder / "local.wav"); }))
        << "the call's track is not recorded";
    ASSERT_TRUE(clickOn(app, button("Meetings")));
    ASSERT_TRUE(shows(app, button("Show the meeting in progress"))) << onScreen(app);
    EXPECT_FALSE(Tree(app).shown("Record call")) << "the call is offered while it records";
    keep(*main, "call-recording");
    ::kill(zoom.pid(), SIGUSR1);
}

}  // namespace
}  // namespace shell_session
