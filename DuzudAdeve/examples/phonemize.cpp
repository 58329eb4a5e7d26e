// Text to phoneme tokens as a synthesizer's front-end reads it, to try the front-end by hand:
//   phonemize --language en [--ssml] [--lexicon DIR --allowed-tokens FILE] [--chunk N] TEXT...
//   phonemize --language en --check TABLE
//   phonemize --language fr [--lexicon FILE] [--verbose] [--repeat N] (TEXT... | --check TABLE)
//   phonemize --language es [--lexicon FILE] (TEXT... | --check TABLE)
//   phonemize --language ja --dictionary DIR (TEXT... | --check TABLE)
//   phonemize --language zh --resources DIR [--g2pw DIR] [--lexicon FILE] (TEXT... | --check TABLE)
// English: the text through the SSML elements (with --ssml), then its spoken form; with a lexicon, every
// word's tokens and where they came from: an override, the letters of an initialism, the lexicon, or the
// G2P model in the synthesizers' cache (XDG_CACHE_HOME). The per-word order only illustrates the
// front-end's order; a synthesizer's own phonemizer does more. --check reads "input<TAB>expected" lines
// and compares each spoken form.
// French and Spanish: the phoneme string the Kokoro voice reads, with a lexicon-cache file (none: the empty
// lexicon). French words the lexicon lacks go to the multilingual G2P model in the synthesizers' cache, as
// the Kokoro store wires it; --verbose lists the words sent to it, --repeat N reads the input N times with
// one phonemizer (so the second pass is served from its cache). --check compares each phoneme string.
// Japanese: the phoneme string over a compiled MeCab dictionary folder with its word list (sys.dic, unk.dic,
// char.bin, matrix.bin, ja_words.txt), the text's half-width forms folded first as the Kokoro front end does.
// Mandarin: the phoneme string over a folder of pinyin tables (pinyin_single.bin, pinyin_phrases.bin, required)
// and jieba HMM tables (jieba_hmm_*.bin, optional), with the g2pW polyphone model's folder (vocab.txt,
// POLYPHONIC_CHARS.txt, g2pw.mlmodelc) and a custom lexicon when given; says which parts are on, as the
// Kokoro store logs it. A text without Han characters passes through unchanged, as the Kokoro front end does.
// In a Mandarin table an expected "WITHOUT|WITH" names the string without the model, then with it.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "DuzudAdeve/TTS/FrontEnd/EnglishInitialisms.h"
#include "DuzudAdeve/TTS/FrontEnd/FrenchG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseCutlet.h"
#include "DuzudAdeve/TTS/FrontEnd/JapaneseG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/MandarinG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/MultilingualG2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/SpanishG2P.h"
#include "DuzudAdeve/TTS/FrontEnd/EnglishTextNormalizer.h"
#include "DuzudAdeve/TTS/FrontEnd/G2PModel.h"
#include "DuzudAdeve/TTS/FrontEnd/LexiconAssetCache.h"
#include "DuzudAdeve/TTS/FrontEnd/PhonemeChunker.h"
#include "DuzudAdeve/TTS/FrontEnd/SSMLProcessor.h"
#include "DuzudAdeve/TTS/KokoroAneLexicon.h"
#include "platform/foundation/Characters.h"
#include "platform/foundation/Text.h"
#include "platform/neural/NeuralModel.h"

using namespace DuzudAdeve;

namespace {

struct Options {
    std::string language;
    bool ssml = false;
    std::optional<std::string> lexicon;
    std::optional<std::string> allowedTokens;
    std::optional<int> chunk;
    std::optional<std::string> check;
    std::optional<std::string> dictionary;
    std::optional<std::string> resources;
    std::optional<std::string> g2pw;
    bool verbose = false;
    int repeat = 1;
    std::vector<std::string> text;
};

int usage() {
    std::cerr << "usage: phonemize --language en [--ssml] [--lexicon DIR --allowed-tokens FILE] [--chunk N] TEXT...\n"
                 "       phonemize --language en --check TABLE\n"
                 "       phonemize --language fr [--lexicon FILE] [--verbose] [--repeat N] (TEXT... | --check TABLE)\n"
                 "       phonemize --language es [--lexicon FILE] (TEXT... | --check TABLE)\n"
                 "       phonemize --language ja --dictionary DIR (TEXT... | --check TABLE)\n"
                 "       phonemize --language zh --resources DIR [--g2pw DIR] [--lexicon FILE] (TEXT... | --check TABLE)\n";
    return 2;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        // The next argument as a whole number of at least 1.
        const auto count = [&]() -> std::optional<int> {
            const auto v = value();
            if (!v) return std::nullopt;
            try {
                const int n = std::stoi(*v);
                return n >= 1 ? std::optional(n) : std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        };
        if (arg == "--language") {
            auto v = value();
            if (!v) return std::nullopt;
            o.language = *v;
        } else if (arg == "--ssml") {
            o.ssml = true;
        } else if (arg == "--lexicon") {
            o.lexicon = value();
            if (!o.lexicon) return std::nullopt;
        } else if (arg == "--allowed-tokens") {
            o.allowedTokens = value();
            if (!o.allowedTokens) return std::nullopt;
        } else if (arg == "--chunk") {
            o.chunk = count();
            if (!o.chunk) return std::nullopt;
        } else if (arg == "--check") {
            o.check = value();
            if (!o.check) return std::nullopt;
        } else if (arg == "--dictionary") {
            o.dictionary = value();
            if (!o.dictionary) return std::nullopt;
        } else if (arg == "--resources") {
            o.resources = value();
            if (!o.resources) return std::nullopt;
        } else if (arg == "--g2pw") {
            o.g2pw = value();
            if (!o.g2pw) return std::nullopt;
        } else if (arg == "--verbose") {
            o.verbose = true;
        } else if (arg == "--repeat") {
            const auto n = count();
            if (!n) return std::nullopt;
            o.repeat = *n;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else {
            o.text.push_back(arg);
        }
    }
    if (o.language.empty()) return std::nullopt;
    if (o.language == "en" && o.lexicon.has_value() != o.allowedTokens.has_value()) return std::nullopt;
    if ((o.language == "ja") != o.dictionary.has_value()) return std::nullopt;
    if ((o.language == "zh") != o.resources.has_value()) return std::nullopt;
    if (!o.check && o.text.empty()) return std::nullopt;
    return o;
}

// The text's words: runs of letters, numbers and apostrophes, the units override indices count.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& c : platform::text::graphemes(text)) {
        if (SSMLProcessor::isWordCharacter(c)) {
            current += c;
        } else if (!current.empty()) {
            out.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string spokenForm(const std::string& text) {
    return EnglishTextNormalizer::normalizeForFrontend(SSMLProcessor::process(text).text);
}

// Reads "input<TAB>expected" lines and compares what `read` makes of each input.
// `expectedOf` picks what to compare with from the table's second column (by default all of it).
int check(const std::string& path, const std::function<std::string(const std::string&)>& read,
          const std::function<std::string(const std::string&)>& expectedOf = {}) {
    std::ifstream in(path);
    if (!in) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    int total = 0, good = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            std::cerr << "no tab in: " << line << "\n";
            return 1;
        }
        const std::string input = line.substr(0, tab);
        const std::string expected = expectedOf ? expectedOf(line.substr(tab + 1)) : line.substr(tab + 1);
        const std::string got = read(input);
        ++total;
        if (got == expected) {
            ++good;
            std::cout << "ok\t" << input << "\n\t" << got << "\n";
        } else {
            std::cout << "DIFFERS\t" << input << "\n\texpected: " << expected << "\n\tgot:      " << got << "\n";
        }
    }
    if (good == total) {
        std::cout << "all " << total << " as expected\n";
        return 0;
    }
    std::cout << good << " of " << total << " as expected\n";
    return 1;
}

std::string joined(const std::vector<std::string>& tokens, const char* separator = "") {
    return platform::text::joined(tokens, separator);
}

int english(const Options& o) {
    std::string text = platform::text::joined(o.text, " ");
    std::vector<TtsPhoneticOverride> overrides;
    if (o.ssml) {
        auto processed = SSMLProcessor::process(text);
        text = processed.text;
        overrides = processed.phoneticOverrides;
        std::cout << "text: " << text << "\n";
        for (const auto& override : overrides) {
            std::cout << "override " << override.wordIndex << " " << override.word << ": " << joined(override.tokens, " ")
                      << "\n";
        }
    }
    const std::string spoken = EnglishTextNormalizer::normalizeForFrontend(text);
    std::cout << "spoken: " << spoken << "\n";
    std::string result = spoken;
    if (o.lexicon) {
        std::ifstream tokenFile(*o.allowedTokens);
        if (!tokenFile) {
            std::cerr << "cannot read " << *o.allowedTokens << "\n";
            return 1;
        }
        std::unordered_set<std::string> allowed;
        for (std::string token; std::getline(tokenFile, token);) {
            if (!token.empty()) allowed.insert(token);
        }
        LexiconAssetCache cache;
        cache.ensureLoaded(*o.lexicon, allowed);
        const auto lexicons = cache.lexicons();
        const auto find = [](const LexiconAssetCache::WordMap& map, const std::string& word)
            -> std::optional<std::vector<std::string>> {
            const auto it = map.find(word);
            if (it == map.end() || it->second.empty()) return std::nullopt;
            return it->second;
        };
        const auto letters = [&](const std::string& word) -> std::optional<std::vector<std::string>> {
            std::vector<std::string> tokens;
            for (const auto& c : platform::text::graphemes(word)) {
                auto t = find(lexicons.caseSensitive, platform::text::uppercased(c));
                if (!t) return std::nullopt;
                tokens.insert(tokens.end(), t->begin(), t->end());
            }
            return tokens;
        };
        std::vector<std::string> phonemes;
        const auto list = words(spoken);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const auto& word = list[i];
            std::optional<std::vector<std::string>> tokens;
            std::string source;
            for (const auto& override : overrides) {
                if (override.wordIndex == i) {
                    tokens = override.tokens;
                    source = "override";
                }
            }
            if (!tokens && EnglishInitialisms::letterNameOverrides().contains(word)) {
                tokens = letters(word);
                source = "initialism";
            }
            if (!tokens && (tokens = find(lexicons.caseSensitive, word))) source = "lexicon (case-sensitive)";
            if (!tokens && (tokens = find(lexicons.word, platform::text::lowercased(word)))) source = "lexicon";
            if (!tokens && EnglishInitialisms::isCandidate(word) && (tokens = letters(word))) source = "initialism";
            if (!tokens && (tokens = G2PModel::shared().phonemize(platform::text::lowercased(word)))) source = "G2P model";
            if (tokens) {
                std::cout << word << "\t" << joined(*tokens) << "\t" << source << "\n";
                phonemes.push_back(joined(*tokens));
            } else {
                std::cout << word << "\t\t(no pronunciation)\n";
            }
        }
        result = joined(phonemes, " ");
        std::cout << "phonemes: " << result << "\n";
    }
    if (o.chunk) {
        for (const auto& piece : PhonemeChunker::chunk(result, *o.chunk, PhonemeChunker::defaultBoundaryPunctuation())) {
            std::cout << "chunk: " << piece << "\n";
        }
    }
    return 0;
}

}  // namespace

namespace {

KokoroAneLexicon lexiconOf(const Options& o) {
    return o.lexicon ? KokoroAneLexicon::load(*o.lexicon) : KokoroAneLexicon();
}

// Every input (the table's or the command line's) read `repeat` times by one phonemizer.
int readAll(const Options& o, const std::function<std::string(const std::string&)>& read,
            const std::function<void(int pass)>& passBegins,
            const std::function<std::string(const std::string&)>& expectedOf = {}) {
    int status = 0;
    for (int pass = 1; pass <= o.repeat; ++pass) {
        passBegins(pass);
        if (o.check) {
            status = std::max(status, check(*o.check, read, expectedOf));
        } else {
            for (const auto& text : o.text) {
                const std::string phonemes = read(text);
                std::cout << text << "\n\t" << phonemes << "\n";
            }
        }
    }
    return status;
}

int french(const Options& o) {
    FrenchG2P g2p(lexiconOf(o), [&](const std::string& word) -> std::optional<std::string> {
        // As the Kokoro store reads a word its French lexicon lacks: the model's characters joined.
        const auto characters = MultilingualG2PModel::shared().phonemize(word, MultilingualG2PLanguage::french);
        std::optional<std::string> answer;
        if (characters) answer = platform::text::joined(*characters, "");
        if (o.verbose) std::cout << "fallback: " << word << " -> " << answer.value_or("(none)") << "\n";
        return answer;
    });
    return readAll(o, [&](const std::string& text) { return g2p.phonemize(text); }, [&](int pass) {
        if (o.verbose) std::cout << "pass " << pass << "\n";
    });
}

int spanish(const Options& o) {
    const auto lexicon = lexiconOf(o);
    return readAll(o, [&](const std::string& text) { return SpanishG2P::phonemize(text, lexicon); }, [](int) {});
}

int japanese(const Options& o) {
    JapaneseG2P g2p(*o.dictionary);
    return readAll(o, [&](const std::string& text) { return g2p.phonemize(JapaneseCutlet::foldingHalfWidthForms(text)); },
                   [](int) {});
}

int mandarin(const Options& o) {
    const std::filesystem::path resources = *o.resources;
    auto dict = MandarinPinyinDict::load(resources / "pinyin_single.bin", resources / "pinyin_phrases.bin");
    std::optional<MandarinJiebaHmm> hmm;
    try {
        hmm.emplace(MandarinJiebaHmmTables::load(resources));
    } catch (const std::exception& error) {
        std::cerr << "jieba HMM tables unavailable (" << error.what() << "): runs without HMM segmentation\n";
    }
    std::shared_ptr<MandarinG2pwModel> g2pw;
    if (o.g2pw) {
        const std::filesystem::path folder = *o.g2pw;
        platform::ModelConfiguration configuration;
        configuration.computeUnits = platform::ComputeUnits::cpuAndNeuralEngine;
        g2pw = std::make_shared<MandarinG2pwModel>(platform::loadModel(folder / "g2pw.mlmodelc", configuration),
                                                   MandarinBertTokenizer::load(folder / "vocab.txt"),
                                                   MandarinPolyphoneCatalog::load(folder / "POLYPHONIC_CHARS.txt"));
    }
    const auto phrases = dict.phrases().size(), singles = dict.singles().size();
    MandarinG2P g2p(std::move(dict), std::move(hmm), g2pw);
    if (o.lexicon) g2p.setCustomLexicon(MandarinCustomLexicon::load(*o.lexicon));
    std::cerr << "Mandarin G2P: " << phrases << " phrases, " << singles << " singles, HMM "
              << (g2p.hasSegmenter() ? "on" : "off") << ", g2pW " << (g2pw ? "on" : "off (dict-only)") << ", custom lexicon "
              << g2p.customLexicon().count() << " words\n";
    return readAll(
        o, [&](const std::string& text) { return MandarinG2P::looksLikeHanzi(text) ? g2p.phonemize(text) : text; },
        [](int) {},
        [&](const std::string& expected) {
            const auto bar = expected.find('|');
            if (bar == std::string::npos) return expected;
            return g2pw ? expected.substr(bar + 1) : expected.substr(0, bar);
        });
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) return usage();
    try {
        if (options->language == "fr") return french(*options);
        if (options->language == "es") return spanish(*options);
        if (options->language == "ja") return japanese(*options);
        if (options->language == "zh") return mandarin(*options);
        if (options->language != "en") {
            std::cerr << "phonemize: no front-end for the language \"" << options->language << "\" yet\n";
            return 2;
        }
        if (options->check) return check(*options->check, spokenForm);
        return english(*options);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
