/*
 * Checks the four compiled MeCab files from raw bytes up to lookups: validators get damaged
 * copies, then opened dictionaries are asked for entries, features, character classes and costs.
 * Some damage is made by patching sound files at fixed header offsets, which must match those the
 * reader uses. Content that is refused gives a KokoroAneError of kind modelNotLoaded, while a
 * missing file gives a PlatformError. Many keys and costs belong to the tiny dictionary, so
 * changing it changes these tests.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "DuzudAdeve/TTS/FrontEnd/JapaneseMecabDictionary.h"
#include "DuzudAdeve/TTS/KokoroAneError.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Japanese/JapaneseTestSupport.h"
#include "platform/foundation/PlatformError.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::JapaneseMecab;
using DuzudAdeve::testing::ScratchFolder;
using DuzudAdeve::testing::readBytes;
using DuzudAdeve::testing::writeBytes;

namespace {

// Passes on only the string's pointer and size, so the string must live as long as the Bytes is
// used. A temporary such as chars.substr(0, 3) lasts until the end of the full expression, which
// covers the call.
Bytes bytesOf(const std::string& s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

void putU32(std::string& s, std::size_t at, std::uint32_t v) {
    // Least significant byte first: 102 at offset 4 writes 66 00 00 00 in hex. The four bytes must
    // already exist, as nothing is appended.
    for (int i = 0; i < 4; ++i) s[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The message of the modelNotLoaded error `check` throws, or "" when it passes.
template <class Check>
std::string failure(const Check& check) {
    try {
        check();
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::modelNotLoaded);
        // text() gives the bare message, whereas what() wraps it in the "not loaded" sentence.
        return error.text();
    }
    return "";
}

// Builds only the 72-byte header; the caller appends the sections. Offset 12 holds the record
// count, 16 and 20 the two context sizes, and d, t and f are the byte lengths of the three
// sections.
std::string lexiconHeader(std::uint32_t version, std::uint32_t d, std::uint32_t t, std::uint32_t f) {
    std::string s(72, '\0');
    putU32(s, 4, version);
    putU32(s, 12, 1);
    putU32(s, 16, 7);
    putU32(s, 20, 7);
    putU32(s, 24, d);
    putU32(s, 28, t);
    putU32(s, 32, f);
    return s;
}

}  // namespace

TEST(JapaneseMecabDictionary, ValidationNamesEveryProblemExactly) {
    const std::string sys = readBytes(DuzudAdeve::testing::tinyDictionary() / "sys.dic");
    std::string offByOne = sys + "x";
    std::string version101 = sys;
    putU32(version101, 4, 101);
    // 72 + 12 + 16 + 1 is exactly the 101 bytes built, so the size agrees and the refusal comes
    // from the 12-byte first section.
    std::string darts12 = lexiconHeader(102, 12, 16, 1) + std::string(29, '\0');
    std::string noTokens = sys;
    putU32(noTokens, 12, 0);
    // With all lengths zero the 72 bytes are a whole file, so this reaches the empty-section check
    // instead of counting as truncated.
    std::string zeroSections = lexiconHeader(102, 0, 0, 0);
    putU32(zeroSections, 12, 0);

    struct Case {
        std::string bytes;
        std::string message;
    };
    // 71 bytes is one short of the header. Past that, one byte too many and one too few are both
    // refused: the size must match exactly, not just suffice.
    const Case lexicons[] = {
        {sys.substr(0, 71), "MeCab dictionary sys.dic is truncated"},
        {zeroSections, "MeCab dictionary sys.dic has an empty section"},
        {version101, "MeCab dictionary sys.dic has version 101, expected 102"},
        {darts12, "MeCab dictionary sys.dic has an empty section"},
        {noTokens, "MeCab dictionary sys.dic has an empty section"},
        {offByOne, "MeCab dictionary sys.dic is " + std::to_string(sys.size() + 1) + " bytes, header implies " +
                       std::to_string(sys.size())},
        {sys.substr(0, sys.size() - 1), "MeCab dictionary sys.dic is " + std::to_string(sys.size() - 1) +
                                            " bytes, header implies " + std::to_string(sys.size())},
        {sys, ""},
    };
    for (const auto& c : lexicons) {
        EXPECT_EQ(failure([&] { validateLexicon(bytesOf(c.bytes), "sys.dic"); }), c.message) << c.message;
    }

    const std::string chars = readBytes(DuzudAdeve::testing::tinyDictionary() / "char.bin");
    // The size follows from the count: 4 bytes for the count, 11 names of 32 bytes and 65,535
    // entries of 4 bytes make 262,496.
    ASSERT_EQ(chars.size(), 262496u);  // eleven categories
    std::string noCategories = chars;
    putU32(noCategories, 0, 0);
    EXPECT_EQ(failure([&] { validateCharCategories(bytesOf(chars.substr(0, 3))); }), "MeCab char.bin is truncated");
    EXPECT_EQ(failure([&] { validateCharCategories(bytesOf(noCategories)); }),
              "MeCab char.bin is 262496 bytes with 0 categories");
    EXPECT_EQ(failure([&] { validateCharCategories(bytesOf(chars + "z")); }),
              "MeCab char.bin is 262497 bytes with 11 categories");
    EXPECT_EQ(failure([&] { validateCharCategories(bytesOf(chars)); }), "");

    const std::string matrix15 = readBytes(DuzudAdeve::testing::tinyDictionary() / "damaged" / "matrix.bin");
    // The explicit length keeps the zero byte in the middle, where a plain literal would stop.
    // Three bytes are too few for the two 16-bit context counts.
    EXPECT_EQ(failure([&] { validateConnectionMatrix(bytesOf(std::string("\2\0\3", 3))); }),
              "MeCab matrix.bin is truncated");
    EXPECT_EQ(failure([&] { validateConnectionMatrix(bytesOf(matrix15)); }),
              "MeCab matrix.bin is 15 bytes for 2\u00D73 contexts");
    // One more byte makes 16: the 4-byte header plus 2 × 3 costs of two bytes.
    EXPECT_EQ(failure([&] { validateConnectionMatrix(bytesOf(matrix15 + std::string(1, '\0'))); }), "");
    // Zero contexts imply exactly these 4 bytes, so the size agrees and the zero itself is what is
    // refused.
    EXPECT_EQ(failure([&] { validateConnectionMatrix(bytesOf(std::string("\0\0\3\0", 4))); }),
              "MeCab matrix.bin is 4 bytes for 0\u00D73 contexts");
}

TEST(JapaneseMecabDictionary, ValidatesDownloadedAssetsByName) {
    ScratchFolder folder("japanese-assets");
    const auto tiny = DuzudAdeve::testing::tinyDictionary();
    writeBytes(folder / "ja_words.txt", "");
    writeBytes(folder / "words.txt", "学校\n");
    // The name argument picks the check and the path only supplies the bytes; the next call passes
    // words.txt under the name ja_words.txt.
    EXPECT_EQ(failure([&] { JapaneseMecabDictionary::validateAsset("ja_words.txt", folder / "ja_words.txt"); }),
              "Japanese G2P asset ja_words.txt is empty");
    EXPECT_EQ(failure([&] { JapaneseMecabDictionary::validateAsset("ja_words.txt", folder / "words.txt"); }), "");
    // A name it does not know is only checked for bytes, whatever the file holds.
    EXPECT_EQ(failure([&] { JapaneseMecabDictionary::validateAsset("notes.bin", tiny / "damaged" / "matrix.bin"); }),
              "");
    EXPECT_EQ(failure([&] { JapaneseMecabDictionary::validateAsset("matrix.bin", tiny / "damaged" / "matrix.bin"); }),
              "MeCab matrix.bin is 15 bytes for 2\u00D73 contexts");
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"}) {
        EXPECT_EQ(failure([&] { JapaneseMecabDictionary::validateAsset(name, tiny / name); }), "") << name;
    }
    EXPECT_THROW(JapaneseMecabDictionary::validateAsset("sys.dic", folder / "missing.dic"), platform::PlatformError);
}

TEST(JapaneseMecabDictionary, DebiansCompiledDictionaryReadsUnchanged) {
    const auto debian = DuzudAdeve::testing::debianDictionary();
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        EXPECT_NO_THROW(JapaneseMecabDictionary::validateAsset(name, debian / name)) << name;
    const Dictionary dictionary(debian);
    EXPECT_EQ(dictionary.charData().size(), 262496u);
    EXPECT_EQ(dictionary.categoryNames,
              (std::vector<std::string>{"DEFAULT", "SPACE", "KANJI", "SYMBOL", "NUMERIC", "ALPHA", "HIRAGANA",
                                        "KATAKANA", "KANJINUMERIC", "GREEK", "CYRILLIC"}));
    const auto entries = dictionary.system.entries("学校");
    ASSERT_FALSE(entries.empty());
    for (const auto& e : entries) EXPECT_EQ(e.byteLength, 6);
    // Its features are IPADIC's own: part of speech first.
    EXPECT_EQ(dictionary.system.feature(entries[0].featureOffset).first, "名詞");
    // The numbers are positions in categoryNames: 7 is KATAKANA, 6 HIRAGANA, 3 SYMBOL.
    EXPECT_EQ(dictionary.charInfo(U'ア').defaultCategory, 7);
    EXPECT_EQ(dictionary.charInfo(U'あ').defaultCategory, 6);
    EXPECT_EQ(dictionary.charInfo(U'。').defaultCategory, 3);
}

TEST(JapaneseMecabDictionary, PrefixSearchAndEntries) {
    const Dictionary dictionary(DuzudAdeve::testing::tinyDictionary());
    const auto& sys = dictionary.system;
    const std::string text = "東京都に行く";
    const auto hits = sys.entries(bytesOf(text), 0);
    // 東京 and 東京都, shortest first; each with its feature.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].byteLength, 6);
    EXPECT_EQ(hits[1].byteLength, 9);
    EXPECT_EQ(sys.feature(hits[0].featureOffset), (Feature{"名詞", "トーキョー", "トウキョウ"}));
    EXPECT_EQ(sys.feature(hits[1].featureOffset), (Feature{"名詞", "トーキョート", "トウキョウト"}));
    // The search starts at the given offset.
    ASSERT_EQ(sys.entries(bytesOf(text), 9).size(), 1u);
    // Offset 9 is past the three 3-byte kanji of 東京都, so に is the match, itself 3 bytes.
    EXPECT_EQ(sys.entries(bytesOf(text), 9)[0].byteLength, 3);
    // No prefix is a key.
    EXPECT_TRUE(sys.entries(bytesOf(std::string("ぬぬ")), 0).empty());
    EXPECT_TRUE(sys.commonPrefixSearch(bytesOf(std::string("")), 0).empty());
    // The exact key keeps only entries of its full length; one key may hold several records.
    EXPECT_EQ(sys.entries("東京").size(), 1u);
    EXPECT_EQ(sys.entries("東").size(), 0u);
    EXPECT_EQ(sys.entries("さん").size(), 2u);
    // A key whose records run past the token section keeps those below the count.
    const auto past = sys.entries("末");
    ASSERT_EQ(past.size(), 1u);
    // The low byte of the value is how many records the key claims, 3 here; only one lies below
    // the count, so two are dropped.
    EXPECT_EQ(sys.commonPrefixSearch(bytesOf(std::string("末")), 0)[0].value & 0xFF, 3);
}

TEST(JapaneseMecabDictionary, FeaturesCharacterClassesAndCosts) {
    const Dictionary dictionary(DuzudAdeve::testing::tinyDictionary());
    const auto& sys = dictionary.system;
    const auto featureOf = [&](const char* key) { return sys.feature(sys.entries(key).at(0).featureOffset); };
    // Feature's fields are part of speech, pronunciation and reading, as 東京 shows above; a column
    // that is absent is left empty.
    EXPECT_EQ(featureOf("甲"), (Feature{"a", "", "b"}));
    EXPECT_EQ(featureOf("乙"), (Feature{"nocomma", "", ""}));
    EXPECT_EQ(featureOf("丙"), (Feature{"", "", ""}));
    EXPECT_EQ(featureOf("終"), (Feature{"終端", "シュータン", "シュウタン"}));  // unterminated, at the section's end
    EXPECT_EQ(featureOf("丁"), Feature{});                                      // offset past the section
    // Offsets on either side of the section, -1 and its length, give an empty Feature instead of a
    // read outside it.
    EXPECT_EQ(sys.feature(-1), Feature{});
    EXPECT_EQ(sys.feature(sys.featuresLength), Feature{});

    const auto katakana = dictionary.charInfo(U'カ');
    EXPECT_EQ(katakana.defaultCategory, 7);
    // categories is a bit set indexed by category number. ー below has bits 7 and 6, 192 in all, so
    // it counts as katakana and hiragana alike.
    EXPECT_EQ(katakana.categories, 1u << 7);
    EXPECT_EQ(katakana.length, 2);
    // In MeCab, group joins a run of one class into an unknown word, and invoke proposes unknown
    // words even where the lexicon has a match.
    EXPECT_TRUE(katakana.group);
    EXPECT_TRUE(katakana.invoke);
    const auto prolonged = dictionary.charInfo(U'ー');
    EXPECT_EQ(prolonged.categories, (1u << 7) | (1u << 6));
    const auto kanji = dictionary.charInfo(U'漢');
    EXPECT_EQ(kanji.defaultCategory, 2);
    EXPECT_FALSE(kanji.group);
    EXPECT_FALSE(kanji.invoke);
    // U+FFFF and everything above take U+0000's class.
    const auto zero = dictionary.charInfo(0);
    for (char32_t c : {char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
        const auto info = dictionary.charInfo(c);
        EXPECT_EQ(info.categories, zero.categories);
        EXPECT_EQ(info.defaultCategory, zero.defaultCategory);
    }
    EXPECT_EQ(dictionary.charInfo(0xFFFE).defaultCategory, 0);

    EXPECT_EQ(dictionary.connectionCost(2, 2), 500);
    EXPECT_EQ(dictionary.connectionCost(6, 6), 1000);
    EXPECT_EQ(dictionary.connectionCost(1, 2), 0);
    // An index equal to the size is one past the end and costs 0.
    EXPECT_EQ(dictionary.connectionCost(dictionary.leftSize, 0), 0);
    EXPECT_EQ(dictionary.connectionCost(0, dictionary.rightSize), 0);
}

TEST(JapaneseMecabDictionary, OpeningFailsWholeOnTheFirstBadFile) {
    const auto tiny = DuzudAdeve::testing::tinyDictionary();
    ScratchFolder folder("japanese-open");
    const auto copy = [&](const std::filesystem::path& from, const char* name) {
        std::filesystem::copy_file(from, folder / name, std::filesystem::copy_options::overwrite_existing);
    };
    for (const char* name : {"sys.dic", "unk.dic", "char.bin"}) copy(tiny / name, name);
    // matrix.bin missing: the platform's error, after three files opened.
    EXPECT_THROW(Dictionary{folder.path()}, platform::PlatformError);
    copy(tiny / "damaged" / "matrix.bin", "matrix.bin");
    EXPECT_EQ(failure([&] { Dictionary{folder.path()}; }), "MeCab matrix.bin is 15 bytes for 2\u00D73 contexts");
    // A sound 2 x 3 matrix whose contexts the lexicons do not share.
    writeBytes(folder / "matrix.bin", std::string("\2\0\3\0", 4) + std::string(12, '\0'));
    // The matrix is sound alone, 4 + 12 bytes for 2 × 3, so this refusal comes from comparing it
    // with the lexicons' 7 × 7.
    EXPECT_EQ(failure([&] { Dictionary{folder.path()}; }), "MeCab dictionary contexts 7\u00D77 do not match matrix.bin 2\u00D73");
    copy(tiny / "matrix.bin", "matrix.bin");
    std::string unk = readBytes(tiny / "unk.dic");
    // Offset 20 is the second context size. sys.dic still agrees with the matrix, so the refusal
    // shows that unk.dic is compared as well.
    putU32(unk, 20, 8);
    writeBytes(folder / "unk.dic", unk);
    EXPECT_EQ(failure([&] { Dictionary{folder.path()}; }), "MeCab dictionary contexts 7\u00D78 do not match matrix.bin 7\u00D77");
    copy(tiny / "unk.dic", "unk.dic");
    EXPECT_NO_THROW(Dictionary{folder.path()});
}

TEST(JapaneseMecabDictionary, AnOpenDictionaryOutlivesFilesRenamedOverIt) {
    const auto tiny = DuzudAdeve::testing::tinyDictionary();
    ScratchFolder folder("japanese-replace");
    for (const char* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin"})
        std::filesystem::copy_file(tiny / name, folder / name);
    const Dictionary dictionary(folder.path());
    // As a downloader puts a new copy in place: written beside, renamed over.
    writeBytes(folder / "sys.dic.part", std::string(100, 'x'));
    // The new file is 100 bytes of x, no lexicon at all, so a lookup that went back to the path
    // could not find 学校.
    std::filesystem::rename(folder / "sys.dic.part", folder / "sys.dic");
    std::filesystem::remove(folder / "matrix.bin");
    EXPECT_EQ(dictionary.system.entries("学校").size(), 1u);
    EXPECT_EQ(dictionary.connectionCost(2, 2), 500);
}
