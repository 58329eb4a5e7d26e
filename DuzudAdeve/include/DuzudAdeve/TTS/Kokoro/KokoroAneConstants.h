/*
 * Fixes the numeric limits, voice names and asset names that the Kokoro engine's code shares, so
 * buffer sizes and file paths come from one place. The scalars and names are compile-time
 * constants with a single definition across the program. The voice lists are functions returning
 * references, because a vector of strings that owns heap memory cannot be a constexpr variable.
 */
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve::KokoroAneConstants {

inline constexpr int sampleRate = 24000;
// Start and end share id 0, so a boundary is told by its position in the sequence, not by its
// value.
inline constexpr std::int32_t bosTokenId = 0;
inline constexpr std::int32_t eosTokenId = 0;
// The longest phoneme sequence plus its two boundary ids: 510 + 2 = 512. Change it together with
// maxPhonemeLength.
inline constexpr int maxInputTokens = 512;
inline constexpr int maxPhonemeLength = 510;
// Equal to maxPhonemeLength; with 256 columns a full pack holds 510 × 256 = 130,560 values.
inline constexpr int voicePackRows = 510;
inline constexpr int voicePackCols = 256;
inline constexpr int maxAcousticFrames = 2000;
inline constexpr float defaultSpeed = 1.0f;

inline constexpr std::string_view defaultVoice = "af_heart";
inline constexpr std::string_view defaultVoiceMandarin = "zf_001";
inline constexpr std::string_view defaultVoiceJapanese = "jf_alpha";
inline constexpr std::string_view defaultVoiceSpanish = "ef_dora";
inline constexpr std::string_view defaultVoiceFrench = "ff_siwis";

const std::vector<std::string>& englishVoices();   // 54 names
const std::vector<std::string>& mandarinVoices();  // 103 names
const std::vector<std::string>& japaneseVoices();  // 5 names
const std::vector<std::string>& spanishVoices();   // 3 names
const std::vector<std::string>& frenchVoices();    // 1 name

// Language assets, relative to the variant's repository folder unless said otherwise; each remote
// name equals its local one.
inline constexpr std::string_view g2pSubdir = "g2p";
inline constexpr std::string_view g2pPinyinSingleFile = "pinyin_single.bin";
inline constexpr std::string_view g2pPinyinPhrasesFile = "pinyin_phrases.bin";
inline constexpr std::string_view g2pRemoteRepo = "VirelInference/kokoro-82m-coreml";
// The remote folder differs from the local "g2p", so only the file name carries over between the
// two.
inline constexpr std::string_view g2pRemoteSubdir = "ANE-zh/assets";
inline constexpr std::string_view jiebaHmmStartFile = "jieba_hmm_start.bin";
inline constexpr std::string_view jiebaHmmTransFile = "jieba_hmm_trans.bin";
inline constexpr std::string_view jiebaHmmEmitFile = "jieba_hmm_emit.bin";
inline constexpr std::string_view g2pwSubdir = "g2pw";
// A compiled Core ML model is a directory, not a single file.
inline constexpr std::string_view g2pwModelBundle = "g2pw.mlmodelc";
inline constexpr std::string_view g2pwVocabFile = "vocab.txt";
inline constexpr std::string_view g2pwPolyphonicCharsFile = "POLYPHONIC_CHARS.txt";
inline constexpr std::string_view g2pwRemoteSubdir = "ANE-zh/g2pw";
inline constexpr std::string_view japaneseG2PRemoteSubdir = "ANE-ja/assets";
inline constexpr std::string_view japaneseSystemDictionaryFile = "sys.dic";
inline constexpr std::string_view japaneseUnknownDictionaryFile = "unk.dic";
inline constexpr std::string_view japaneseCharCategoryFile = "char.bin";
inline constexpr std::string_view japaneseConnectionMatrixFile = "matrix.bin";
inline constexpr std::string_view japaneseWordListFile = "ja_words.txt";
// The size is explicit: a sixth name without raising 5 fails to compile, while raising 5 alone
// leaves an empty name at the end.
inline constexpr std::array<std::string_view, 5> japaneseG2PFiles{
    japaneseSystemDictionaryFile, japaneseUnknownDictionaryFile, japaneseCharCategoryFile,
    japaneseConnectionMatrixFile, japaneseWordListFile};
inline constexpr std::string_view frenchLexiconCacheFile = "fr_lexicon_cache.json";
inline constexpr std::string_view spanishLexiconCacheFile = "es_lexicon_cache.json";

}  // namespace DuzudAdeve::KokoroAneConstants
