#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "DuzudAdeve/ASR/CTC/ARPALanguageModel.h"
#include "DuzudAdeve/testing/TestSupport.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::LogCapture;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::writeFile;

const std::filesystem::path fixtures = CTC_ARPA_FIXTURES;

ARPALanguageModel loadText(const ScratchFolder& scratch, const std::string& text) {
    const auto path = scratch / "model.arpa";
    writeFile(path, text);
    return ARPALanguageModel::load(path);
}

TEST(ARPALanguageModel, EntriesAndScoresAsTheFileGivesThem) {
    ScratchFolder scratch("arpa");
    const auto model = loadText(scratch,
                                "\\data\\\nngram 1=2\n\n\\1-grams:\n-1.0\thello\t-0.5\n-2\tthere\n\n\\2-grams:\n"
                                "-0.3\thello\tworld\n\\end\\\n");
    ASSERT_EQ(model.unigrams.count("hello"), 1u);
    EXPECT_NEAR(model.unigrams.at("hello").logProb, -2.3025851f, 1e-6);
    EXPECT_NEAR(model.unigrams.at("hello").backoff, -1.1512926f, 1e-6);
    EXPECT_EQ(model.unigrams.at("there").backoff, 0.0f);
    EXPECT_NEAR(model.bigrams.at("hello").at("world").logProb, -0.6907755f, 1e-6);
    EXPECT_EQ(model.bigrams.at("hello").at("world").backoff, 0.0f);

    struct Case {
        const char* word;
        std::optional<std::string> prev;
        float expected;
    };
    const Case cases[] = {
        {"world", "hello", -0.6907755f},                     // the bigram alone, no back-off added
        {"there", "hello", -1.1512926f - 4.6051702f},        // back-off plus unigram
        {"nowhere", "hello", -1.1512926f - 23.026f},         // back-off plus the unknown word
        {"there", "stranger", -4.6051702f},                  // an unknown previous word adds nothing
        {"hello", std::nullopt, -2.3025851f},
        {"nowhere", std::nullopt, ARPALanguageModel::unkLogProb},
    };
    for (const auto& c : cases) EXPECT_NEAR(model.score(c.word, c.prev), c.expected, 1e-5) << c.word;
}

TEST(ARPALanguageModel, EmptyOrMissingFiles) {
    ScratchFolder scratch("arpa");
    const auto empty = loadText(scratch, "");
    EXPECT_TRUE(empty.unigrams.empty());
    EXPECT_EQ(empty.score("a", std::nullopt), -23.026f);
    EXPECT_EQ(empty.score("a", "b"), -23.026f);
    try {
        ARPALanguageModel::load(scratch / "absent.arpa");
        FAIL() << "a missing file loaded";
    } catch (const ARPAError& error) {
        EXPECT_EQ(error.kind(), ARPAError::Kind::cannotOpen);
        EXPECT_EQ(std::string(error.what()), "Cannot open ARPA file: " + (scratch / "absent.arpa").string());
    }
}

// Both layouts of the generated corpus model against the scores the generator computed itself.
TEST(ARPALanguageModel, BothLayoutsGiveTheGeneratorsScores) {
    for (const char* file : {"corpus.arpa", "corpus-tabs.arpa"}) {
        const auto model = ARPALanguageModel::load(fixtures / file);
        std::ifstream table(fixtures / "expected.tsv");
        std::string line;
        int rows = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string word, prev, value;
            std::getline(fields, word, '\t');
            std::getline(fields, prev, '\t');
            std::getline(fields, value, '\t');
            const auto previous = prev == "-" ? std::nullopt : std::optional<std::string>(prev);
            EXPECT_NEAR(model.score(word, previous), std::stof(value), 1e-6) << file << ": " << word << " after " << prev;
            ++rows;
        }
        EXPECT_GT(rows, 400);
        // The 3-gram section and what follows "\end\" leave nothing behind.
        EXPECT_EQ(model.bigrams.count("the") ? model.bigrams.at("the").count("zebra") : 0u, 0u) << file;
        EXPECT_EQ(model.unigrams.count("afterend"), 0u) << file;
    }
}

TEST(ARPALanguageModel, LineEndingsAndMalformedLines) {
    ScratchFolder scratch("arpa");
    LogCapture log;
    // Carriage returns, a line that is not a number, a bigram section without its colon, and no
    // final line feed.
    const auto model = loadText(scratch,
                                "\\1-grams:\r\n-1\ta\r\nhello world\n-1\tb\n\\2-grams\n-1\ta\tb\n\\2-grams:\n"
                                "-0.5\ta b\t-0.25\n-0.7\tb\ta");
    EXPECT_EQ(model.unigrams.size(), 2u);
    EXPECT_TRUE(log.contains("Skipping malformed ARPA line: hello world"));
    EXPECT_NEAR(model.bigrams.at("a").at("b").backoff, -0.25f * 2.3025851f, 1e-6);
    EXPECT_NEAR(model.bigrams.at("b").at("a").logProb, -0.7f * 2.3025851f, 1e-6);
    EXPECT_EQ(model.bigrams.size(), 2u);
}

// A line that is not UTF-8 is skipped, not taken for the end of the file.
TEST(ARPALanguageModel, InvalidUTF8LineIsSkippedAndReadingGoesOn) {
    ScratchFolder scratch("arpa");
    LogCapture log;
    const auto model = loadText(scratch, "\\1-grams:\n-1\tbefore\n-1\tbad\xC3\x28word\n-1\tafter\n\\end\\\n");
    EXPECT_EQ(model.unigrams.count("before"), 1u);
    EXPECT_EQ(model.unigrams.count("after"), 1u);
    EXPECT_EQ(model.unigrams.size(), 2u);
    EXPECT_TRUE(log.contains("Skipping malformed ARPA line: -1\\x09bad\\xC3(word"));
}

// Lines longer than the reader's chunk and a file of many chunks come through whole.
TEST(ARPALanguageModel, LinesAcrossChunkBoundaries) {
    ScratchFolder scratch("arpa");
    std::string text = "\\1-grams:\n";
    const std::string longWord(100000, 'w');
    text += "-1\t" + longWord + "\n";
    for (int i = 0; i < 20000; ++i) text += "-2\tword" + std::to_string(i) + "\n";
    const auto model = loadText(scratch, text);
    EXPECT_EQ(model.unigrams.size(), 20001u);
    EXPECT_EQ(model.unigrams.count(longWord), 1u);
    EXPECT_EQ(model.unigrams.count("word19999"), 1u);
}

}  // namespace
