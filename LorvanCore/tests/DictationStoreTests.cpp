/*
 * Checks the dictation history from the single record up: its counts, dates and JSON form, then
 * the statistics by day and application, and last the store that keeps both in two files in one
 * folder. The history is capped and expires, while the statistics count a dictation by its id and
 * keep it after its record is gone. Opening another store on the same folder stands for the next
 * launch, so what it shows has to come from the files. A virtual clock supplies the present time
 * and stands still between calls to advance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/foundation/JsonLibrary.h"

#include "LorvanCore/Dictation/DictationStore.h"
#include "platform/foundation/VirtualClock.h"
#include "platform/foundation/testing/ScratchFolder.h"

namespace LorvanCore {
namespace {

namespace fs = std::filesystem;
using Date = DictationRecord::Date;
using namespace std::chrono_literals;

Date at(std::string_view iso) {
    return parseInternetDate(iso);
}

DictationRecord record(Date date, std::string text = "one two three", std::optional<std::string> app = "Mail",
                       double latencyMs = 1000) {
    // Each call draws a new random id, so records with equal text and date still count as
    // different dictations.
    return DictationRecord{platform::UUID::random(), date, std::move(text), std::move(app), latencyMs, "t", "en"};
}

std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(DictationRecord, WordsCharactersAndDates) {
    struct Case {
        std::string text;
        std::int64_t words, characters;
    };
    // The first text has 3 + 2 + 3 + 1 + 5 + 1 + 4 = 19 characters, white space included.
    // Characters are user-perceived ones: an e with a combining accent is one, and so is a
    // carriage return with its line feed.
    for (const auto& c : std::vector<Case>{{"one  two\tthree\nfour", 4, 19},
                                           {" \t\n\u2028 ", 0, 5},
                                           {"caf\u00e9", 1, 4},
                                           {"cafe\u0301", 1, 4},
                                           {"\r\n", 0, 1},
                                           {"", 0, 0}}) {
        DictationRecord r{.text = c.text};
        EXPECT_EQ(r.wordCount(), c.words) << c.text;
        EXPECT_EQ(r.characterCount(), c.characters) << c.text;
    }

    // Written to the whole second in UTC; read in any internet date-time form, nothing else.
    EXPECT_EQ(formatInternetDate(Date(1'700'000'000'123ms)), "2023-11-14T22:13:20Z");
    EXPECT_EQ(at("2023-11-14T22:13:20Z"), Date(1'700'000'000s));
    EXPECT_EQ(at("2023-11-14T23:13:20+01:00"), Date(1'700'000'000s));
    EXPECT_EQ(at("2023-11-14T22:13:20.5Z"), Date(1'700'000'000'500ms));
    // These dates lie close to the ends of what a signed 64-bit count of nanoseconds around 1970
    // can hold, September 1677 to April 2262. The first is before 1970 and has half a second, so
    // its negative count must be rounded down; cutting toward zero would give 00:00:01.
    EXPECT_EQ(formatInternetDate(at("1678-01-01T00:00:00.5Z")), "1678-01-01T00:00:00Z");
    EXPECT_EQ(formatInternetDate(at("2262-04-11T00:00:00+00:30")), "2262-04-10T23:30:00Z");
    // Years the clock cannot hold are refused, never wrapped into another century.
    for (std::string bad : {"1700000000", "2023-11-14", "2023-11-14T22:13:20", "2023-13-14T22:13:20Z",
                            "2023-11-14T22:13:20Zjunk", "2300-01-01T00:00:00Z", "1600-01-01T00:00:00Z",
                            "2262-04-12T00:00:00Z", "1677-09-21T00:00:00+01:00", "9999-12-31T23:59:59.999Z"})
        EXPECT_THROW(parseInternetDate(bad), std::invalid_argument) << bad;

    // JSON: optional keys left out, every required key needed, dates only as strings.
    auto r = record(at("2026-01-02T03:04:05Z"), "hi", std::nullopt);
    r.language.reset();
    nlohmann::ordered_json j = r;
    EXPECT_FALSE(j.contains("targetApp"));
    EXPECT_FALSE(j.contains("language"));
    EXPECT_FALSE(j.contains("audioFile"));
    EXPECT_EQ(j.begin().key(), "id");
    // The round trip gives an equal record because the date is on a whole second; a fraction would
    // be lost in writing.
    EXPECT_EQ(nlohmann::json::parse(j.dump()).get<DictationRecord>(), r);
    // A kept recording's file travels with its row.
    auto kept = r;
    kept.text = "";
    kept.audioFile = "kept.wav";
    EXPECT_EQ(nlohmann::json::parse(nlohmann::ordered_json(kept).dump()).get<DictationRecord>(), kept);
    for (const char* key : {"id", "date", "text", "latencyMs", "timings"}) {
        auto broken = nlohmann::json::parse(j.dump());
        broken.erase(key);
        EXPECT_ANY_THROW(broken.get<DictationRecord>()) << key;
    }
    auto numericDate = nlohmann::json::parse(j.dump());
    numericDate["date"] = 1700000000;
    EXPECT_ANY_THROW(numericDate.get<DictationRecord>());
}

class DictationStatsTest : public ::testing::Test {
protected:
    platform::Calendar utc{"UTC"};
    DictationStats stats;
};

TEST_F(DictationStatsTest, CountsEachRecordOnceByDayAndApplication) {
    // Both March 1 records for Mail end in one entry: 2 + 1 words, 7 + 5 characters and 2.5 + 1.0
    // seconds. The repeated add changes nothing, as its id is already counted.
    auto first = record(at("2026-03-01T09:00:00Z"), "one two", "Mail", 2500);
    stats.add(first, utc);
    stats.add(first, utc);  // the same id again
    stats.add(record(at("2026-03-01T18:00:00Z"), "three", "Mail"), utc);
    stats.add(record(at("2026-03-02T09:00:00Z"), "four", "Mail"), utc);
    stats.add(record(at("2026-03-02T09:00:00Z"), "five", std::nullopt), utc);
    stats.add(record(at("2026-03-02T09:00:00Z"), "six", std::string()), utc);

    ASSERT_EQ(stats.entries().size(), 4u);
    EXPECT_EQ(stats.entries()[0], (DictationStats::Entry{at("2026-03-01T00:00:00Z"), "Mail", 2, 3, 12, 3.5}));
    EXPECT_EQ(stats.entries()[1].day, at("2026-03-02T00:00:00Z"));
    // No application and an empty name stay apart: the first is filed under Unknown, the second
    // under an empty string.
    EXPECT_EQ(stats.entries()[2].app, "Unknown");
    EXPECT_EQ(stats.entries()[3].app, "");
    EXPECT_EQ(stats.totalDictations(), 5);
    EXPECT_EQ(stats.totalWords(), 6);
    EXPECT_EQ(stats.firstDay(), at("2026-03-01T00:00:00Z"));

    auto usage = stats.usageByApp(std::nullopt);
    ASSERT_EQ(usage.size(), 3u);
    EXPECT_EQ(usage[0], (AppUsage{"Mail", 3, 4, 16, 4.5}));
    EXPECT_EQ(usage[1].app, "Unknown");
    // A day's start as `since` includes that day's entries.
    auto since = stats.usageByApp(at("2026-03-02T00:00:00Z"));
    ASSERT_EQ(since.size(), 3u);
    EXPECT_EQ(since[0].dictations, 1);
    EXPECT_TRUE(stats.usageByApp(at("2026-03-03T00:00:00Z")).empty());

    // The figures fit typing at 40 words a minute: 40 words take 60 s, and less 20 s of dictation
    // that leaves 40. One word takes 1.5 s, and the negative difference is raised to 0.
    EXPECT_DOUBLE_EQ((AppUsage{"Mail", 1, 40, 0, 20}).estimatedTypingSecondsSaved(), 40.0);
    EXPECT_EQ((AppUsage{"Mail", 1, 1, 0, 20}).estimatedTypingSecondsSaved(), 0);

    DictationStats empty;
    EXPECT_FALSE(empty.firstDay());
    EXPECT_EQ(empty.totalWords(), 0);
    EXPECT_EQ(empty.totalDictations(), 0);
}

TEST_F(DictationStatsTest, RemembersTwoThousandIds) {
    std::vector<DictationRecord> records;
    for (int i = 0; i < 2001; ++i) records.push_back(record(at("2026-03-01T09:00:00Z")));
    for (const auto& r : records) stats.add(r, utc);
    ASSERT_EQ(stats.countedIDs().size(), 2000u);
    EXPECT_EQ(stats.countedIDs().front(), records[1].id.uuidString());
    EXPECT_EQ(stats.totalDictations(), 2001);
    // This check has to come before the next one: counting records[0] again takes a place in the
    // full list and pushes out records[1].
    stats.add(records[1], utc);  // still remembered
    EXPECT_EQ(stats.totalDictations(), 2001);
    stats.add(records[0], utc);  // forgotten, so counted again
    EXPECT_EQ(stats.totalDictations(), 2002);
}

TEST_F(DictationStatsTest, TrimKeepsFourHundredDaysBeforeToday) {
    const Date now = at("2026-06-10T15:00:00Z");
    // The limit counts whole days back from today's start, not from 15:00. The entry of day 400 is
    // dated at midnight, so a limit taken from the present hour would drop it.
    auto day400 = *utc.addingDays(-400, at("2026-06-10T12:00:00Z"));
    auto day401 = *utc.addingDays(-401, at("2026-06-10T12:00:00Z"));
    stats.add(record(day401), utc);
    stats.add(record(day400), utc);
    stats.add(record(now), utc);
    auto ids = stats.countedIDs();
    stats.trim(400, utc, now);
    ASSERT_EQ(stats.entries().size(), 2u);
    EXPECT_EQ(stats.entries()[0].day, utc.startOfDay(day400));
    // The ids survive the trim; without them a dictation whose day was dropped could be counted
    // again.
    EXPECT_EQ(stats.countedIDs(), ids);
}

TEST_F(DictationStatsTest, WordsPerDayInAZoneEastOfUtc) {
    // Berlin is one hour ahead in winter: 23:30 UTC is 00:30 of the next local day.
    platform::Calendar berlin("Europe/Berlin");
    const Date now = at("2026-01-15T10:00:00Z");
    stats.add(record(at("2026-01-14T23:30:00Z"), "a b c"), berlin);    // local Jan 15, 00:30
    stats.add(record(at("2026-01-14T22:30:00Z"), "d e"), berlin);      // local Jan 14, 23:30
    stats.add(record(at("2026-01-08T12:00:00Z"), "f"), berlin);        // Jan 8: before the week
    stats.add(record(at("2026-01-17T12:00:00Z"), "g h i j"), berlin);  // future (clock set back)

    ASSERT_EQ(stats.entries().size(), 4u);
    // Entries stand in the order they were first added, not by date: local January 15 comes before
    // January 14. A day is stored as the moment of local midnight, which in Berlin's winter is
    // 23:00 UTC of the day before.
    EXPECT_EQ(stats.entries()[0].day, at("2026-01-14T23:00:00Z"));
    EXPECT_EQ(formatInternetDate(stats.entries()[1].day), "2026-01-13T23:00:00Z");

    // The list has all 7 days, also those without words, oldest first and ending with the local
    // today, January 15, so it starts on January 9. The sum is 3 + 2 = 5, because January 8 and
    // the future entry fall outside.
    auto week = stats.wordsPerDay(7, berlin, now);
    ASSERT_EQ(week.size(), 7u);
    EXPECT_EQ(week.front().date, at("2026-01-08T23:00:00Z"));
    EXPECT_EQ(week.back(), (DictationStats::DayWords{at("2026-01-14T23:00:00Z"), 3}));
    EXPECT_EQ(week[5], (DictationStats::DayWords{at("2026-01-13T23:00:00Z"), 2}));
    std::int64_t total = 0;
    for (const auto& d : week) total += d.words;
    EXPECT_EQ(total, 5);
    EXPECT_TRUE(stats.wordsPerDay(0, berlin, now).empty());

    // In UTC the same entries fall on no day boundary of the list, so they are left out.
    for (const auto& d : stats.wordsPerDay(7, utc, now)) EXPECT_EQ(d.words, 0);
}

TEST_F(DictationStatsTest, FileFormatIsStrict) {
    stats.add(record(at("2026-01-14T23:30:00Z"), "a b", "Mail", 1500), utc);
    nlohmann::ordered_json j = stats;
    EXPECT_EQ(j.begin().key(), "entries");
    EXPECT_EQ(j["entries"][0]["day"], "2026-01-14T00:00:00Z");
    EXPECT_EQ(nlohmann::json::parse(j.dump()).get<DictationStats>(), stats);
    for (const char* key : {"day", "app", "dictations", "words", "characters", "seconds"}) {
        auto broken = nlohmann::json::parse(j.dump());
        broken["entries"][0].erase(key);
        EXPECT_ANY_THROW(broken.get<DictationStats>()) << key;
    }
    auto fractional = nlohmann::json::parse(j.dump());
    fractional["entries"][0]["words"] = 2.5;
    EXPECT_ANY_THROW(fractional.get<DictationStats>());
    auto noIDs = nlohmann::json::parse(j.dump());
    noIDs.erase("countedIDs");
    EXPECT_ANY_THROW(noIDs.get<DictationStats>());
    auto beyond = nlohmann::json::parse(j.dump());
    // This is 2^64 - 1, which a plain conversion to a signed 64-bit count would turn into -1.
    beyond["entries"][0]["words"] = 18446744073709551615u;
    EXPECT_ANY_THROW(beyond.get<DictationStats>());
}

TEST_F(DictationStatsTest, CountsNearTheLimitStopAtIt) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    auto entry = [](const char* day, std::int64_t count) {
        return nlohmann::json{{"day", day},     {"app", "Mail"},         {"dictations", count},
                              {"words", count}, {"characters", count},   {"seconds", 1}};
    };
    struct Case {
        std::int64_t first, second, total;
    };
    // Sums have to stop at the ends of the 64-bit range, as signed overflow is undefined in C++.
    // max - 1 plus 5 gives max, min plus -1 gives min, and max plus min is a plain -1. The two
    // entries lie on different days, so the addition happens in the totals and in usageByApp, not
    // in a stored entry.
    for (const Case& c : {Case{max - 1, 5, max}, Case{max, max, max}, Case{min, -1, min}, Case{max, min, -1}}) {
        SCOPED_TRACE(std::to_string(c.first) + " + " + std::to_string(c.second));
        auto read = nlohmann::json{{"entries", {entry("2026-03-01T00:00:00Z", c.first),
                                                entry("2026-03-02T00:00:00Z", c.second)}},
                                   {"countedIDs", nlohmann::json::array()}}
                        .get<DictationStats>();
        EXPECT_EQ(read.totalWords(), c.total);
        EXPECT_EQ(read.totalDictations(), c.total);
        const auto usage = read.usageByApp(std::nullopt);
        ASSERT_EQ(usage.size(), 1u);
        EXPECT_EQ(usage[0].characters, c.total);
    }
    auto full = nlohmann::json{{"entries", {entry("2026-03-01T00:00:00Z", max)}}, {"countedIDs", nlohmann::json::array()}}
                    .get<DictationStats>();
    // Here the addition happens in the stored entry itself. Its counts stay at max while the
    // seconds still grow from 1 to 2.
    full.add(record(at("2026-03-01T09:00:00Z"), "one two", "Mail"), utc);
    EXPECT_EQ(full.entries()[0], (DictationStats::Entry{at("2026-03-01T00:00:00Z"), "Mail", max, max, max, 2.0}));
}

class DictationStoreTest : public ::testing::Test {
protected:
    platform::testing::ScratchFolder folder{"dictation-store"};
    platform::VirtualClock clock{at("2026-05-01T12:00:00Z")};
    platform::Calendar utc{"UTC"};

    // Each call reads the folder afresh, as a new launch would. The defaults keep up to 500
    // records for 5 hours; tests that pass a retention of 0 turn expiry off.
    std::unique_ptr<DictationStore> open(std::int64_t limit = 500, std::int64_t retentionHours = 5) {
        return std::make_unique<DictationStore>(folder.path(), limit, retentionHours, clock.absolute(), utc);
    }
    Date now() { return clock.absolute().now(); }
    fs::path history() { return folder / DictationStore::historyFileName; }
    fs::path statsFile() { return folder / DictationStore::statsFileName; }
};

TEST_F(DictationStoreTest, CapsTheHistoryButCountsEveryDictation) {
    // 500 dictations already in the history (written directly: 500 adds would mean 1000 synced
    // writes), counted into the statistics at start; the 501st add drops the oldest.
    std::vector<DictationRecord> added;
    nlohmann::ordered_json file = nlohmann::ordered_json::array();
    for (int i = 0; i < 501; ++i) added.push_back(record(now() + std::chrono::seconds(i), "w"));
    // The file lists the newest record first, as records() does. added[500] is held back for the
    // add below.
    for (int i = 499; i >= 0; --i) file.push_back(added[static_cast<std::size_t>(i)]);
    write(history(), file.dump());
    auto store = open(500, 0);
    EXPECT_EQ(store->totalDictations(), 500);
    store->add(added.back());
    ASSERT_EQ(store->records().size(), 500u);
    EXPECT_EQ(store->records().front(), added.back());
    EXPECT_EQ(store->records().back(), added[1]);
    EXPECT_EQ(store->totalDictations(), 501);

    // Both files read back as written; dates without their fraction of a second.
    clock.advance(250ms);
    auto fresh = record(now(), "later");
    store->add(fresh);
    auto reopened = open(500, 0);
    EXPECT_EQ(reopened->records().size(), 500u);
    EXPECT_EQ(reopened->records().front().date, std::chrono::floor<std::chrono::seconds>(fresh.date));
    EXPECT_EQ(reopened->totalDictations(), 502);

    // A limit of 0 keeps no history at all, yet the dictation is still counted: 500 + 1 + 1 + 1 =
    // 503.
    auto none = open(0, 0);
    none->add(record(now()));
    EXPECT_TRUE(none->records().empty());
    EXPECT_EQ(none->totalDictations(), 503);
}

TEST_F(DictationStoreTest, RetentionBoundaryAndDisabledRetention) {
    auto store = open(500, 0);
    // One record is a second past the hour, the next exactly an hour old. With a retention of 1
    // the first expires and the second stays, so the limit itself still counts as fresh. Zero and
    // negative hours switch expiry off, and the file then keeps its bytes even when saving is
    // asked for.
    store->add(record(now() - 1h - 1s));
    store->add(record(now() - 1h));
    store->add(record(now()));
    const auto written = contents(history());
    EXPECT_EQ(store->expire(now(), true), 0);
    store->retentionHours = -3;
    EXPECT_EQ(store->expire(now(), true), 0);
    EXPECT_EQ(contents(history()), written);

    store->retentionHours = 1;
    EXPECT_EQ(store->records().size(), 3u);  // setting it expires nothing by itself
    EXPECT_EQ(store->expire(now(), false), 1);
    EXPECT_EQ(store->records().size(), 2u);
    EXPECT_EQ(contents(history()), written);  // not saved when told not to
    EXPECT_EQ(store->records().back().date, now() - 1h);

    // At start the retention applies and is written.
    clock.advance(2h);
    // The file still holds all three records, as the last expire did not save. Two hours later
    // even the newest is too old, so opening empties the history; the statistics keep their 3.
    auto reopened = open(500, 1);
    EXPECT_TRUE(reopened->records().size() == 0);
    EXPECT_EQ(nlohmann::json::parse(contents(history())).size(), 0u);
    EXPECT_EQ(reopened->totalDictations(), 3);
}

TEST_F(DictationStoreTest, ChangesAreInTheFilesAtOnceAndOnTheDiskBeforeTheStoreIsGone) {
    // A sync that takes its time and fails once: the store neither waits for it nor stops on it.
    struct Syncs {
        // The sync function may run on another thread than the test, so the list and the flag are
        // touched under this mutex.
        std::mutex mutex;
        std::vector<std::string> done;
        bool failNext = true;
    };
    auto syncs = std::make_shared<Syncs>();
    auto slowSync = [syncs](const fs::path& file) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(syncs->mutex);
        // exchange clears the flag as it reads it, so the first sync fails and the later ones
        // succeed.
        if (std::exchange(syncs->failNext, false)) throw std::runtime_error("the disk is gone");
        syncs->done.push_back(file.filename().string());
    };
    auto synced = [&](const std::string& name) {
        std::lock_guard lock(syncs->mutex);
        return std::count(syncs->done.begin(), syncs->done.end(), name);
    };
    auto store = std::make_unique<DictationStore>(folder.path(), 500, 0, clock.absolute(), utc, slowSync);
    auto first = record(now(), "raw words");
    store->add(first);
    // Readable whole at once, by this process or the next.
    EXPECT_EQ(nlohmann::json::parse(contents(history())).front().at("text"), "raw words");
    EXPECT_EQ(open(500, 0)->records(), std::vector<DictationRecord>{first});

    store->waitForDisk();
    // The add wrote both files, so two syncs were due, and the one that threw was not recorded.
    EXPECT_EQ(synced(DictationStore::historyFileName) + synced(DictationStore::statsFileName), 1);  // one failed

    auto finished = first;
    finished.text = "final words";
    store->update(finished);
    store->add(record(now(), "second"));
    // The destructor has to finish the outstanding syncs, so the counts can be read right after it
    // without another wait.
    store.reset();
    // Every file written was synced after its last write before the store went away.
    EXPECT_GE(synced(DictationStore::historyFileName), 2);
    EXPECT_GE(synced(DictationStore::statsFileName), 1);
    EXPECT_EQ(nlohmann::json::parse(contents(history())).size(), 2u);
    // No temporary file is left beside them.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    // A directory is listed in no fixed order. Once sorted, the statistics file comes first,
    // because the hyphen in its name sorts before the letter s.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{DictationStore::statsFileName, DictationStore::historyFileName}));
}

TEST_F(DictationStoreTest, TheHistoryFileIsTheWholeHistoryPrettyPrintedAfterEveryChange) {
    // The file is put together from each record's lines of the last write; a changed record, also one
    // that comes back under a known id with other fields, must not keep its old lines.
    auto store = open(3, 0);
    // Builds the expected file from scratch out of records(), with an indent of 2, so old lines
    // that were reused by mistake show as a difference.
    auto expectFile = [&](const char* after) {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto& r : store->records()) array.push_back(r);
        EXPECT_EQ(contents(history()), array.dump(2)) << after;
    };
    auto a = record(now(), "first \"quoted\"\nline", std::nullopt);
    auto b = record(now(), "second \u00e9", "Mail");
    store->add(a);
    expectFile("one add");
    store->add(b);
    store->add(record(now(), "third"));
    expectFile("three adds");
    auto changed = a;
    changed.text = "first, polished";
    changed.timings = "record 1ms | stt 2ms | polish 3ms | inject 4ms";
    store->update(changed);
    expectFile("an update");
    auto again = b;
    again.targetApp.reset();
    // Before this the store holds third, b and the updated a, newest first; afterwards it holds
    // again, third and b. Finding a record's lines by id alone would give both copies the same
    // text.
    store->add(again);  // the cap drops the oldest; b's id now stands twice with different fields
    expectFile("an id added again");
    store->remove(again);
    expectFile("a removal");
    store->clear();
    expectFile("clearing");
    EXPECT_EQ(contents(history()), "[]");
}

TEST_F(DictationStoreTest, UpdateRemoveAndClear) {
    auto store = open();
    auto a = record(now(), "first words");
    auto b = record(now(), "second");
    store->add(a);
    store->add(b);
    auto changed = a;
    changed.text = "final text here";
    store->update(changed);
    // The record a is the older one, so it stands at index 1, and the update leaves it there.
    EXPECT_EQ(store->records()[1], changed);
    // That is 2 words from the first text of a plus 1 from b; counting the new text would give 4.
    EXPECT_EQ(store->totalWords(), 3);  // counted with the first text

    // With the file gone, a write would bring it back, so its absence shows that an unknown id
    // causes none.
    fs::remove(history());
    store->update(record(now(), "unknown id"));
    EXPECT_FALSE(fs::exists(history()));  // nothing written

    int announced = 0;
    auto connection = store->recordsWillChange.connect([&] { ++announced; });
    store->remove(b);
    EXPECT_EQ(store->records(), std::vector<DictationRecord>{changed});
    EXPECT_TRUE(fs::exists(history()));
    store->clear();
    EXPECT_TRUE(store->records().empty());
    // One signal came from remove and one from clear. The statistics below still show both
    // dictations, as neither call takes anything from them.
    EXPECT_EQ(announced, 2);
    EXPECT_EQ(store->totalWords(), 3);
    EXPECT_EQ(store->totalDictations(), 2);
    EXPECT_EQ(store->usageByApp(std::nullopt).front().dictations, 2);
    EXPECT_EQ(store->wordsPerDay(1, utc, now()).front().words, 3);
}

TEST_F(DictationStoreTest, DamagedHistoryIsSetAsideNotOverwritten) {
    auto good = record(now(), "kept");
    nlohmann::ordered_json one = good;
    auto noText = one;
    noText.erase("text");
    auto numericDate = one;
    numericDate["date"] = 1700000000;
    // In the second text one record is good and one lacks its text. The whole file is set aside
    // all the same, so the good record is not loaded on its own.
    for (const std::string& damaged :
         {std::string("{ not json"), "[" + one.dump() + "," + noText.dump() + "]", "[" + numericDate.dump() + "]"}) {
        SCOPED_TRACE(damaged);
        // The name has to be free again in each round, or the next damaged file would get a
        // numbered one.
        fs::remove(folder / "dictations.json.corrupt");
        write(history(), damaged);
        auto store = open();
        EXPECT_TRUE(store->records().empty());
        EXPECT_FALSE(fs::exists(history()));
        EXPECT_EQ(contents(folder / "dictations.json.corrupt"), damaged);

        store->add(record(now()));
        EXPECT_EQ(store->records().size(), 1u);
        EXPECT_EQ(contents(folder / "dictations.json.corrupt"), damaged);
    }

    // A second damaged file does not replace the first one set aside.
    write(history(), "also broken");
    auto store = open();
    EXPECT_EQ(contents(folder / "dictations.json.corrupt.1"), "also broken");

    // load() of a damaged file also sets it aside; of a missing one keeps the history.
    store->add(record(now()));
    ASSERT_EQ(store->records().size(), 1u);
    fs::remove(history());
    store->load();
    EXPECT_EQ(store->records().size(), 1u);
    // Valid JSON that holds no record counts as damaged as well. Two names are taken by now, so
    // this copy gets the number 2.
    write(history(), "[1]");
    store->load();
    EXPECT_TRUE(store->records().empty());
    EXPECT_EQ(contents(folder / "dictations.json.corrupt.2"), "[1]");
}

TEST_F(DictationStoreTest, StatisticsAreRebuiltFromTheHistory) {
    {
        // Both records are younger than the 5 hours that open() keeps, so they are still in the
        // history for the recount. The block ends this store before its statistics file is
        // removed.
        auto store = open();
        store->add(record(now() - 2h, "a b", "Mail"));
        store->add(record(now() - 1h, "c", "Notes"));
    }
    // Missing statistics: counted again from the history and written.
    fs::remove(statsFile());
    {
        auto store = open();
        EXPECT_EQ(store->totalDictations(), 2);
        EXPECT_EQ(store->totalWords(), 3);
        EXPECT_TRUE(fs::exists(statsFile()));
    }
    // Counted once across launches.
    EXPECT_EQ(open()->totalDictations(), 2);

    // Damaged statistics: set aside with their bytes, rebuilt from the history.
    write(statsFile(), R"({"entries": [], "countedIDs": 5})");
    auto store = open();
    EXPECT_EQ(store->totalDictations(), 2);
    EXPECT_EQ(contents(folder / "dictation-stats.json.corrupt"), R"({"entries": [], "countedIDs": 5})");
    EXPECT_EQ(nlohmann::json::parse(contents(statsFile())).get<DictationStats>(), store->stats());
}

}  // namespace
}  // namespace LorvanCore
