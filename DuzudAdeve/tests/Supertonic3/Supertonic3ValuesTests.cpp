// The family's values and text preparation: error texts, the configuration and voice-style files, the
// vector-estimator options, the chunker and the Unicode processor.
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Config.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Constants.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VectorEstimator.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Voice.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VoiceStyle.h"
#include "DuzudAdeve/src/TTS/Supertonic3/Supertonic3TextProcessing.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/Supertonic3/Supertonic3TestSupport.h"
#include "platform/foundation/Text.h"

using namespace DuzudAdeve;
using DuzudAdeve::supertonic3_testing::caught;
namespace fs = std::filesystem;

// Checks the pieces that work without a model: the error texts, the files read from disk, the
// names of options and voices, and the path from raw text to ids. That path cuts text into chunks
// by a character limit, then normalises and tags each one, and finally maps its code points to a
// row of 128 ids with a mask. Failures are compared by kind and, where callers may show them, by
// their exact text. Files for the voice tests are written to a scratch folder first, so load runs
// on real files.
TEST(Supertonic3Error, TextsOfEveryCase) {
    EXPECT_STREQ(Supertonic3Error::unsupportedLanguage("xx").what(),
                 "Supertonic3 unsupported language 'xx'. Available: en, ko, ja, ar, bg, cs, da, de, el, es, et, fi, "
                 "fr, hi, hr, hu, id, it, lt, lv, nl, pl, pt, ro, ru, sk, sl, sv, tr, uk, vi, na");
    EXPECT_STREQ(Supertonic3Error::voiceStyleShapeMismatch("style_ttl", {1, 50, 256}, {1, 50, 128}).what(),
                 "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 128]");
    EXPECT_STREQ(Supertonic3Error::textTooLong(80, 70).what(),
                 "Supertonic3 input chunk has 80 chars; max chunk length is 70.");
    EXPECT_STREQ(Supertonic3Error::notInitialized().what(),
                 "Supertonic3 manager has not been initialized. Call initialize() first.");
    EXPECT_STREQ(Supertonic3Error::emptyText().what(), "Supertonic3 received empty text after normalization.");
    EXPECT_STREQ(Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad").what(),
                 "Supertonic3 model appears corrupted: Vocoder.mlmodelc (bad)");
    EXPECT_STREQ(Supertonic3Error::inferenceFailed("vocoder", "x").what(), "Supertonic3 vocoder inference failed: x");
    EXPECT_STREQ(Supertonic3Error::invalidTensorShape("makeFloat32", "4 (shape [2, 2])", "3").what(),
                 "Supertonic3 makeFloat32 tensor shape mismatch: expected 4 (shape [2, 2]), got 3");
    // These cases are built from empty strings, so the length test shows that the fixed part of
    // each message says something by itself.
    for (const auto& error : {Supertonic3Error::modelFileNotFound(""), Supertonic3Error::downloadFailed(""),
                              Supertonic3Error::voiceStyleLoadFailed("", ""), Supertonic3Error::unicodeIndexerLoadFailed(""),
                              Supertonic3Error::configLoadFailed("")}) {
        EXPECT_GT(std::string(error.what()).size(), 20u);
    }
    EXPECT_EQ(Supertonic3Constants::availableLanguages.size(), 32u);
    // 512 * 6 samples, the stretch of sound that one latent frame stands for.
    EXPECT_EQ(Supertonic3Constants::baseChunkSize * Supertonic3Constants::chunkCompressFactor, 3072);
}

TEST(Supertonic3Config, DecodesTheFourKeysAndIgnoresOthers) {
    // One key out of four is not enough: decode fails and does not fill the gaps with defaults.
    EXPECT_EQ(caught([] { Supertonic3Config::decode(R"({"ae": {"sample_rate": 44100}})"); }).kind(),
              Supertonic3Error::Kind::configLoadFailed);
    // The extra keys hold an array, an object and a string, so whole unknown values are skipped
    // whatever their type.
    const auto config = Supertonic3Config::decode(
        R"({"ae": {"sample_rate": 24000, "base_chunk_size": 256, "x": [1]}, "ttl": {"chunk_compress_factor": 4,
            "latent_dim": 8, "y": {}}, "z": "w"})");
    EXPECT_EQ(config.ae.sampleRate, 24000);
    EXPECT_EQ(config.ttl.latentDim, 8);
    // Encoding and decoding must be inverse, because tests write encoded configurations to disk as
    // their input.
    EXPECT_EQ(Supertonic3Config::decode(config.encode()), config);
    EXPECT_EQ(Supertonic3Config::defaults(), Supertonic3Config::decode(Supertonic3Config::defaults().encode()));
    // All four keys are present here, so the fraction in sample_rate is what fails. It is not
    // rounded to 1 or 2.
    EXPECT_THROW(Supertonic3Config::decode(R"({"ae": {"sample_rate": 1.5, "base_chunk_size": 1},
        "ttl": {"chunk_compress_factor": 1, "latent_dim": 1}})"), Supertonic3Error);
    auto zero = Supertonic3Config::defaults();
    // Zero is a proper integer, so a type check alone would let it through. validate refuses it
    // and names the key by its dotted path in the file.
    zero.ttl.chunkCompressFactor = 0;
    EXPECT_NE(std::string(caught([&] { zero.validate(); }).what()).find("ttl.chunk_compress_factor"),
              std::string::npos);
    EXPECT_NO_THROW(Supertonic3Config::defaults().validate());
}

TEST(Supertonic3VectorEstimator, VariantsAndEquality) {
    using VE = Supertonic3VectorEstimator;
    using Q = Supertonic3Quantization;
    // The fp16 option has no variant name, which is why it stays out of the loop below:
    // dereferencing its empty optional would be undefined.
    EXPECT_EQ(VE::fp16Dynamic().downloadVariant(), std::nullopt);
    EXPECT_EQ(VE::aneBucketed(Q::int6).downloadVariant(), "ane-int6");
    EXPECT_EQ(VE::dynamic(Q::int8).downloadVariant(), "dyn-int8");
    EXPECT_NE(VE::dynamic(Q::int4), VE::aneBucketed(Q::int4));
    EXPECT_NE(VE::dynamic(Q::int4), VE::dynamic(Q::int8));
    EXPECT_EQ(VE::defaultOption(), VE::aneBucketed(Q::int4));
    for (auto q : Supertonic3Quantizations::allCases) {
        for (auto option : {VE::dynamic(q), VE::aneBucketed(q)}) {
            // downloadVariant and fromName must agree for both families and each quantization, so
            // a new quantization in allCases is covered without a change here.
            EXPECT_EQ(VE::fromName(*option.downloadVariant()), option);
        }
    }
    // The name works in this direction although the option itself reports no variant.
    EXPECT_EQ(VE::fromName("fp16"), VE::fp16Dynamic());
    // Names are matched with their case. A miss gives an empty optional, not the default option.
    EXPECT_EQ(VE::fromName("ane-INT4"), std::nullopt);
    EXPECT_EQ(Supertonic3Quantizations::fromRawValue("Int4"), std::nullopt);
}

TEST(Supertonic3VoiceStyle, VoicesAndFiles) {
    // fromName ignores case, while fromRawValue on the next line wants the exact spelling and
    // rejects the same text.
    EXPECT_EQ(Supertonic3Voices::fromName("m1"), Supertonic3Voice::m1);
    EXPECT_EQ(Supertonic3Voices::fromRawValue("m1"), std::nullopt);
    EXPECT_EQ(Supertonic3Voices::fromName("X1"), std::nullopt);
    EXPECT_EQ(Supertonic3Voices::fileName(Supertonic3Voice::f3), "voice_styles/F3.json");
    EXPECT_EQ(Supertonic3Voices::defaultVoice, Supertonic3Voice::m1);

    DuzudAdeve::testing::ScratchFolder scratch("supertonic3-voices");
    // Builds the nested data and the declared dims independently, so a file can claim a shape that
    // its values do not have.
    auto component = [](int planes, int rows, int cols, std::vector<int> dims) {
        Supertonic3VoiceStyleData::Component c;
        c.data.assign(static_cast<std::size_t>(planes),
                      std::vector<std::vector<float>>(static_cast<std::size_t>(rows),
                                                      std::vector<float>(static_cast<std::size_t>(cols), 0.5f)));
        c.dims = std::move(dims);
        c.type = "float32";
        return c;
    };
    // Returns the path so that the call can be nested inside load. The file name matters, as the
    // style takes its name from it.
    auto write = [&](const std::string& name, const Supertonic3VoiceStyleData& data) {
        const auto file = scratch.path() / "voice_styles" / name;
        DuzudAdeve::testing::writeFile(file, data.encode());
        return file;
    };
    const Supertonic3VoiceStyleData good{component(1, 50, 256, {1, 50, 256}), component(1, 8, 16, {1, 8, 16})};
    const auto style = Supertonic3VoiceStyle::load(write("F3.json", good));
    // The name is the file name without its extension; nothing in the written data carries it.
    EXPECT_EQ(style.name, "F3");
    // The nested lists are flattened: 1 * 50 * 256 = 12800.
    EXPECT_EQ(style.ttlValues.size(), 12800u);
    EXPECT_EQ(style.dpDims, (std::vector<int>{1, 8, 16}));

    // The values are complete and 50 * 256 gives the right count, but the leading 1 is missing.
    // The dims are compared as a list, not by their product. Both components are wrong here and
    // the error names style_ttl, so that one is checked first.
    const auto flat = caught([&] {
        Supertonic3VoiceStyle::load(write("a.json", {component(1, 50, 256, {50, 256}), component(1, 8, 16, {8, 16})}));
    });
    EXPECT_EQ(flat.kind(), Supertonic3Error::Kind::voiceStyleShapeMismatch);
    EXPECT_EQ(flat.text(), "style_ttl");
    EXPECT_NE(std::string(flat.what()).find("expected [1, 50, 256], got [50, 256]"), std::string::npos);
    // 16 * 8 is also 128, so only the order of the dims gives this away. With a good style_ttl in
    // front, the check reaches style_dp.
    const auto dp = caught([&] {
        Supertonic3VoiceStyle::load(write("b.json", {good.styleTtl, component(1, 8, 16, {1, 16, 8})}));
    });
    EXPECT_EQ(dp.text(), "style_dp");
    // 49 rows load; the synthesizer refuses them when it builds the tensor.
    const auto short49 = Supertonic3VoiceStyle::load(write("c.json", {component(1, 49, 256, {1, 50, 256}), good.styleDp}));
    // 49 * 256 = 12544 values under dims that claim 50 rows. Loading compares the dims only and
    // does not count the values.
    EXPECT_EQ(short49.ttlValues.size(), 12544u);

    auto text = good.encode();
    // Renames the last "type" key, so one component keeps its type and the other has none. Both
    // spellings are 6 characters with their quotes, and the rest of the JSON stays valid.
    text.replace(text.rfind("\"type\""), 6, "\"kind\"");
    const auto file = scratch.path() / "voice_styles" / "d.json";
    DuzudAdeve::testing::writeFile(file, text);
    const auto noType = caught([&] { Supertonic3VoiceStyle::load(file); });
    EXPECT_EQ(noType.kind(), Supertonic3Error::Kind::voiceStyleLoadFailed);
    // The prefix tells a file that was read but not understood from one that could not be read at
    // all.
    EXPECT_EQ(noType.underlying().rfind("decode: ", 0), 0u) << noType.underlying();
    // For a missing file the error carries the full path, which is what a user needs to find it.
    EXPECT_EQ(caught([&] { Supertonic3VoiceStyle::load(scratch.path() / "none.json"); }).text(),
              (scratch.path() / "none.json").string());
}

TEST(Supertonic3TextChunker, PrefersParagraphsSentencesCommasThenWords) {
    namespace Chunker = Supertonic3TextChunker;
    using Chunks = std::vector<std::string>;
    // Text made only of blanks gives an empty list, not a list with one empty chunk.
    EXPECT_EQ(Chunker::chunk(" \n\n \t", 70), Chunks{});
    // Both paragraphs together would fit 70 easily, yet they stay apart: a blank line is a hard
    // border.
    EXPECT_EQ(Chunker::chunk("Hi there.\n\nBye now.", 70), (Chunks{"Hi there.", "Bye now."}));
    const std::string s30 = "This sentence has thirty cha.";  // 29 + the blank after it
    ASSERT_EQ(s30.size(), 29u);
    const std::string a = "Aaaa aaaaa aaaaa aaaaa aaaaaa.", b = "Bbbb bbbbb bbbbb bbbbb bbbbbb.",
                      c = "Cccc ccccc ccccc ccccc cccccc.";
    // Sentences are packed while they fit. Two of 30 characters and a blank make 61, and a third
    // would need 92, so it starts a new chunk.
    EXPECT_EQ(Chunker::chunk(a + " " + b + " " + c, 70), (Chunks{a + " " + b, c}));
    EXPECT_EQ((a + " " + b).size(), 61u);
    // Titles and "etc." do not end a sentence.
    EXPECT_EQ(Chunker::chunk("Dr. Smith arrived at the old station early. He left at noon, after a long lunch.", 50),
              (Chunks{"Dr. Smith arrived at the old station early.", "He left at noon, after a long lunch."}));
    // splitSentences leaves the blank on the sentence before it, so the pieces joined give the
    // input back. Trimming happens later, in chunk.
    EXPECT_EQ(Chunker::splitSentences("We ate apples, pears etc. and more. Then we left."),
              (Chunks{"We ate apples, pears etc. and more. ", "Then we left."}));
    EXPECT_EQ(Chunker::splitSentences("See e.g. Ph.D. work! Ok? Yes."), (Chunks{"See e.g. Ph.D. work! ", "Ok? ", "Yes."}));
    EXPECT_EQ(Chunker::chunk("Go now! Are you ready? Yes I am.", 12), (Chunks{"Go now!", "Are you", "ready?", "Yes I am."}));
    // A long sentence is cut at commas (the cut commas dropped), a long stretch between them at blanks.
    EXPECT_EQ(Chunker::chunk("one two three, four five six, seven eight nine", 20),
              (Chunks{"one two three", "four five six", "seven eight nine"}));
    // "gamma delta" is exactly 11 characters: the limit is inclusive. "alpha beta gamma" would be
    // 16.
    EXPECT_EQ(Chunker::chunk("alpha beta gamma delta epsilon", 11), (Chunks{"alpha beta", "gamma delta", "epsilon"}));
    const std::string word(90, 'w');
    // The 90-character word goes over the limit whole, because cutting inside a word would change
    // how it is spoken. Its neighbours do not fit beside it and become chunks of their own.
    EXPECT_EQ(Chunker::chunk("a " + word + " b", 70), (Chunks{"a", word, "b"}));
    const std::string exact = std::string(69, 'x') + ".";
    EXPECT_EQ(Chunker::chunk(exact, 70), (Chunks{exact}));
    // Lengths are characters: 57 Hangul syllables fit a Korean chunk, 58 do not.
    std::string hangul;
    // Each syllable takes 3 bytes in UTF-8, so a run is 87 bytes but 29 characters. The two runs
    // and their blank make 59 characters, over the limit of 57.
    for (int i = 0; i < 29; ++i) hangul += "\uAC00";
    const auto korean = Chunker::chunk(hangul + " " + hangul, 57);
    ASSERT_EQ(korean.size(), 2u);
    // Stray blanks, three line breaks in a row and a tiny limit are where an empty or untrimmed
    // piece would most likely slip out.
    for (const auto& chunk : Chunker::chunk("  a, b.\n\n\n c  \n", 3)) {
        EXPECT_EQ(chunk, platform::text::trimmed(chunk));
        EXPECT_FALSE(chunk.empty());
    }
}

TEST(Supertonic3UnicodeProcessor, NormalisesAndTags) {
    using P = Supertonic3UnicodeProcessor;
    struct Row {
        const char* text;
        const char* expected;
    };
    // A full stop is added when the text does not end in a closing mark: "Hello world" and "x" get
    // one, while a question mark, a closing quote or a bracket is left as it is. Empty text gets
    // only its tags. Replacing the at sign must not leave double blanks, so "3@4" and "3 @ 4" come
    // out the same.
    for (const auto& row : {
             Row{"Hello   world", "<en>Hello world.</en>"},
             Row{"Why?", "<en>Why?</en>"},
             Row{"\u00ABOui\u00BB", "<en>\u00ABOui\u00BB</en>"},
             Row{"\u300C\u306F\u3044\u300D", "<en>\u300C\u306F\u3044\u300D</en>"},
             Row{"(so)", "<en>(so)</en>"},
             Row{"a\u2014b \u201Cq\u201D \U0001F600x", "<en>a-b \"q\" x.</en>"},
             Row{"3@4", "<en>3 at 4.</en>"},
             Row{"3 @ 4", "<en>3 at 4.</en>"},
             Row{"yes , no .", "<en>yes, no.</en>"},
             Row{"it''s", "<en>it's.</en>"},
             Row{"", "<en></en>"},
             Row{"e.g., this", "<en>for example, this.</en>"},
         }) {
        EXPECT_EQ(P::preprocess(row.text, "en"), row.expected) << row.text;
    }
    // NFKD takes a composed letter apart.
    EXPECT_EQ(P::preprocess("\u00E9", "fr"), "<fr>e\u0301.</fr>");

    std::vector<std::int64_t> indexer(128, -1);
    // Ids are the code point minus 31, so '<' (60) is 29 and 'a' (97) is 66. The other entries
    // stay -1.
    for (int cp = 32; cp < 127; ++cp) indexer[static_cast<std::size_t>(cp)] = cp - 31;
    const P processor(indexer);
    // Language codes are matched with their case: "EN" is refused although "en" is valid.
    EXPECT_EQ(caught([&] { processor.encode({"a"}, {"EN"}); }).kind(), Supertonic3Error::Kind::unsupportedLanguage);
    EXPECT_NO_THROW(processor.encode({"a"}, {"na"}));
    const auto encoded = processor.encode({"a."}, {"en"});
    const std::string tagged = "<en>a.</en>";
    // Rows have a fixed width of 128 however short the text is.
    ASSERT_EQ(encoded.ids.front().size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
        // The tagged text has 11 characters. Places from 11 on hold id 0 and mask 0, so padding
        // differs from an unknown character, which is -1.
        EXPECT_EQ(encoded.ids[0][i], i < tagged.size() ? tagged[i] - 31 : 0) << i;
        EXPECT_EQ(encoded.mask[0][i], i < tagged.size() ? 1.0f : 0.0f) << i;
    }
    // A code point past the indexer is -1; past 128 code points the closing tag is lost.
    EXPECT_EQ(processor.encode({"\u00F0"}, {"en"}).ids[0][4], -1);
    const auto longText = processor.encode({std::string(200, 'z')}, {"en"});
    // The 200 letters fill the row to its end, so the last place is still a 'z', 122 - 31 = 91,
    // and its mask is 1.
    EXPECT_EQ(longText.ids[0][127], 'z' - 31);
    EXPECT_EQ(longText.mask[0][127], 1.0f);
    // A length of 5 against a width of 3 is cut to a full row and does not widen the mask.
    EXPECT_EQ(P::mask({2, 5}, 3), (std::vector<std::vector<float>>{{1, 1, 0}, {1, 1, 1}}));
}
