// Texts of a chapter's length through the C entries, each in a child process capped as `ulimit -v 4G`
// caps a user's: every one comes back, read to its last sentence.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "textnorm/include/textnorm/textnorm.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A megabyte outside the sanitizer build, which runs some ten times slower.
constexpr std::size_t kGrammarBytes = kSanitized ? std::size_t{64} << 10 : std::size_t{1} << 20;
constexpr std::size_t kSentenceBytes = kSanitized ? std::size_t{64} << 10 : std::size_t{1} << 20;

enum class Entry { grammar, writtenSentence, spokenSentence };
enum class Shape { prose, oneWord, digits, brackets, controlBytes, unbroken };

struct LongText {
    const char* name;
    Entry entry;
    const char* language;
    Shape shape;
};

void PrintTo(const LongText& c, std::ostream* out) { *out << c.name; }

struct Vocabulary {
    const char* language;
    std::vector<const char*> words;
    std::vector<const char*> forms;
    const char* last;  // the text's last sentence
};

const std::vector<Vocabulary>& vocabularies() {
    static const std::vector<Vocabulary> all = {
        {"en", {"the", "meeting", "moved", "to", "Thursday", "because", "our", "budget", "needs", "more", "time"},
         {"$25", "10:30 pm", "January 5, 2024", "1984", "3 cats", "1st", "3.14", "$2.5 million", "555-123-4567",
          "jane@example.com", "2 1/2", "(42)"},
         "That is the end of it."},
        {"de", {"das", "sind", "Menschen", "und", "wir", "haben", "heute", "etwa", "Grad"},
         {"1.234.567", "3,14", "am 3. Mai 2024", "der 3. Versuch", "10:30 Uhr", "5,50 €", "20 °C"},
         "Das ist das Ende."},
        {"es", {"hay", "libros", "en", "la", "casa", "y", "tenemos", "unos"},
         {"1.500", "3,14", "2.º", "5 de mayo de 2024", "10:30", "25 €", "21 km"}, "Es el final."},
        {"fr", {"il", "y", "a", "habitants", "dans", "la", "ville", "et"},
         {"1 234", "3,14", "80", "21e", "1er", "3/4", "14 juillet 1789"}, "C'est la fin."},
        {"hi", {"उत्तर", "है", "लोग", "और", "घर", "में"}, {"42", "1,50,000", "3.14", "5वीं", "15 अगस्त 1947", "₹500"},
         "यह अंत है।"},
        {"ja", {"人口は", "人です", "円周率は", "です", "今日は"}, {"1,234,567", "3.14", "第3", "2024年5月3日", "10:30"},
         "おわりです。"},
        {"zh", {"共有", "人", "圆周率约为", "今天", "我们"}, {"10500", "3.14", "第3", "2024年5月3日", "25.50元", "50%"},
         "全文完。"},
        // Spoken English, for the spoken-to-written sentence rules.
        {"spoken", {"we", "paid", "on", "the", "and", "then", "left", "early"},
         {"twenty five dollars", "fifth of may", "two thousand and three", "five thirty p m", "three point one four"},
         "that is the end of it"},
    };
    return all;
}

const Vocabulary& vocabulary(std::string_view language) {
    for (const auto& v : vocabularies())
        if (language == v.language) return v;
    std::abort();
}

bool unspaced(std::string_view language) { return language == "ja" || language == "zh"; }

// Sentences of ten to thirty words with a written form in about one word of four, each closed by a full
// stop (none in the spoken text, as a recognizer writes it).
std::string prose(const Vocabulary& v, std::size_t bytes) {
    const bool spaced = !unspaced(v.language);
    const bool stops = std::string_view(v.language) != "spoken";
    std::mt19937 random(41);
    std::string text;
    while (text.size() < bytes) {
        const int length = 10 + static_cast<int>(random() % 21);
        for (int i = 0; i < length; ++i) {
            if (spaced && !text.empty()) text += ' ';
            text += random() % 4 == 0 ? v.forms[random() % v.forms.size()] : v.words[random() % v.words.size()];
        }
        if (stops) text += spaced ? "." : "。";
    }
    return text;
}

std::string body(const LongText& c, std::size_t bytes) {
    std::string text;
    switch (c.shape) {
        case Shape::prose:
            return prose(vocabulary(c.entry == Entry::spokenSentence ? "spoken" : c.language), bytes);
        case Shape::oneWord:
            // After a few short words, so that the blank before it is a place to cut.
            while (text.size() < 300) text += "word ";
            while (text.size() < bytes) text += "abcdefghij";
            return text;
        case Shape::digits:
            // A pasted number: the number grammars cost ten times a word's per byte.
            while (text.size() < bytes / 4) text += "1234567890";
            return text;
        case Shape::brackets:
            while (text.size() < bytes) text += "((($5)))[x]{y} ";
            return text;
        case Shape::controlBytes:
            while (text.size() < bytes) text += "\x01\x02\x1b[0m\x7f\t";
            return text;

        case Shape::unbroken: {
            // Characters without a stop or a blank between them, a number now and then.
            const auto& v = vocabulary(c.language);
            std::mt19937 random(43);
            while (text.size() < bytes)
                text += random() % 4 == 0 ? v.forms[random() % v.forms.size()] : v.words[random() % v.words.size()];
            return text;
        }
    }
    std::abort();
}

char* run(Entry entry, const char* text, const char* language) {
    switch (entry) {
        case Entry::grammar: return nemo_tn_fst(text, language);
        case Entry::writtenSentence: return nemo_tn_normalize_sentence(text);
        case Entry::spokenSentence: return nemo_normalize_sentence(text);
    }
    return nullptr;
}

// Runs `work` in a child process with 4 GB of address space, as `ulimit -v` gives it. The sanitizer
// build's shadow memory takes more address space than that, so there the child's peak resident set is
// held to a quarter of it instead: the runtime's own share and the grammars take a few hundred megabytes.
::testing::AssertionResult comesBackCapped(const std::function<bool()>& work) {
    constexpr rlim_t kCap = rlim_t{4} << 30;
    const pid_t child = ::fork();
    if (child < 0) return ::testing::AssertionFailure() << "fork failed";
    if (child == 0) {
        if (!kSanitized) {
            const rlimit cap{kCap, kCap};
            ::setrlimit(RLIMIT_AS, &cap);
        }
        ::_exit(work() ? 0 : 3);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return ::testing::AssertionFailure() << "wait failed";
    if (WIFSIGNALED(status)) return ::testing::AssertionFailure() << "the child ended on signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the child exited with " << WEXITSTATUS(status);
    const long peakKilobytes = usage.ru_maxrss;
    if (kSanitized && static_cast<rlim_t>(peakKilobytes) * 1024 > kCap / 4)
        return ::testing::AssertionFailure() << "the child's resident set reached " << peakKilobytes / 1024 << " MB";
    return ::testing::AssertionSuccess();
}

class LongTexts : public ::testing::TestWithParam<LongText> {};

TEST_P(LongTexts, ComeBackReadToTheirEnd) {
    const LongText& c = GetParam();
    const bool sentence = c.entry != Entry::grammar;
    const Vocabulary& v = vocabulary(c.entry == Entry::spokenSentence ? "spoken" : c.language);
    const std::string separator = unspaced(c.language) && !sentence ? "" : " ";
    const std::string text = body(c, sentence ? kSentenceBytes : kGrammarBytes) + separator + v.last;
    EXPECT_TRUE(comesBackCapped([&] {
        char* whole = run(c.entry, text.c_str(), c.language);
        char* last = run(c.entry, v.last, c.language);
        const bool read = whole != nullptr && last != nullptr && std::string_view(whole).ends_with(last) &&
                          std::string_view(whole).size() > text.size() / 2;
        nemo_free_string(whole);
        nemo_free_string(last);
        return read;
    }));
}

// White space reads as it does in a short text: a page of it only parts what stands around it, and a text
// of nothing else comes back as written.
TEST(LongBlanks, PartTheSentencesAroundThemOrComeBackAsWritten) {
    std::string blanks;
    while (blanks.size() < (std::size_t{256} << 10)) blanks += "     \n\t";
    for (const char* language : {"en", "de", "ja"}) {
        const auto read = [&](const std::string& text) {
            char* out = nemo_tn_fst(text.c_str(), language);
            std::string s = out ? out : "(null)";
            nemo_free_string(out);
            return s;
        };
        EXPECT_EQ(read(blanks), blanks) << language;
        if (unspaced(language)) continue;  // where blanks are copied as any other character
        const std::string sentence = "It is 10:30.", alone = read(sentence);
        EXPECT_EQ(read(blanks + sentence), alone) << language;
        EXPECT_EQ(read(sentence + blanks), alone) << language;
        EXPECT_EQ(read(sentence + blanks + sentence), alone + " " + alone) << language;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, LongTexts,
    ::testing::Values(LongText{"grammar_en", Entry::grammar, "en", Shape::prose},
                      LongText{"grammar_de", Entry::grammar, "de", Shape::prose},
                      LongText{"grammar_es", Entry::grammar, "es", Shape::prose},
                      LongText{"grammar_fr", Entry::grammar, "fr", Shape::prose},
                      LongText{"grammar_hi", Entry::grammar, "hi", Shape::prose},
                      LongText{"grammar_ja", Entry::grammar, "ja", Shape::prose},
                      LongText{"grammar_zh", Entry::grammar, "zh", Shape::prose},
                      LongText{"grammar_en_one_word", Entry::grammar, "en", Shape::oneWord},
                      LongText{"grammar_en_digits", Entry::grammar, "en", Shape::digits},
                      LongText{"grammar_en_brackets", Entry::grammar, "en", Shape::brackets},
                      LongText{"grammar_en_control_bytes", Entry::grammar, "en", Shape::controlBytes},
                      LongText{"grammar_ja_unbroken", Entry::grammar, "ja", Shape::unbroken},
                      LongText{"grammar_zh_unbroken", Entry::grammar, "zh", Shape::unbroken},
                      LongText{"written_sentence", Entry::writtenSentence, "en", Shape::prose},
                      LongText{"spoken_sentence", Entry::spokenSentence, "en", Shape::prose}),
    [](const ::testing::TestParamInfo<LongText>& info) { return std::string(info.param.name); });

}  // namespace
