/*
 * Checks a model that picks the bopomofo reading of Mandarin characters from their context, first
 * alone and then inside the full path from text to phonemes. The helpers load a model folder with
 * its vocabulary and character catalog, and cut a string into characters so that the model can be
 * asked about every index. One test compares the choices with fixed readings, another compares the
 * normalizer's two ways of reading a syllable, and the last two run whole sentences through
 * MandarinG2P. No state passes between tests: each loads what it needs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DuzudAdeve/src/TTS/FrontEnd/Mandarin/MandarinInternals.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/testing/TestPaths.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {
namespace {

namespace fs = std::filesystem;
using I = MandarinG2pwModelInternals;

fs::path models() { return G2PW_TEST_MODELS; }
fs::path tables() { return MANDARIN_TABLES; }

// As the Kokoro store builds it: CPU and Neural Engine asked for, run on the CPU here.
std::shared_ptr<MandarinG2pwModel> loadG2pw(const fs::path& folder) {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
    return std::make_shared<MandarinG2pwModel>(platform::loadModel(folder / "g2pw.mlmodelc", configuration),
                                               MandarinBertTokenizer::load(folder / "vocab.txt"),
                                               MandarinPolyphoneCatalog::load(folder / "POLYPHONIC_CHARS.txt"));
}

// The views point into `storage`, so the caller has to keep that vector alive and unchanged while
// it uses them.
std::vector<std::string_view> characters(const std::string& text, std::vector<std::string>& storage) {
    storage = platform::text::graphemes(text);
    return {storage.begin(), storage.end()};
}

// Every index is asked about, but the result holds only the positions that got a choice: for 银行
// the expected map has index 1 and no entry for index 0.
std::map<int, std::string> choices(const MandarinG2pwModel& model, const std::string& text) {
    std::vector<std::string> storage;
    const auto chars = characters(text, storage);
    std::vector<int> all;
    for (int i = 0; i < static_cast<int>(chars.size()); ++i) all.push_back(i);
    return I::disambiguate(model, chars, all);
}

TEST(MandarinG2pwModel, ChoosesReadingsByTheirNeighbours) {
    // Both model folders must give the same readings; the folder name in each message tells which
    // one differed.
    for (const char* folder : {"g2pw", "g2pw-f16"}) {
        const auto model = loadG2pw(models() / folder);
        EXPECT_EQ(choices(*model, "银行"), (std::map<int, std::string>{{1, "ㄏㄤˊ"}})) << folder;
        EXPECT_EQ(choices(*model, "行业"), (std::map<int, std::string>{{0, "ㄏㄤˊ"}})) << folder;
        EXPECT_EQ(choices(*model, "行走"), (std::map<int, std::string>{{0, "ㄒㄧㄥˊ"}})) << folder;
        EXPECT_EQ(choices(*model, "长大"), (std::map<int, std::string>{{0, "ㄓㄤˇ"}})) << folder;
        EXPECT_EQ(choices(*model, "长城"), (std::map<int, std::string>{{0, "ㄔㄤˊ"}})) << folder;
        EXPECT_EQ(choices(*model, "爱好"), (std::map<int, std::string>{{1, "ㄏㄠˋ"}})) << folder;
        EXPECT_EQ(choices(*model, "好人"), (std::map<int, std::string>{{0, "ㄏㄠˇ"}})) << folder;
    }
}

TEST(MandarinG2pwModel, EveryLabelReadsBackAsTheSyllableItWasWrittenFrom) {
    std::ifstream in(models() / "g2pw" / "readings.tsv");
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        const auto label = line.substr(0, tab);
        EXPECT_EQ(MandarinPinyinNormalizer::fromBopomofo(label), MandarinPinyinNormalizer::normalize(line.substr(tab + 1)))
            << label;
        ++count;
    }
    // A file that cannot be opened gives no lines and would pass the loop unnoticed, so the count
    // has to show that rows were read.
    EXPECT_GT(count, 25u);
}

std::vector<std::pair<std::string, std::string>> sentenceTable() {
    std::ifstream in(fs::path(DUZUDADEVE_EXAMPLES_DIR) / "sentences/zh.tsv");
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.front() == '#') continue;
        const auto tab = line.find('\t');
        auto expected = line.substr(tab + 1);
        // For an expected value of the form a|b only the part after the first bar is kept; a value
        // without a bar is used whole.
        if (const auto bar = expected.find('|'); bar != std::string::npos) expected = expected.substr(bar + 1);
        rows.emplace_back(line.substr(0, tab), expected);
    }
    return rows;
}

TEST(MandarinG2pwModel, ReadsTheSentenceTableWithTheModel) {
    const auto dict = MandarinPinyinDict::load(tables() / "pinyin_single.bin", tables() / "pinyin_phrases.bin");
    const MandarinG2P g2p(dict, MandarinJiebaHmm(MandarinJiebaHmmTables::load(tables())), loadG2pw(models() / "g2pw"));
    for (const auto& [text, expected] : sentenceTable()) EXPECT_EQ(g2p.phonemize(text), expected) << text;
}

TEST(MandarinG2pwModel, AReadingSpellsTheSameFromThePhraseListOrTheModel) {
    const auto dict = MandarinPinyinDict::load(tables() / "pinyin_single.bin", tables() / "pinyin_phrases.bin");
    auto phrases = dict.phrases();
    // With the phrase gone from this copy, the reading of 行 has to come from the model. The other
    // instance keeps the phrase and has no model.
    phrases.erase("银行");
    const MandarinG2P fromPhrases(dict, std::nullopt, nullptr);
    const MandarinG2P fromModel(MandarinPinyinDict(phrases, dict.singles()), std::nullopt, loadG2pw(models() / "g2pw"));
    EXPECT_EQ(fromModel.phonemize("我去银行。"), fromPhrases.phonemize("我去银行。"));
    // Equality alone would also hold if both paths were wrong in the same way, so the exact
    // spelling is pinned too.
    EXPECT_EQ(fromModel.phonemize("我去银行。"), "我3ㄑㄩ4阴2ㄏㄤ2.");
}

}  // namespace
}  // namespace DuzudAdeve
