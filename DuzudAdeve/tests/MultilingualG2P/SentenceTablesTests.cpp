/*
 * Checks the French and Spanish phonemizers against tables of sentences, comparing the output
 * strings exactly. table() reads a table from the examples folder, and both tests demand at least
 * 20 rows, so a missing or empty file fails instead of passing through an empty loop. The French
 * test gives its phonemizer a model as fallback for single words and counts the calls; the Spanish
 * one uses no model and runs each row with an empty and with a loaded lexicon.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "platform/foundation/Text.h"

using namespace DuzudAdeve;

namespace {
const std::filesystem::path examples = DUZUDADEVE_EXAMPLES_DIR;

// The "input<TAB>expected" rows of a sentence table.
std::vector<std::pair<std::string, std::string>> table(const std::string& name) {
    std::ifstream in(examples / "sentences" / name);
    std::vector<std::pair<std::string, std::string>> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        const auto tab = line.find('\t');
        // Only the first tab splits, so a later tab stays in the expected text; a row without a
        // tab is dropped silently.
        if (tab != std::string::npos) rows.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return rows;
}
}  // namespace

TEST(FrenchG2P, SentenceTableWithTheGeneratedModelAsFallback) {
    const auto rows = table("fr.tsv");
    ASSERT_GE(rows.size(), 20u);
    MultilingualG2PModel model(std::filesystem::path(MULTILINGUALG2P_TEST_CACHE) / "duzudadeve" / "Models" / "kokoro");
    std::atomic<int> asked{0};
    FrenchG2P g2p(KokoroAneLexicon::load(examples / "lexicon" / "fr_lexicon_cache.json"),
                  [&](const std::string& word) -> std::optional<std::string> {
                      // Counted before the model answers, so a word it cannot phonemize counts as
                      // well.
                      ++asked;
                      const auto characters = model.phonemize(word, MultilingualG2PLanguage::french);
                      if (!characters) return std::nullopt;
                      return platform::text::joined(*characters, "");
                  });
    for (const auto& [input, expected] : rows) EXPECT_EQ(g2p.phonemize(input), expected) << input;
    const int firstPass = asked.load();
    EXPECT_EQ(firstPass, 6);  // kiwi, taxi, wagon, boxe, week, end
    for (const auto& [input, expected] : rows) EXPECT_EQ(g2p.phonemize(input), expected) << input;
    // The second pass may not raise the count: the same g2p object has to remember what the
    // fallback answered.
    EXPECT_EQ(asked.load(), firstPass);
}

TEST(SpanishG2P, SentenceTableWithAndWithoutTheLexicon) {
    const auto rows = table("es.tsv");
    ASSERT_GE(rows.size(), 20u);
    // The table holds none of the lexicon's foreign words, so both read it alike.
    const auto lexicon = KokoroAneLexicon::load(examples / "lexicon" / "es_lexicon_cache.json");
    for (const auto& [input, expected] : rows) {
        EXPECT_EQ(SpanishG2P::phonemize(input, KokoroAneLexicon::empty()), expected) << input;
        EXPECT_EQ(SpanishG2P::phonemize(input, lexicon), expected) << input;
    }
}
