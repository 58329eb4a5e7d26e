#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <fstream>

#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Dictation/HUDRule.h"
#include "LorvanApp/ViewModels/Library/WindowRouter.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Main-thread posts run at once: the tests are the main thread.
const auto paneInline = [](std::function<void()> job) { job(); };

TEST(CopyFeedback, CopiedShowsUntilOnePointSixSecondsAfterTheLastCopy) {
    platform::VirtualClock clock;
    QStringList clipboard;
    CopyFeedback feedback([&](const QString& t) { clipboard.append(t); }, clock.timers(), paneInline);
    QSignalSpy changed(&feedback, &CopyFeedback::copiedChanged);

    feedback.copy("a", "hello");
    EXPECT_TRUE(feedback.isCopied("a"));
    clock.advance(1000ms);
    feedback.copy("a", "hello");
    clock.advance(1000ms);
    EXPECT_TRUE(feedback.isCopied("a"));  // 2 s after the first copy, 1 s after the second
    clock.advance(600ms);
    EXPECT_FALSE(feedback.isCopied("a"));
    EXPECT_EQ(clipboard, (QStringList{"hello", "hello"}));
    EXPECT_EQ(changed.count(), 2);

    // A row that leaves the screen drops its reset and its state.
    feedback.copy("b", "x");
    feedback.rowGone("b");
    EXPECT_FALSE(feedback.isCopied("b"));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(HUDRule, ErrorHidesAfterThreeSecondsOnlyIfStillAnError) {
    platform::VirtualClock clock;
    std::vector<std::string> calls;
    DictationPhase current = DictationPhase::idle;
    HUDRule rule(
        {[&] { calls.push_back("show"); }, [&] { calls.push_back("hide"); }, [&] { calls.push_back("reposition"); }},
        [&] { return current; }, clock.timers(), paneInline);
    auto change = [&](DictationPhase s) {
        current = s;
        rule.stateChanged(s);
    };

    change(DictationPhase::error);
    clock.advance(1s);
    change(DictationPhase::error);  // another error within the 3 s: the first deadline still hides
    clock.advance(2s);
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "reposition", "show", "reposition", "hide"}));

    calls.clear();
    change(DictationPhase::error);
    change(DictationPhase::recording);  // a new dictation keeps the panel
    clock.advance(5s);
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "reposition", "show", "reposition"}));

    calls.clear();
    change(DictationPhase::notice);
    change(DictationPhase::idle);
    EXPECT_EQ(calls, (std::vector<std::string>{"show", "reposition", "hide"}));
}

class AppIconLookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root / "applications/sub");
        fs::create_directories(root / "icons/hicolor/48x48/apps");
        fs::create_directories(root / "pixmaps");
    }
    void write(const fs::path& path, const std::string& text) { std::ofstream(root / path) << text; }
    platform::testing::ScratchFolder scratch{"icons"};
    const fs::path root = scratch.path();
};

TEST_F(AppIconLookupTest, FindsTheLauncherEntryThenTheThemeAndCachesAbsence) {
    write("applications/sub/org.example.Writer.desktop",
          "[Desktop Entry]\nName=Writer\nName[de]=Schreiber\nStartupWMClass=writer-bin\nIcon=writer\n"
          "[Desktop Action New]\nIcon=other\n");
    write("applications/term.desktop",
          "[Desktop Entry]\nName=Terminal\nIcon=" + (root / "pixmaps/t.png").string() + "\n");
    write("icons/hicolor/48x48/apps/writer.png", "png");
    write("pixmaps/t.png", "png");
    write("pixmaps/firefox.svg", "svg");
    AppIconLookup icons({root});

    const std::pair<const char*, std::optional<fs::path>> rows[] = {
        {"Writer", root / "icons/hicolor/48x48/apps/writer.png"},
        {"WRITER-BIN", root / "icons/hicolor/48x48/apps/writer.png"},
        {"org.example.writer", root / "icons/hicolor/48x48/apps/writer.png"},
        {"Terminal", root / "pixmaps/t.png"},
        {"Firefox", root / "pixmaps/firefox.svg"},  // no launcher entry: the theme's icon of that name
        {"Nowhere", std::nullopt},
    };
    for (const auto& [name, icon] : rows) EXPECT_EQ(icons.icon(name), icon) << name;
    EXPECT_EQ(icons.lookups(), 6);

    // Installed after the first lookup: the cached absence stays, and nothing is looked up again.
    write("pixmaps/nowhere.png", "png");
    EXPECT_EQ(icons.icon("Nowhere"), std::nullopt);
    EXPECT_EQ(icons.icon("Writer"), root / "icons/hicolor/48x48/apps/writer.png");
    EXPECT_EQ(icons.lookups(), 6);
}

TEST_F(AppIconLookupTest, HistoryRowsCopyAndDeleteByIdentifier) {
    platform::VirtualClock clock;
    QString clipboard;
    CopyFeedback feedback([&](const QString& t) { clipboard = t; }, clock.timers(), paneInline);
    AppIconLookup icons({root});
    std::vector<platform::UUID> removed;
    using S = platform::DateFormat::Style;
    DictationHistoryModel history(feedback, icons,
                                  {platform::DateFormat(S::none, S::shortStyle, "en_US", "UTC"),
                                   platform::DateFormat(S::full, S::shortStyle, "en_US", "UTC")},
                                  [&](const platform::UUID& id) { removed.push_back(id); });
    LorvanCore::DictationRecord a, b;
    a.id = platform::UUID::random();
    a.date = std::chrono::sys_days{std::chrono::year{2024} / 4 / 5} + 14h + 5min;
    a.text = "one two three";
    a.language = "de";
    a.targetApp = "Nowhere";
    b = a;
    b.id = platform::UUID::random();
    b.text = "other";
    b.language.reset();
    b.targetApp.reset();
    history.setRecords({a, b});

    const auto row = history.data(history.index(0), DictationHistoryModel::EntryRole).toMap();
    // Newer locale data puts a narrow no-break space before the period of the day.
    EXPECT_EQ(row["time"].toString().replace(QChar(0x202F), ' '), "2:05 PM");
    EXPECT_EQ(row["words"].toString(), "3 words");
    EXPECT_EQ(row["language"].toString(), "DE");
    EXPECT_EQ(row["icon"].toString(), "");
    EXPECT_EQ(history.entry(1)["language"].toString(), "");
    EXPECT_EQ(history.entry(1)["words"].toString(), "1 word");
    EXPECT_EQ(DictationHistoryModel::wordCount(0), "0 words");

    history.copy(QString::fromStdString(b.id.uuidString()));
    EXPECT_EQ(clipboard, "other");
    EXPECT_TRUE(feedback.isCopied(QString::fromStdString(b.id.uuidString())));
    history.remove(QString::fromStdString(b.id.uuidString()));
    history.remove("no such row");
    EXPECT_EQ(removed, (std::vector<platform::UUID>{b.id}));
    EXPECT_EQ(DictationHistoryModel::hint("Right Alt"), "Hold Right Alt and speak; the text goes where you type.");
    EXPECT_EQ(DictationHistoryModel::hint(""), "Hold the push-to-talk key and speak; the text goes where you type.");
    // The row's context menu.
    EXPECT_EQ(DictationHistoryModel::labels()["copy"].toString(), "Copy");
    EXPECT_EQ(DictationHistoryModel::labels()["delete"].toString(), "Delete");
}

// What the store does to its history arrives as the rows that changed: a list view keeps the others.
TEST_F(AppIconLookupTest, HistoryChangesReachTheViewAsSingleRowChanges) {
    platform::VirtualClock clock;
    CopyFeedback feedback([](const QString&) {}, clock.timers(), paneInline);
    AppIconLookup icons({root});
    DictationHistoryModel history(feedback, icons, DictationHistoryModel::Formats::system(),
                                  [](const platform::UUID&) {});
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto record = [](std::string text) {
        LorvanCore::DictationRecord r;
        r.id = platform::UUID::random();
        r.text = std::move(text);
        return r;
    };
    std::vector<LorvanCore::DictationRecord> records;
    for (int i = 0; i < 500; ++i) records.push_back(record("dictation " + std::to_string(i)));
    history.setRecords(records);
    ASSERT_EQ(history.rowCount(), 500);

    QSignalSpy inserted(&history, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&history, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&history, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&history, &QAbstractItemModel::modelReset);
    auto texts = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < history.rowCount(); ++row)
            out.push_back(history.entry(row)["text"].toString().toStdString());
        return out;
    };
    auto expected = [](const std::vector<LorvanCore::DictationRecord>& from) {
        std::vector<std::string> out;
        for (const auto& r : from) out.push_back(r.text);
        return out;
    };

    // A new dictation at the top, the oldest one dropped by the cap.
    records.insert(records.begin(), record("newest"));
    records.pop_back();
    history.setRecords(records);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    ASSERT_EQ(removed.count(), 1);  // taken out before the new row goes in
    EXPECT_EQ(removed[0][1].toInt(), 499);
    EXPECT_EQ(removed[0][2].toInt(), 499);

    // Its text replaced after polishing: that row changes in place.
    records[0].text = "newest, polished";
    history.setRecords(records);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 0);

    // Rows expired in the middle and at the end, and one deleted by the user.
    records.erase(records.begin() + 10, records.begin() + 13);
    records.erase(records.begin() + 1);
    records.resize(400);
    history.setRecords(records);
    EXPECT_EQ(removed.count(), 4);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(texts(), expected(records));

    // A history read again in another order is taken whole.
    std::reverse(records.begin(), records.end());
    history.setRecords(records);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(texts(), expected(records));
}

TEST_F(AppIconLookupTest, MainWindowSwitchesBetweenTheLivePageAndTheLibrary) {
    platform::UserDefaults store(platform::UserDefaults::standardDomain, root);
    LorvanCore::AppSettings settings(store, false);
    SettingsViewModel settingsModel(settings);
    MainWindowViewModel window(settingsModel);
    std::vector<std::string> opened;
    window.setMeetingToOpenHandler([&](const std::string& id) { opened.push_back(id); });

    window.setMeeting(MeetingPhase::idle, std::nullopt, std::nullopt);
    window.appeared();
    EXPECT_EQ(window.section(), "dictation");
    window.setSection("stats");

    // Starting switches to the live page; stopping there with a transcript opens it in the library.
    window.setMeeting(MeetingPhase::searching, std::nullopt, std::nullopt);
    EXPECT_EQ(window.section(), "live");
    EXPECT_EQ(window.sections()[0].toMap()["id"].toString(), "live");
    window.setMeeting(MeetingPhase::finished, "m1", std::nullopt);
    EXPECT_EQ(window.section(), "notes");
    EXPECT_EQ(opened, (std::vector<std::string>{"m1"}));

    // Moved to the dictionary before it stopped: the page stays.
    window.setMeeting(MeetingPhase::recording, std::nullopt, std::nullopt);
    window.setSection("dictionary");
    window.setMeeting(MeetingPhase::idle, "m2", std::nullopt);
    EXPECT_EQ(window.section(), "dictionary");

    // The notes being written while the live page shows: to the library with that meeting.
    window.setMeeting(MeetingPhase::processing, std::nullopt, std::nullopt);
    window.setMeeting(MeetingPhase::processing, std::nullopt, "m3");
    EXPECT_EQ(window.section(), "notes");
    EXPECT_EQ(opened.back(), "m3");

    // The window coming up while a meeting is under way shows the live page.
    window.appeared();
    EXPECT_EQ(window.section(), "live");
}

TEST_F(AppIconLookupTest, SectionsAskedForFromOutsideTheWindowAreSelectedAndTaken) {
    platform::UserDefaults store(platform::UserDefaults::standardDomain, root);
    LorvanCore::AppSettings settings(store, false);
    SettingsViewModel settingsModel(settings);
    MainWindowViewModel window(settingsModel);
    WindowRouter router;

    // A request made before the window listens is kept for it.
    router.request(LorvanCore::AppSection::stats);
    window.takeSectionsFrom(router);
    EXPECT_EQ(window.section(), "stats");
    EXPECT_FALSE(router.requested());

    // The tray's "open the transcript" during a meeting while another page shows.
    window.setMeeting(MeetingPhase::recording, std::nullopt, std::nullopt);
    window.setSection("dictionary");
    router.request(LorvanCore::AppSection::live);
    EXPECT_EQ(window.section(), "live");
    EXPECT_FALSE(router.requested());

    // A meeting to open is the library's to take: the window leaves it and its section alone.
    router.openMeeting("m1");
    EXPECT_EQ(window.section(), "live");
    EXPECT_EQ(router.meetingToOpen(), "m1");
}

}  // namespace
}  // namespace LorvanApp
