/*
 * Checks the rules behind the home page, then the page model with its list, and last the sidebar.
 * The rules for greeting, labels, widths, week card and meeting line are called directly, mostly
 * from tables of cases. HomePageTest joins a DictationHistoryModel to a HomePageModel on a virtual
 * clock: records enter through setRecords(), and come out as day groups and as rows of an item
 * model. Statistics, meetings and the user's name reach the page through callbacks, so a test
 * changes them by changing the fixture's members. Dates come from berlin(), which ties the day
 * labels to a fixed Friday.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include "LorvanApp/ViewModels/Dictation/AppIconLookup.h"
#include "LorvanApp/ViewModels/Dictation/CopyFeedback.h"
#include "LorvanApp/ViewModels/Dictation/DictationHistoryModel.h"
#include "LorvanApp/ViewModels/Home/HomePageModel.h"
#include "LorvanApp/ViewModels/Home/HomeRules.h"
#include "LorvanApp/ViewModels/Home/ShortcutHint.h"
#include "LorvanApp/ViewModels/Main/MainWindowViewModel.h"
#include "LorvanApp/ViewModels/Meetings/MeetingGlyph.h"
#include "LorvanCore/Live/TranscriptLabels.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanApp {
namespace {

using namespace std::chrono_literals;
using Date = std::chrono::system_clock::time_point;
using LorvanCore::DictationRecord;

// Friday 2024-04-05 in Berlin (UTC+2 in April).
const Date friday{std::chrono::sys_days{std::chrono::year{2024} / 4 / 5}};
// friday is midnight UTC, so two hours are taken off to make the hour a local one: berlin(0, 0,
// 30) is 22:30 UTC on Thursday and 00:30 on Friday in Berlin. Before the clocks change on 31 March
// the city is at UTC+1, so berlin(-9, 10) reads 9:00 there, still on the intended day.
Date berlin(int dayOffset, int hour, int minute = 0) {
    return friday + std::chrono::days(dayOffset) + std::chrono::hours(hour - 2) + std::chrono::minutes(minute);
}

// Each record gets a fresh id, so two records with equal text stay distinct, while a copy edited
// later keeps its id and counts as the same dictation.
DictationRecord record(Date date, std::string text, std::optional<std::string> app = std::nullopt,
                       std::int64_t latencyMs = 500) {
    DictationRecord r;
    r.id = platform::UUID::random();
    r.date = date;
    r.text = std::move(text);
    r.targetApp = std::move(app);
    r.latencyMs = latencyMs;
    return r;
}

// Gives exactly n words separated by single spaces, and an empty text for 0.
std::string words(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += i ? " w" : "w";
    return text;
}

// The hours sit on both sides of each change: morning runs from 5 to 11, afternoon from 12 to 17,
// and the rest is evening. Leading spaces are skipped before the first name is cut, and a blank
// name takes the comma with it.
TEST(HomeRules, GreetingByHourAndFirstName) {
    const platform::Calendar calendar("Europe/Berlin");
    struct Case {
        int hour;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {4, "Tove Maren Kroon", "Good evening, Tove."},
        {5, "Tove", "Good morning, Tove."},
        {11, "  Tove Maren", "Good morning, Tove."},
        {12, "Tove", "Good afternoon, Tove."},
        {17, "", "Good afternoon."},
        {18, "   ", "Good evening."},
        {20, "Tove\tMaren Kroon", "Good evening, Tove\tMaren."},  // only U+0020 separates
        {9, "Tove\nMaren", "Good morning, Tove\nMaren."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HomeRules::greeting(berlin(0, c.hour, 30), c.name, calendar), c.expected) << c.hour << c.name;
}

// The label is what lies between the first "(" and the last ")", which is why "Key (a) and (b)"
// gives "a) and (b". When the last ")" comes before the first "(" there is nothing between them
// and the name stays whole, unless it begins with "Fn", which is shortened to that.
TEST(ShortcutHint, ShortLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"Right Option (⌥)", "⌥"},
        {"Right Command (⌘)", "⌘"},
        {"Fn / Globe", "Fn"},
        {"esc", "esc"},
        {"fn", "fn"},
        {"Key (a) and (b)", "a) and (b"},
        {"Odd ) then (", "Odd ) then ("},
        {"Fn ) then (", "Fn"},
        {"Empty ()", ""},
        // This keyboard's push-to-talk names stay whole: "Alt" alone is printed on the left twin too,
        // which never counts.
        {"Right Alt", "Right Alt"},
        {"Right Super", "Right Super"},
        {"Right Ctrl", "Right Ctrl"},
        {"Fn", "Fn"},
    };
    for (const auto& [key, label] : cases) EXPECT_EQ(ShortcutHint::shortLabel(key), label) << key;
    // A double press is drawn as the same key cap twice.
    EXPECT_EQ(ShortcutHint::caps("Right Alt", true), (std::vector<std::string>{"Right Alt", "Right Alt"}));
    // A reader hears the double press as a word, and a key's name without its symbol.
    EXPECT_EQ(ShortcutHint::spoken("Right Alt", true, "Hands-free"), "Right Alt twice, Hands-free");
    EXPECT_EQ(ShortcutHint::spoken("Right Option (⌥)", false, "Hold to dictate"), "Right Option, Hold to dictate");
}

TEST(HomeRules, WidthsDecideEachPieceOnItsOwn) {
    // 624 points of content put the two cards side by side, 623 one above the other.
    EXPECT_TRUE(HomeRules::wide(HomeRules::cardsIdealWidth, 696));
    // The page's margins take 72 points: 696 leaves the 624 the cards need, 695 leaves 623.
    EXPECT_FALSE(HomeRules::wide(HomeRules::cardsIdealWidth, 695));
    // Wider than 1040 the column stays 968 wide.
    EXPECT_EQ(HomeRules::contentWidth(1600), 968);
    EXPECT_EQ(HomeRules::contentWidth(1040), 968);
    // Below the limit only the margins come off: 800 - 72 = 728.
    EXPECT_EQ(HomeRules::contentWidth(800), 728);
    // The header at a title of 130 needs 346: wide at 700 while the cards are narrow at 690.
    EXPECT_TRUE(HomeRules::wide(HomeRules::headerIdealWidth(130), 690));
    // 690 leaves 618 points, enough for the header's 346 but short of the cards' 624, so the two
    // switch at different window widths.
    EXPECT_FALSE(HomeRules::wide(HomeRules::cardsIdealWidth, 690));

    // Tiles side by side share the row, none below its own width.
    EXPECT_EQ(HomeRules::sharedWidths({100, 100, 100}, 600), (std::vector<double>{200, 200, 200}));
    // An even share would be 200. The first tile needs 250 and takes it, and the remaining 350 are
    // split into 175 each, which covers both 100 and 160.
    EXPECT_EQ(HomeRules::sharedWidths({250, 100, 160}, 600), (std::vector<double>{250, 175, 175}));
    // Here the second share of 175 is too small for the tile of 240, so that one is fixed too and
    // the last gets 600 - 250 - 240 = 110.
    EXPECT_EQ(HomeRules::sharedWidths({250, 100, 240}, 600), (std::vector<double>{250, 110, 240}));
}

// Holds now at 15:00 on the Friday and adds each dictation at hour 10 of its day, so an entry with
// offset 0 would already be in the past. The latency defaults to 0, which makes the saved time
// equal to the typing time.
struct WeekFixture {
    platform::Calendar calendar{"Europe/Berlin"};
    LorvanCore::DictationStats stats;
    Date now = berlin(0, 15);
    void add(int dayOffset, int wordCount, const char* app = "Mail", std::int64_t latencyMs = 0) {
        stats.add(record(berlin(dayOffset, 10), words(wordCount), app, latencyMs), calendar);
    }
    // Computed anew at each call, so it reflects the entries added so far.
    WeekCard card() const { return WeekCard::compute(stats, calendar, now); }
};

// An entry 20 days back lies outside this week and the one before it, so it counts nowhere, not
// even in the number of dictations. The seven bars run from the oldest day to today and keep a
// height of 4 when empty.
TEST(WeekCard, EmptyFortnightShowsStubsAndNoChange) {
    WeekFixture f;
    f.add(-20, 500);
    const auto card = f.card();
    ASSERT_EQ(card.bars.size(), 7u);
    for (const auto& bar : card.bars) EXPECT_EQ(bar.height, 4);
    EXPECT_TRUE(card.bars.back().today);
    EXPECT_EQ(card.words, 0);
    EXPECT_FALSE(card.change);
    EXPECT_EQ(card.savedSeconds, 0);
    EXPECT_EQ(card.dictations, 0);
}

// The percentage is the difference over the earlier week: from 8 to 3 words is 5/8, or 62.5,
// rounded up to 63 and pointing down. With no words the week before there is nothing to divide by
// and no change is given, while equal weeks count as up by 0.
TEST(WeekCard, ChangeAgainstTheWeekBefore) {
    struct Case {
        int before;
        int now;
        std::optional<std::pair<bool, std::int64_t>> change;
    };
    const Case cases[] = {
        {0, 40, std::nullopt},      {8, 3, std::pair{false, 63}},      {8, 12, std::pair{true, 50}},
        {5, 5, std::pair{true, 0}}, {1, 1000, std::pair{true, 99900}},
    };
    for (const auto& c : cases) {
        WeekFixture f;
        // Nine days back falls in the week before and one day back in this one. A count of 0 adds
        // no entry at all, so that case has a truly empty earlier week.
        if (c.before) f.add(-9, c.before);
        f.add(-1, c.now);
        const auto card = f.card();
        EXPECT_EQ(card.words, c.now);
        ASSERT_EQ(card.change.has_value(), c.change.has_value()) << c.before << " " << c.now;
        if (c.change) {
            EXPECT_EQ(card.change->up, c.change->first);
            EXPECT_EQ(card.change->percent, c.change->second) << c.before << " " << c.now;
        }
    }
}

TEST(WeekCard, BarsSavedTimeAndAFutureEntry) {
    EXPECT_EQ(WeekCard::barHeight(1, 1), 46);
    // The tallest day gets 46 points and the others their share: 50 of 200 words is 11.5. One word
    // of 200 would be 0.23 and is raised to the minimum of 4.
    EXPECT_EQ(WeekCard::barHeight(50, 200), 11.5);
    EXPECT_EQ(WeekCard::barHeight(1, 200), 4);

    WeekFixture f;
    f.add(-2, 30, "Slow", 60'000);    // typing 45 s, dictating 60: nothing saved, never less
    f.add(-1, 100, "Quick", 30'000);  // typing 150 s, dictating 30: 120 saved
    f.add(2, 40, "Quick", 0);         // after today (a changed clock): time and count only
    const auto card = f.card();
    EXPECT_EQ(card.words, 130);
    // Typing is reckoned at 40 words a minute. The slow entry adds 0 instead of -15, the quick one
    // 120, and the 40 words dated after today add 60, though they are missing from the 130 words
    // above.
    EXPECT_DOUBLE_EQ(card.savedSeconds, 120 + 60);
    EXPECT_EQ(card.dictations, 3);
    // Index 6 is today, so 5 is yesterday, the week's tallest day with 100 words, and 4 is the day
    // before it with 30.
    EXPECT_EQ(card.bars[5].height, 46);
    EXPECT_EQ(card.bars[4].height, 30 * 46.0 / 100);

    // Seconds and minutes are cut, not rounded: 59.9 stays "59s" and 3599 stays "59m". From an
    // hour on, one decimal is shown.
    const std::pair<double, const char*> durations[] = {
        {59.9, "59s"}, {60, "1m"}, {3599, "59m"}, {3600, "1.0h"}, {5400, "1.5h"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(StatsFigures::duration(seconds), text);
}

// Gives each named speaker one segment of a second, one after another; a repeated name makes a
// second segment by the same speaker. The duration is set separately and need not match the
// segments, and an empty list gives a transcript without any.
LorvanCore::StoredTranscript stored(std::string id, Date start, double duration, std::vector<std::string> speakers) {
    LorvanCore::MeetingTranscript t;
    t.id = id;
    t.title = "Meeting " + id;
    t.startedAt = start;
    t.duration = duration;
    double at = 0;
    for (auto& s : speakers) {
        t.segments.push_back({at, at + 1, "…", s, LorvanCore::AttributionSource::voiceSeparation});
        at += 1;
    }
    return {t, "/m/" + id + ".md", "/m/" + id + ".json"};
}

// Speakers are counted once each, without the unidentified one, and mentioned only from two
// upwards. The unit is chosen before rounding: 59.6 is under a minute and reads "60 s", while 90
// seconds are 1.5 minutes and read "2 min". A duration of 0 is left out.
TEST(MeetingGlyph, DetailLine) {
    const auto formats = MeetingGlyph::Formats::forLocale("en_US", "Europe/Berlin");
    const auto start = berlin(0, 9, 30);
    // Taken from the same formatter the line uses, so the cases below do not depend on its exact
    // wording; the month is checked on its own afterwards.
    const auto day = formats.dayAndTime.string(start);
    const auto unidentified =
        LorvanCore::TranscriptLabels::unidentifiedLabel(LorvanCore::TranscriptionLanguage::english);
    struct Case {
        double duration;
        std::vector<std::string> speakers;
        std::string rest;
    };
    const Case cases[] = {
        {45, {"Ana", "Ben", unidentified}, " · 2 speakers · 45 s"},
        {59.6, {"Ana", "Ana"}, " · 60 s"},
        {90, {"Ana", unidentified}, " · 2 min"},
        {150, {}, " · 3 min"},
        {0, {"Ana", "Ben"}, " · 2 speakers"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MeetingGlyph::details(stored("m", start, c.duration, c.speakers), true, formats), day + c.rest);
    EXPECT_NE(day.find("Apr"), std::string::npos);
    // Without the day: the time of day alone begins the line.
    const auto timeOnly = MeetingGlyph::details(stored("m", start, 90, {}), false, formats);
    EXPECT_EQ(timeOnly, formats.time.string(start) + " · 2 min");
    EXPECT_EQ(timeOnly.find("Apr"), std::string::npos);
    // rfind with position 0 tests whether the line starts with the text. The hour is the Berlin
    // one, 9:30, not 7:30 as in UTC.
    EXPECT_EQ(timeOnly.rfind("9:30", 0), 0u);
}

class HomePageTest : public ::testing::Test {
protected:
    // Builds the page on first use, so a test can choose whether the history is filled or the
    // clock moved before the page exists. Its sources return the fixture's own members, so a later
    // change to meetings or stats is seen at the next read.
    HomePageModel& page() {
        if (!page_)
            page_ = std::make_unique<HomePageModel>(
                history,
                HomePageModel::Sources{
                    [this]() -> const LorvanCore::DictationStats& { return stats; },
                    [this]() -> const std::vector<LorvanCore::StoredTranscript>& { return meetings; },
                    [this] { return userName; }},
                clock.absolute(), calendar, HomePageModel::Formats::forLocale("en_US", "Europe/Berlin"));
        return *page_;
    }
    // Flattens the groups into one list, each day's label in brackets before its entries, so a
    // single comparison covers grouping, order and filtering.
    QStringList texts() {
        QStringList list;
        for (const auto& g : page().groups()) {
            list.append("[" + g.toMap()["label"].toString() + "]");
            for (const auto& e : g.toMap()["entries"].toList()) list.append(e.toMap()["text"].toString());
        }
        return list;
    }

    // Half past midnight in Berlin, so a dictation from an hour earlier already belongs to
    // yesterday.
    platform::VirtualClock clock{berlin(0, 0, 30)};
    platform::Calendar calendar{"Europe/Berlin"};
    // The clipboard is replaced by a function that does nothing, and jobs run at once on the
    // calling thread.
    CopyFeedback feedback{[](const QString&) {}, clock.timers(), [](std::function<void()> job) { job(); }};
    AppIconLookup icons{{}};
    DictationHistoryModel history{feedback,
                                  icons,
                                  {platform::DateFormat(platform::DateFormat::Style::none,
                                                        platform::DateFormat::Style::shortStyle, "en_US", "UTC"),
                                   platform::DateFormat(platform::DateFormat::Style::full,
                                                        platform::DateFormat::Style::shortStyle, "en_US", "UTC")},
                                  [](const platform::UUID&) {}};
    LorvanCore::DictationStats stats;
    std::vector<LorvanCore::StoredTranscript> meetings;
    std::string userName = "Tove Maren";
    // Declared last, so it is destroyed first, before the history and the other members it was
    // built on.
    std::unique_ptr<HomePageModel> page_;
};

TEST_F(HomePageTest, SearchFindsTextOrApplicationInAnyCaseButNotWithoutAccents) {
    const auto today = record(berlin(0, 0, 10), "Café at noon", "Mail");
    // Only 20 minutes before the record above, but on the other side of midnight, so it opens the
    // second group.
    const auto yesterday = record(berlin(-1, 23, 50), "see you then", "Slack");
    const auto older = record(berlin(-1, 9), "A quick Note", std::nullopt);
    history.setRecords({today, yesterday, older});
    EXPECT_EQ(texts(), (QStringList{"[Today]", "Café at noon", "[Yesterday]", "see you then", "A quick Note"}));

    const std::pair<const char*, QStringList> searches[] = {
        {"MAIL", {"[Today]", "Café at noon"}},  // the application, not the text
        {"note", {"[Yesterday]", "A quick Note"}},
        {" ", {"[Today]", "Café at noon", "[Yesterday]", "see you then", "A quick Note"}},
        {"cafe", {}},  // the accent counts
        {"CAFÉ", {"[Today]", "Café at noon"}},
    };
    // The queries run one after another on the same page, so each must replace the one before and
    // not narrow its results further.
    for (const auto& [query, expected] : searches) {
        page().setQuery(query);
        EXPECT_EQ(texts(), expected) << query;
    }
    page().setQuery("cafe");
    EXPECT_EQ(page().emptyText(), "No dictation matches \u201Ccafe\u201D.");
    page().setQuery("zz ");
    // The message quotes the query as typed, with its trailing space.
    EXPECT_EQ(page().emptyText(), "No dictation matches \u201Czz \u201D.");
    page().setQuery("");
    // No message is needed while the list has entries to show.
    EXPECT_EQ(page().emptyText(), "");

    // The last record of a day gone: its group goes with it.
    history.setRecords({yesterday, older});
    history.setRecords({today});
    EXPECT_EQ(texts(), (QStringList{"[Today]", "Café at noon"}));
    history.setRecords({});
    // With no query set, an empty history gets an explanation instead of the no-match text.
    EXPECT_EQ(page().emptyText(), "Your dictations appear here for a few hours, ready to copy again.");
}

TEST_F(HomePageTest, TheHistoryReadAtLaunchIsGroupedOnceAndAnUnchangedOneNotAgain) {
    // At launch the page is already there when the stored history arrives, row after row.
    QSignalSpy lists(&page(), &HomePageModel::listChanged);
    std::vector<DictationRecord> stored;
    // Ten entries a day over four days, newest first: entry 13 is yesterday at 22:47. Today's ten
    // are later than the clock's 00:30 and are still grouped under their own day.
    for (int i = 0; i < 40; ++i)
        stored.push_back(record(berlin(-(i / 10), 22, 50 - i % 10), "entry " + std::to_string(i)));
    history.setRecords(stored);
    // Forty rows arrive but the page announces a single change; regrouping after each row would
    // repeat the work forty times.
    EXPECT_EQ(lists.count(), 1);
    EXPECT_EQ(texts().size(), 44);  // four days' labels and the forty entries
    history.setRecords(stored);
    EXPECT_EQ(lists.count(), 1);
    // A row edited in place is still a new list.
    stored[3].text = "edited";
    // Id and date are unchanged here, so the comparison with the old records has to look at the
    // text too.
    history.setRecords(stored);
    EXPECT_EQ(lists.count(), 2);
    EXPECT_TRUE(texts().contains("edited"));
}

TEST_F(HomePageTest, TheListHearsOnlyTheRowsThatChangedSoItKeepsTheRowsItShows) {
    auto& rows = *page().rows();
    // Watches the model's signals and indexes for breaches of the item model contract, and reports
    // them as warnings.
    QAbstractItemModelTester tester{&rows, QAbstractItemModelTester::FailureReportingMode::Warning};
    // Each row: "day|text" with "^" opening its day's card and "$" closing it.
    const auto shown = [&] {
        // Reads the rows through their roles, as a view does, so the day label and the card's
        // opening and closing edges are checked together with the text.
        QStringList list;
        for (int i = 0; i < rows.rowCount(); ++i) {
            const auto at = rows.index(i);
            list.append(at.data(HomeDictationList::DayRole).toString() + "|" +
                        (at.data(HomeDictationList::FirstRole).toBool() ? "^" : "") +
                        at.data(HomeDictationList::EntryRole).toMap()["text"].toString() +
                        (at.data(HomeDictationList::LastRole).toBool() ? "$" : ""));
        }
        return list;
    };
    std::vector<DictationRecord> stored = {record(berlin(0, 0, 20), "ship it"), record(berlin(0, 0, 10), "water"),
                                           record(berlin(-1, 23, 0), "late one")};
    history.setRecords(stored);
    EXPECT_EQ(shown(), (QStringList{"Today|^ship it", "Today|water$", "Yesterday|^late one$"}));

    // The spies are attached after the first filling, so they count only the changes that follow.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
    // Takes the row from the first index of each dataChanged signal, then empties the spy, so each
    // call covers only the changes since the last one.
    const auto changedRows = [&] {
        QList<int> list;
        for (const auto& signal : changed) list.append(signal[0].toModelIndex().row());
        changed.clear();
        return list;
    };

    // A new dictation: one row in at the top; only the row that no longer opens its day is told.
    stored.insert(stored.begin(), record(berlin(0, 0, 25), "newest"));
    history.setRecords(stored);
    EXPECT_EQ(shown(), (QStringList{"Today|^newest", "Today|ship it", "Today|water$", "Yesterday|^late one$"}));
    ASSERT_EQ(inserted.count(), 1);
    // The arguments after the parent are the first and the last inserted row: both 0 means exactly
    // one row at the top.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 0);
    // "ship it" moved from row 0 to row 1 and lost its opening edge. The other rows moved too, but
    // their content is the same, so nothing is announced for them.
    EXPECT_EQ(changedRows(), QList<int>{1});

    // A text changed in place: that row alone.
    stored[1].text = "ship it today";
    history.setRecords(stored);
    EXPECT_EQ(shown()[1], "Today|ship it today");
    EXPECT_EQ(changedRows(), QList<int>{1});

    // A search narrows the list to its results and clearing it brings the rows back.
    page().setQuery("late");
    EXPECT_EQ(shown(), (QStringList{"Yesterday|^late one$"}));
    page().setQuery("");
    EXPECT_EQ(shown().size(), 4);
    EXPECT_EQ(shown()[3], "Yesterday|^late one$");
    // Even the search worked by removing and inserting rows. A reset would make a view drop all
    // its rows and build them again.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_GT(removed.count(), 0);

    // Past midnight the same rows belong to other days: their labels change with no row moving.
    clock.advance(24h);
    inserted.clear();
    removed.clear();
    // Called only to empty the spy before the next step.
    changedRows();
    stored.insert(stored.begin(), record(berlin(1, 0, 5), "tomorrow's"));
    history.setRecords(stored);
    const auto now = shown();
    EXPECT_EQ(now.mid(0, 4),
              (QStringList{"Today|^tomorrow's$", "Yesterday|^newest", "Yesterday|ship it today", "Yesterday|water$"}));
    // The label for two days back is not spelled out, only that it is no longer "Yesterday".
    EXPECT_TRUE(now[4].endsWith("|^late one$") && !now[4].startsWith("Yesterday")) << now[4].toStdString();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(removed.count(), 0);
    // All four older rows got a new day label; the inserted row 0 is announced by its insertion
    // instead.
    EXPECT_EQ(changedRows(), (QList<int>{1, 2, 3, 4}));
}

// The page keeps the last height measured without a query and holds the list to it while a query
// is set, so the layout does not shrink as results narrow. Without a query the minimum is 0.
TEST_F(HomePageTest, ListKeepsItsHeightWhileSearchingAndTheStateStartsAfreshOnReturn) {
    history.setRecords({record(berlin(0, 0, 10), "one"), record(berlin(0, 0, 5), "two")});
    page().measured(420);
    EXPECT_EQ(page().listMinimumHeight(), 0);
    page().setQuery("one");
    page().measured(120);  // the narrowed list: not kept
    EXPECT_EQ(page().listMinimumHeight(), 420);
    page().setQuery("");
    EXPECT_EQ(page().listMinimumHeight(), 0);
    // A new measurement replaces the 420 and is not merged with it, so the smaller 400 holds
    // during the next search.
    page().measured(400);
    page().setQuery("o");
    EXPECT_EQ(page().listMinimumHeight(), 400);

    platform::testing::ScratchFolder scratch{"home"};
    platform::UserDefaults store(platform::UserDefaults::standardDomain, scratch.path());
    LorvanCore::AppSettings settings(store, false);
    SettingsViewModel settingsModel(settings);
    // The window gets the same history and page objects as the fixture, so changing its section
    // acts on the page checked below.
    MainWindowViewModel window(settingsModel, {nullptr, &history, &page(), nullptr});
    page().toggleHowTo();
    window.setSection("stats");
    EXPECT_EQ(page().query(), "o");  // nothing changes while away
    window.setSection("dictation");
    // The query and the open instructions are cleared on coming back, not on leaving. The full
    // list is then there again: one label and two entries.
    EXPECT_EQ(page().query(), "");
    EXPECT_FALSE(page().showingHowTo());
    EXPECT_EQ(texts().size(), 3);
}

TEST_F(HomePageTest, GreetingTilesAndMeetings) {
    // From 00:30 to 9:00, which brings the greeting into the morning.
    clock.advance(8h + 30min);
    EXPECT_EQ(page().greeting(), "Good morning, Tove.");

    // Asks for the tiles anew at each call, so the meeting count follows the vector without the
    // page being told.
    const auto detail = [&](int i) { return page().tiles()[i].toMap()["detail"].toString(); };
    EXPECT_EQ(detail(2), "0 saved");
    meetings.push_back(stored("a", berlin(-3, 9), 60, {}));
    EXPECT_EQ(detail(2), "1 saved");
    meetings.push_back(stored("b", berlin(-1, 9), 60, {}));
    EXPECT_EQ(detail(2), "2 saved");

    page().setShortcut("Right Alt");
    EXPECT_EQ(page().tiles()[0].toMap()["keyCap"].toString(), "Right Alt");
    const auto howTo = page().howTo();
    // The second row explains the double press and so repeats the key; the third is the esc key,
    // whatever the shortcut is.
    EXPECT_EQ(howTo[1].toMap()["caps"].toStringList(), (QStringList{"Right Alt", "Right Alt"}));
    EXPECT_EQ(howTo[2].toMap()["caps"].toStringList(), (QStringList{"esc"}));
    // The desktop's shortcut without a key: the tile says where to bind one instead of what to hold.
    page().setShortcut("", "Give “Hold to dictate (push-to-talk)” a key in System Settings › Shortcuts › Miravo.");
    EXPECT_EQ(page().tiles()[0].toMap()["keyCap"].toString(), "");
    EXPECT_EQ(detail(0), "Give “Hold to dictate (push-to-talk)” a key in System Settings › Shortcuts › Miravo.");
    // Setting a shortcut without a note also removes the earlier one, so the tile shows the key
    // and no leftover instruction.
    page().setShortcut("Meta+Space");
    EXPECT_EQ(page().tiles()[0].toMap()["keyCap"].toString(), "Meta+Space");
    EXPECT_EQ(detail(0), "");
    page().setShortcut("Right Alt");

    // Both forms of the meeting tile call the same action.
    int recordCalls = 0;
    // Only the recording action is given; the other three stay empty because nothing here triggers
    // them.
    page().setActions({[&] { ++recordCalls; }, {}, {}, {}});
    EXPECT_EQ(page().tiles()[1].toMap()["title"].toString(), "Record meeting");
    page().recordMeeting();
    page().setRecording(true);
    const auto tile = page().tiles()[1].toMap();
    EXPECT_EQ(tile["symbol"].toString(), "record.circle.fill");
    EXPECT_EQ(tile["title"].toString(), "Meeting in progress");
    EXPECT_EQ(tile["detail"].toString(), "Show the live transcript");
    page().recordMeeting();
    // One call came while idle and one while recording, and both went to the same action.
    EXPECT_EQ(recordCalls, 2);

    // The latest four by start; equal starts keep the store's order.
    meetings.push_back(stored("c", berlin(-1, 9), 60, {}));
    meetings.push_back(stored("d", berlin(-5, 9), 60, {}));
    meetings.push_back(stored("e", berlin(0, 8), 60, {}));
    meetings.push_back(stored("f", berlin(-6, 9), 60, {}));
    QStringList ids;
    for (const auto& m : page().meetings()) ids.append(m.toMap()["id"].toString());
    // b and c start at the same moment and stay in the order they were added. d and f, five and
    // six days back, fall outside the four.
    EXPECT_EQ(ids, (QStringList{"e", "b", "c", "a"}));
}

TEST(Sidebar, EntriesHintsAndTheLiveEntry) {
    platform::testing::ScratchFolder scratch{"sidebar"};
    platform::UserDefaults store(platform::UserDefaults::standardDomain, scratch.path());
    LorvanCore::AppSettings settings(store, false);
    SettingsViewModel settingsModel(settings);
    MainWindowViewModel window(settingsModel);
    const auto titles = [&] {
        QStringList list;
        for (const auto& s : window.sections()) list.append(s.toMap()["title"].toString());
        return list;
    };
    window.setMeeting(MeetingPhase::idle, std::nullopt, std::nullopt);
    EXPECT_EQ(titles(), (QStringList{"Home", "Meetings", "Dictionary", "Statistics"}));
    window.setMeeting(MeetingPhase::recording, std::nullopt, std::nullopt);
    EXPECT_EQ(titles(), (QStringList{"Live Meeting", "Home", "Meetings", "Dictionary", "Statistics"}));
    // A recording meeting not only adds its entry at the top but also selects it.
    EXPECT_EQ(window.section(), "live");
    window.setMeeting(MeetingPhase::idle, std::nullopt, std::nullopt);
    EXPECT_EQ(titles().size(), 4);

    DictationSnapshot d;
    d.triggerName = "Right Alt";
    window.setDictation(d);
    const auto hints = window.hints();
    EXPECT_EQ(hints[0].toMap()["caps"].toStringList(), (QStringList{"Right Alt"}));
    EXPECT_EQ(hints[0].toMap()["text"].toString(), "Hold to dictate");
    // The hands-free hint shows the key twice, while its spoken form below says "twice".
    EXPECT_EQ(hints[1].toMap()["caps"].toStringList(), (QStringList{"Right Alt", "Right Alt"}));
    EXPECT_EQ(hints[1].toMap()["text"].toString(), "Hands-free");
    EXPECT_EQ(hints[1].toMap()["spoken"].toString(), "Right Alt twice, Hands-free");

    // A model that failed in the setup assistant is the assistant's to tell: the sidebar behind it keeps its
    // rows, and shows the problem once setup has been left without a model.
    d.lastError = "Download of Parakeet Ultra failed: no route to the hub.";
    // Set before the snapshot with the error arrives, so the notice has to be held back from the
    // start.
    window.setSetupPresented(true);
    window.setDictation(d);
    EXPECT_EQ(window.notice(), "");
    EXPECT_EQ(window.statusText(), "Setting up");
    window.setSetupPresented(false);
    // No new snapshot was passed in between: the window kept the error it had been given and shows
    // it as soon as setup is closed.
    EXPECT_EQ(window.notice(), "Download of Parakeet Ultra failed: no route to the hub.");
}

}  // namespace
}  // namespace LorvanApp
