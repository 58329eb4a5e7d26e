// The sentence driver of both directions, the custom rules it consults first, and the C entries.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "textnorm/include/textnorm/normalize.h"
#include "textnorm/include/textnorm/textnorm.h"
#include "textnorm/src/custom_rules.h"
#include "textnorm/src/fst/engine/internals.h"
#include "textnorm/src/lib/driver.h"

namespace lib = textnorm::lib;
namespace rules = textnorm::custom_rules;

namespace {

std::string sentence(std::string_view text, std::uint32_t span = 16, bool aviation = false, bool keep = false) {
    return lib::normalize_sentence_inner(text, span, aviation, keep);
}

// Joins the tokens as "text|text" with a "_" for each blank separator.
std::string tokens(std::string_view text) {
    std::string out;
    for (const auto& t : lib::pretokenize(text)) {
        if (!out.empty()) out += '|';
        if (!t.separator.empty()) out += '_';
        out += t.text;
    }
    return out;
}

std::string rejoined(std::string_view text) {
    std::string out;
    for (const auto& t : lib::pretokenize(text)) lib::push_detokenized(out, t.separator, t.text);
    return out;
}

// Both suites change the process-wide rule store: each case starts and ends with it empty.
struct CustomRules : ::testing::Test {
    void SetUp() override { rules::clear_rules(); }
    void TearDown() override { rules::clear_rules(); }
};
struct CInterface : CustomRules {};

}  // namespace

TEST(SentenceDriver, CutsWordsIntoTokens) {
    const std::pair<const char*, const char*> cases[] = {
        {"don't", "don|'|t"},
        {"x,y", "x,y"},
        {"hello!world", "hello|!|world"},
        {"?!", "?|!"},
        {"a\tb\nc  d", "a|_b|_c|_d"},
        {"(twenty five)", "(|twenty|_five|)"},
        {"  \"quoted,\"  ", "\"|quoted|,|\""},
        {"a–b §5", "a|–|b|_§|5"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(tokens(text), expected) << text;
    EXPECT_EQ(rejoined("hello!world"), "hello! world");
    EXPECT_EQ(rejoined("  a\t\tb  (c) x,y ?! "), "a b (c) x,y ?!");
    EXPECT_EQ(rejoined("don't"), "don't");
}

TEST(SentenceDriver, ReplacesTheLongestRecognisedSpans) {
    const std::pair<const char*, const char*> cases[] = {
        {"twenty fifth of May two thousand and three", "25th of May 2003"},
        {"the meeting is on the fifth of may nineteen ninety", "the meeting is on 5 may 1990"},
        {"i paid twenty five dollars and fifty cents", "i paid $25.50"},
        {"call me at five thirty p m", "call me at 05:30 p.m."},
        {"flight level three forty five", "flight level 03:45"},
        {"second", "2nd"},
        {"(twenty five)", "(25)"},
        {"", ""},
        {" \t ", ""},
        {"  plain\twords   here ", "plain words here"},
        {"zero apples", "zero apples"},
        // Whitelisted words inside a longer span leave the rest of the span to the other rules.
        {"doctor smith has twenty five patients", "dr. smith has 25 patients"},
        {"the doctorate", "the doctorate"},
        {"for example five dollars", "e.g. $5"},
        // Words before a spoken address stay open to the other rules.
        {"send it to john dot smith at example dot com", "send it to john.smith@example.com"},
        {"on the fifth of may email me at john dot smith at example dot com",
         "on 5 may email me at john.smith@example.com"},
        // Closing marks land without a blank before them, opening marks without one after.
        {"hello world period", "hello world."},
        {"hello comma world", "hello, world"},
        {"open parenthesis hi close parenthesis", "(hi)"},
        {"wait ellipsis what question mark", "wait... what?"},
        {"a dash b", "a - b"},
        {"the one thousand one hundredth visitor", "the 1100th visitor"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(sentence(text), expected) << text;
}

TEST(SentenceDriver, HonoursItsOptions) {
    EXPECT_EQ(sentence("twenty five", 1), "20 5");
    EXPECT_EQ(sentence("twenty five", 0), sentence("twenty five", 1));
    EXPECT_EQ(sentence("twenty five dollars", 2), "25 dollars");
    EXPECT_EQ(sentence("flight level three forty five", 16, true), "flight level 345");
    EXPECT_EQ(sentence("Second", 16, false, true), "Second");
    EXPECT_EQ(sentence("the second of may", 16, false, true), "2 may");
    EXPECT_EQ(sentence("second", 16, false, false), "2nd");
    // Five or more words are one plain cardinal only when they all say one number (a digit run reads as its
    // digits); with the aviation reader the plain one is never used.
    EXPECT_EQ(sentence("one two three four five"), "12345");
    EXPECT_EQ(sentence("one two three four five six seven eight nine ten"), "123456789 10");
    EXPECT_EQ(sentence("one two three four"), "1234");
    EXPECT_EQ(sentence("twenty five", 16, true), "25");
    EXPECT_EQ(sentence("three forty five apples", 16, true), "345 apples");
    // Whole-input modes trim, and answer only for the whole text.
    EXPECT_EQ(lib::normalize_inner("  twenty five  ", false), "25");
    EXPECT_EQ(lib::normalize_inner(" hello world ", false), "hello world");
    EXPECT_EQ(lib::normalize_inner("second", true), "second");
    EXPECT_EQ(lib::normalize_inner("second", false), "2nd");
    EXPECT_EQ(lib::normalize_inner("the doctorate", false), "the dr.ate");
    EXPECT_EQ(lib::normalize_inner("five five five one two three four", false), "555-1234");
    EXPECT_EQ(lib::tn_normalize(" $5.50 "), "five dollars fifty cents");
    EXPECT_EQ(lib::tn_normalize("hello"), "hello");
    EXPECT_FALSE(lib::tn_parse_span(""));
    EXPECT_EQ(lib::tn_parse_span("$5")->second, 95);
}

// Spoken numbers of five words or more inside sentences come out as one number, or as one digit run.
TEST(SentenceDriver, LongSpokenNumbersStayWhole) {
    const std::pair<const char*, const char*> cases[] = {
        {"i have two hundred and fifty four apples", "i have 254 apples"},
        {"about forty six thousand six hundred sixty four people came", "about 46664 people came"},
        {"it was minus twenty five thousand thirty seven degrees", "it was -25037 degrees"},
        {"my number is one two three one two three five six seven eight thanks", "my number is 1231235678 thanks"},
        {"code zero one two three four five", "code 012345"},
        {"one million two hundred thirty four thousand five hundred sixty seven", "1234567"},
        {"nineteen hundred and fifty four was a year", "1954 was a year"},
        {"a hundred and one dalmatians", "101 dalmatians"},
        {"one two three four five six seven eight nine zero one two", "123456789012"},
        {"nine hundred ninety nine thousand nine hundred ninety nine and then", "999999 and then"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(sentence(text), expected) << text;
    // Words of two numbers are no one number: the shorter spans read them.
    EXPECT_EQ(sentence("one hundred two hundred three hundred four hundred"),
              sentence("one hundred two hundred") + " " + sentence("three hundred four hundred"));
}

TEST(SentenceDriver, ReadsWrittenSentencesAloud) {
    const std::pair<const char*, const char*> cases[] = {
        {"Dr. Smith lives at 123 Main St, Springfield, IL 62704.",
         "doctor Smith lives at one twenty three Main Street, Springfield, Illinois six two seven zero four."},
        {"The meeting is on January 5, 2024 at 10:30 pm and costs $5.50.",
         "The meeting is on january fifth, twenty twenty four at ten thirty PM and costs five dollars fifty cents."},
        {"He said ``hi``", "He said \"hi\""},
        {"", ""},
        // Initials never take the full stop and the blank of the sentence before or after them.
        {"I like cake. U.S. troops left.", "I like cake. US troops left."},
        {"It was 5. A.B. left.", "It was five. AB left."},
        {"We met in the U.S.A.. Then we left.", "We met in the USA. Then we left."},
        // A sentence that ends in a date or a number keeps its full stop.
        {"We met on 26 May. It rained.", "We met on the twenty sixth of may. It rained."},
        {"It was 1/5/2024. Then it rained.", "It was january fifth twenty twenty four. Then it rained."},
        {"In 1984. Then", "In nineteen eighty four. Then"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(lib::tn_normalize_sentence_with_max_span(text, 16), expected) << text;
    // A telephone number reads at a sentence's end as it reads inside one, and the stop stays.
    for (const char* number : {"555-1234", "(555) 123-4567", "+1 555 123 4567"}) {
        const std::string inside = lib::tn_normalize_sentence_with_max_span(std::string("Call ") + number + " now", 16);
        const std::string spoken = inside.substr(0, inside.size() - 4);
        EXPECT_EQ(lib::tn_normalize_sentence_with_max_span(std::string("Call ") + number + ". Then", 16), spoken + ". Then")
            << number;
    }
}

TEST(SentenceDriver, LeavesOrdinaryWordsAsTheyAre) {
    // Words no rule reads in either direction, with none of the marks the rules know.
    static const char* const kWords[] = {
        "apple", "river",  "quiet", "garden", "window", "yellow", "simple", "bridge", "kitchen", "happy",
        "little", "forest", "silver", "gentle", "basket", "candle", "pocket", "wonder", "travel", "summer",
        "orange", "planet", "ladder", "cotton", "button", "pepper", "marble", "velvet", "harbor", "meadow",
        "castle", "shadow", "thunder", "whisper", "lantern", "pillow", "rocket", "saddle", "tunnel", "violet"};
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
    std::uniform_int_distribution<int> length(1, 20), blanks(1, 3);
    for (int i = 0; i < 2000; ++i) {
        std::string text = "  ", expected;
        for (int w = length(random); w > 0; --w) {
            const char* word = kWords[pick(random)];
            text += word;
            text.append(static_cast<std::size_t>(blanks(random)), i % 3 == 0 ? '\t' : ' ');
            if (!expected.empty()) expected += ' ';
            expected += word;
        }
        ASSERT_EQ(sentence(text), expected) << text;
        ASSERT_EQ(lib::tn_normalize_sentence_with_max_span(text, 16), expected) << text;
    }
}

TEST_F(CustomRules, AddReplaceRemoveAndLookUp) {
    rules::add_rule("Open AI", "OpenAI");
    rules::add_rule("ChatGPT", "ChatGPT");
    rules::add_rule("open ai", "Open AI Inc.");
    EXPECT_EQ(rules::rule_count(), 2u);
    EXPECT_EQ(rules::parse("  OPEN AI \t"), "Open AI Inc.");
    EXPECT_TRUE(rules::remove_rule("OPEN AI"));
    EXPECT_FALSE(rules::remove_rule("OPEN AI"));
    EXPECT_EQ(rules::rule_count(), 1u);
    EXPECT_FALSE(rules::parse("open ai"));

    rules::add_rule(" padded ", "x");
    EXPECT_FALSE(rules::parse(" padded "));
    rules::add_rule("open ai", "OpenAI");
    EXPECT_EQ(sentence("i use open ai daily"), "i use OpenAI daily");
    EXPECT_EQ(lib::normalize_inner("Open AI", false), "OpenAI");
    // Custom rules come before every built-in rule.
    rules::add_rule("twenty five", "XXV");
    EXPECT_EQ(sentence("twenty five apples"), "XXV apples");
    // An empty written form answers the whole-input mode and is no candidate in a sentence.
    rules::add_rule("um", "");
    EXPECT_EQ(lib::normalize_inner("um", false), "");
    EXPECT_EQ(sentence("um hello"), "um hello");
    rules::add_rule("", "empty");
    EXPECT_EQ(lib::normalize_inner("   ", false), "empty");
    EXPECT_EQ(sentence("   "), "");
    rules::clear_rules();
    EXPECT_EQ(rules::rule_count(), 0u);
}

TEST_F(CustomRules, LookupsSeeTheStoreBeforeOrAfterEachChange) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 8; ++w)
        threads.emplace_back([w] {
            const std::string key = "code word " + std::to_string(w);
            for (int i = 0; i < 300; ++i) {
                rules::add_rule(key, "A" + std::to_string(w));
                rules::add_rule(key, "B" + std::to_string(w));
                rules::remove_rule(key);
            }
        });
    for (int r = 0; r < 8; ++r)
        threads.emplace_back([r, &stop, &wrong] {
            const std::string w = std::to_string(r);
            const std::string text = "say code word " + w + " now";
            while (!stop.load()) {
                const std::string out = sentence(text);
                if (out != text && out != "say A" + w + " now" && out != "say B" + w + " now") ++wrong;
                (void)rules::rule_count();
            }
        });
    for (int i = 0; i < 8; ++i) threads[static_cast<std::size_t>(i)].join();
    stop = true;
    for (std::size_t i = 8; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(rules::rule_count(), 0u);
}

namespace {

// The entry's result as a string, or "(null)"; the result is released.
std::string take(char* result) {
    if (result == nullptr) return "(null)";
    std::string s = result;
    nemo_free_string(result);
    return s;
}

}  // namespace

TEST_F(CInterface, RefusesMissingAndInvalidText) {
    const char* invalid[] = {"\xC0\xAF", "a\xED\xA0\x80", "ab\xE2\x82", "\xF4\x90\x80\x80", "\xFF", "\x80"};
    for (const char* bad : invalid) {
        EXPECT_EQ(take(nemo_normalize(bad)), "(null)");
        EXPECT_EQ(take(nemo_normalize_sentence(bad)), "(null)");
        EXPECT_EQ(take(nemo_normalize_sentence_with_options(bad, 0, 0, 0)), "(null)");
        EXPECT_EQ(take(nemo_tn_normalize(bad)), "(null)");
        EXPECT_EQ(take(nemo_tn_normalize_sentence(bad)), "(null)");
        EXPECT_EQ(take(nemo_tn_fst(bad, "en")), "(null)");
        EXPECT_EQ(take(nemo_tn_fst("hello", bad)), "(null)");
        nemo_add_rule(bad, "x");
        nemo_add_rule("x", bad);
        EXPECT_FALSE(nemo_remove_rule(bad));
    }
    EXPECT_EQ(nemo_rule_count(), 0u);
    EXPECT_EQ(take(nemo_normalize(nullptr)), "(null)");
    EXPECT_EQ(take(nemo_normalize_sentence(nullptr)), "(null)");
    EXPECT_EQ(take(nemo_normalize_sentence_with_options(nullptr, 1, 3, 1)), "(null)");
    EXPECT_EQ(take(nemo_tn_normalize(nullptr)), "(null)");
    EXPECT_EQ(take(nemo_tn_normalize_sentence(nullptr)), "(null)");
    EXPECT_EQ(take(nemo_tn_fst(nullptr, "en")), "(null)");
    EXPECT_EQ(take(nemo_tn_fst("hello", nullptr)), "(null)");
    nemo_add_rule(nullptr, "x");
    nemo_add_rule("x", nullptr);
    EXPECT_FALSE(nemo_remove_rule(nullptr));
    EXPECT_EQ(nemo_rule_count(), 0u);
    nemo_free_string(nullptr);
    // Valid text of every length of character passes.
    EXPECT_EQ(take(nemo_normalize("é ✓ 😀")), "é ✓ 😀");
}

TEST_F(CInterface, Entries) {
    EXPECT_EQ(take(nemo_normalize("twenty five")), "25");
    EXPECT_EQ(take(nemo_normalize_sentence("i paid twenty five dollars")), "i paid $25");
    EXPECT_EQ(take(nemo_normalize_sentence_with_options("flight level three forty five", 1, 0, 0)),
              "flight level 345");
    EXPECT_EQ(take(nemo_normalize_sentence_with_options("second", 0, 0, 1)), "second");
    EXPECT_EQ(take(nemo_normalize_sentence_with_options("a b twenty five", 0, 0, 0)),
              take(nemo_normalize_sentence("a b twenty five")));
    EXPECT_EQ(take(nemo_tn_normalize("$5.50")), "five dollars fifty cents");
    EXPECT_EQ(take(nemo_tn_normalize_sentence("It costs $5.")), "It costs five dollars.");

    const char* const version = nemo_version();
    EXPECT_STREQ(version, "0.3.0");
    EXPECT_EQ(nemo_version(), version);

    nemo_add_rule("Open AI", "OpenAI");
    nemo_add_rule("open ai", "Open AI Inc.");
    EXPECT_EQ(nemo_rule_count(), 1u);
    EXPECT_EQ(take(nemo_normalize("OPEN AI")), "Open AI Inc.");
    EXPECT_FALSE(nemo_remove_rule("unknown"));
    EXPECT_TRUE(nemo_remove_rule("OPEN AI"));
    nemo_add_rule("a", "1");
    nemo_add_rule("b", "2");
    EXPECT_EQ(nemo_rule_count(), 2u);
    nemo_clear_rules();
    EXPECT_EQ(nemo_rule_count(), 0u);

    // A result holding a NUL byte cannot cross as a C string.
    rules::add_rule("nul", std::string_view("a\0b", 3));
    EXPECT_EQ(take(nemo_normalize("nul")), "(null)");
    EXPECT_EQ(take(nemo_normalize_sentence("say nul")), "(null)");
}

TEST_F(CInterface, RefusedLanguageCodesLoadNoGrammar) {
    const std::size_t before = textnorm::fst::internals::loads();
    for (const char* code : {"EN", "en-US", "", "e", "zz", "en "}) EXPECT_EQ(take(nemo_tn_fst("hello", code)), "(null)") << code;
    EXPECT_EQ(textnorm::fst::internals::loads(), before);
    EXPECT_EQ(take(nemo_tn_fst("It costs $25.", "en")), "It costs twenty five dollars.");
    EXPECT_EQ(take(nemo_tn_fst("共有10500人。", "zh")), "共有一万零五百人。");
}

// The C++ entries answer as the C entries do, with none where those give NULL, and take text the C entries
// cannot: a NUL byte inside is refused, not read up to.
TEST_F(CInterface, CppEntriesAnswerAsTheCEntries) {
    const char* texts[] = {"It costs $25.", "i paid twenty five dollars", "", "  ", "é ✓ 😀", "\xC0\xAF"};
    for (const char* text : texts) {
        const auto same = [](char* c, const std::optional<std::string>& cpp) { return take(c) == cpp.value_or("(null)"); };
        EXPECT_TRUE(same(nemo_normalize(text), textnorm::normalize(text))) << text;
        EXPECT_TRUE(same(nemo_normalize_sentence(text), textnorm::normalize_sentence(text))) << text;
        EXPECT_TRUE(same(nemo_normalize_sentence_with_options(text, 1, 0, 1), textnorm::normalize_sentence(text, true, 0, true)))
            << text;
        EXPECT_TRUE(same(nemo_tn_normalize(text), textnorm::tn_normalize(text))) << text;
        EXPECT_TRUE(same(nemo_tn_normalize_sentence(text), textnorm::tn_normalize_sentence(text))) << text;
        for (const char* code : {"en", "zh", "EN", "en-US"})
            EXPECT_TRUE(same(nemo_tn_fst(text, code), textnorm::tn_fst(text, code))) << text << " " << code;
    }
    EXPECT_EQ(textnorm::tn_fst(std::string_view("$5\0$6", 5), "en"), std::nullopt);
    EXPECT_EQ(textnorm::normalize_sentence(std::string_view("twenty\0five", 11)), std::nullopt);
    rules::add_rule("nul", std::string_view("a\0b", 3));
    EXPECT_EQ(textnorm::normalize("nul"), std::nullopt);
}

// Memory running out inside the library: a C++ caller gets textnorm::Error and carries on, a C caller's
// process ends. Each in a child process whose address space leaves no room for the reading of the text.
TEST_F(CInterface, AFaultIsThrownToCppCallersAndEndsCCallers) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's shadow memory takes more address space than any cap leaves";
#endif
    // The grammars load first, so that only the reading of the text needs memory.
    // Its reading asks for more memory at once than the cap leaves and than any block the tests before
    // could have left free. Made in one allocation, so that it leaves none itself.
    constexpr std::size_t kBytes = std::size_t{48} << 20;
    const std::string sentence = "It costs $25. ";
    std::string text;
    text.reserve(kBytes + sentence.size());
    while (text.size() < kBytes) text += sentence;
    ASSERT_TRUE(textnorm::tn_fst("$25", "de"));
    const auto inChild = [&](const std::function<int()>& work) {
        const pid_t child = ::fork();
        if (child == 0) {
            rlimit now{};
            ::getrlimit(RLIMIT_AS, &now);
            // A few megabytes above what the process has mapped already.
            std::ifstream status("/proc/self/status");
            std::string line;
            rlim_t mapped = 0;
            while (std::getline(status, line))
                if (line.rfind("VmSize:", 0) == 0) mapped = std::stoull(line.substr(7)) * 1024;
            const rlimit cap{mapped + (rlim_t{4} << 20), now.rlim_max};
            ::setrlimit(RLIMIT_AS, &cap);
            ::_exit(work());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    const int cpp = inChild([&] {
        try {
            textnorm::tn_fst(text, "de");
            return 1;
        } catch (const textnorm::Error&) {
            return 0;
        }
    });
    EXPECT_TRUE(WIFEXITED(cpp) && WEXITSTATUS(cpp) == 0) << cpp;
    const int c = inChild([&] {
        nemo_free_string(nemo_tn_fst(text.c_str(), "de"));
        return 1;
    });
    EXPECT_TRUE(WIFSIGNALED(c) && WTERMSIG(c) == SIGABRT) << c;
}
