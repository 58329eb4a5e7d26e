// The rules in span order, and their one-time tables under concurrent first use.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "textnorm/src/tn/en/address.h"
#include "textnorm/src/tn/en/electronic.h"
#include "textnorm/src/tn/en/measure.h"
#include "textnorm/src/tn/en/rules.h"
#include "textnorm/src/tn/en/whitelist.h"

namespace en = textnorm::tn::en;

namespace {

// Asks one rule directly, so its answer is seen even where an earlier rule would take the text. An
// unknown name counts as a failure as well as giving nullopt; otherwise a misspelt name would pass
// for a rule that refuses its text, which some rows below expect.
std::optional<std::string> byName(std::string_view name, std::string_view text) {
    for (const auto& rule : en::span_rules())
        if (rule.name == name) return rule.parse(text);
    // Records the failure and goes on. FAIL and the ASSERT macros return without a value, so they
    // cannot stand in a function that returns one.
    ADD_FAILURE() << "no rule " << name;
    return std::nullopt;
}

// One span each rule reads, so that every table is consulted.
constexpr std::pair<std::string_view, std::string_view> kSamples[] = {
    {"whitelist", "Dr."},        {"math", "2+2=4"},          {"roman", "Chapter IV"},
    {"money", "$5.50"},          {"measure", "5 km"},        {"address", "123 N 5th Ave, Springfield, IL 62704"},
    {"date", "25/12/2024"},      {"time", "10:30 pm est"},   {"fraction", "3/4"},
    {"electronic", "https://developerearlyaccess.example.de/index.html"},
    {"range", "5-10 kg"},        {"telephone", "(555) 123-4567"}, {"ordinal", "21st"},
    {"decimal", "3.14"},         {"cardinal", "1,234"},      {"serial", "B-52"},
    {"word", "R&D"},
};

}  // namespace

// Place in the list and score are two separate things: roman with 94 stands before money with 95,
// and fraction with 81 before electronic with 82. Sorting the rules by score would break this
// order.
TEST(TnRules, SpanOrderAndScores) {
    const auto& rules = en::span_rules();
    const std::pair<std::string_view, int> expected[] = {
        {"whitelist", 100}, {"math", 96},      {"roman", 94},    {"money", 95},    {"measure", 90},
        {"address", 89},    {"date", 88},      {"time", 85},     {"fraction", 81}, {"electronic", 82},
        {"range", 79},      {"telephone", 78}, {"ordinal", 75},  {"decimal", 73},  {"cardinal", 70},
        {"serial", 65},     {"word", 60},
    };
    // The loop below uses one index for both lists, so a difference in size has to stop the test
    // before it reads past the end of the expected rows.
    ASSERT_EQ(rules.size(), std::size(expected));
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].name, expected[i].first);
        EXPECT_EQ(rules[i].score, expected[i].second);
    }
    // The result names the rule that answered and its score beside the words, so this shows who
    // took the text as well as how it was read.
    const auto chapter = en::read_span("Chapter IV");
    ASSERT_TRUE(chapter);
    EXPECT_EQ(chapter->rule, "roman");
    EXPECT_EQ(chapter->score, 94);
    EXPECT_EQ(chapter->text, "Chapter four");
    EXPECT_EQ(en::read_span("hello"), std::nullopt);
    EXPECT_EQ(en::read_span(""), std::nullopt);
    // The driver offers the longer span first: the amount with the full stop goes to no rule that eats it.
    EXPECT_EQ(en::read_span("$5.50."), std::nullopt);
    EXPECT_EQ(en::read_span("$5.50")->text, "five dollars fifty cents");
}

// "Washington DC" is here because D and C are also roman numerals: the roman rule must leave such
// a word alone.
TEST(TnRules, ReadingsANewUserTriesFirst) {
    const std::tuple<std::string_view, std::string_view, std::optional<std::string>> rows[] = {
        {"money", "$5.50", "five dollars fifty cents"},
        {"money", "£2.5m", "two point five million pounds"},
        {"money", "$5.50.", std::nullopt},
        {"measure", "10x20 m2", "ten by twenty square meters"},
        {"date", "25/12/2024", "the twenty fifth of december twenty twenty four"},
        {"time", "10:30 pm est", "ten thirty PM EST"},
        {"address", "123 N 5th Ave", "one twenty three North fifth Avenue"},
        {"electronic", "john.smith@example.com", "john dot smith at example dot com"},
        {"telephone", "(555) 123-4567", "five five five, one two three, four five six seven"},
        {"range", "1990-1995", "nineteen ninety to nineteen ninety five"},
        {"roman", "Washington DC", std::nullopt},
        {"whitelist", "U.S.A.", "USA"},
        {"serial", "B-52", "B-fifty two"},
        {"cardinal", "1,234", "one thousand two hundred and thirty four"},
    };
    for (const auto& [rule, text, spoken] : rows) EXPECT_EQ(byName(rule, text), spoken) << rule << " " << text;
}

// Eight threads make the first call of every rule at once; each table is built once and every thread
// reads the same answers (the tsan preset runs this too).
TEST(TnRules, FirstCallsFromEightThreadsAgree) {
    constexpr int kThreads = 8;
    // Holds each thread until all eight have arrived, so that their calls overlap instead of
    // following the order in which the threads were started.
    std::latch start(kThreads);
    // Both outer vectors get their full size before a thread starts, and a thread writes only to
    // the slot of its own number. That is why no lock is needed; growing these vectors inside the
    // threads would be a data race.
    std::vector<std::vector<std::optional<std::string>>> answers(kThreads);
    std::vector<std::vector<const void*>> tables(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (const auto& [rule, text] : kSamples) answers[t].push_back(byName(rule, text));
            // Addresses are collected, not contents: two copies of a table would compare equal,
            // but only one shared object has the same address in every thread.
            tables[t] = {&en::measure::units(),          &en::whitelist::table(),    &en::address::directional(),
                         &en::address::suffix(),         &en::address::state(),      &en::electronic::protocol_upper(),
                         &en::electronic::gtld(),        &en::electronic::cctld(),   &en::electronic::brand(),
                         &en::electronic::ext_upper(),   &en::electronic::words()};
        });
    }
    // Joining comes before the answers are read. It is also needed because destroying a
    // std::thread that is still joinable terminates the program.
    for (auto& thread : threads) thread.join();
    // Agreement alone would also hold if no rule answered at all, so the first thread's answers
    // must be real readings.
    for (std::size_t i = 0; i < std::size(kSamples); ++i) EXPECT_TRUE(answers[0][i]) << kSamples[i].first;
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(answers[t], answers[0]);
        EXPECT_EQ(tables[t], tables[0]);
    }
    // Index 9 is the electronic row of the samples, counted from 0; a row inserted before it moves
    // this check. The host is parted into words, and "de" and "html" come out in capitals.
    EXPECT_EQ(answers[0][9], "HTTPS colon slash slash developer early access dot example dot DE slash index dot HTML");
}
