#pragma once
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/JapaneseTokenizer.h"
#include "DuzudAdeve/src/TTS/FrontEnd/Japanese/MecabDictionary.h"
#include "platform/foundation/testing/TestPaths.h"

namespace DuzudAdeve::testing {

// The generator's tiny dictionary, and Debian's IPA dictionary with its features rewritten.
inline std::filesystem::path tinyDictionary() { return JAPANESE_TEST_DICTIONARY; }
inline std::filesystem::path ipaDictionary() { return JAPANESE_IPADIC_DICTIONARY; }
// Debian's compiled IPA dictionary as installed.
inline std::filesystem::path debianDictionary() { return "/var/lib/mecab/dic/ipadic-utf8"; }

inline std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::shared_ptr<const JapaneseMecab::Dictionary> openDictionary(const std::filesystem::path& folder) {
    return std::make_shared<const JapaneseMecab::Dictionary>(folder);
}

// One tokenizer over the tiny dictionary for the whole program.
inline const JapaneseTokenizer& tinyTokenizer() {
    static const JapaneseTokenizer tokenizer(openDictionary(tinyDictionary()));
    return tokenizer;
}

}  // namespace DuzudAdeve::testing
