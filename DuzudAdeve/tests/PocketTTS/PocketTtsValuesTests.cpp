// The engine's values: languages, compute units and error texts, the seeded generator and the flow noise
// against the fixture script's own computation, and the text chunker with a real SentencePiece model.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <unordered_set>

#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsComputeUnits.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsTextChunking.h"
#include "DuzudAdeve/src/TTS/PocketTTS/SeededRNG.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"

using namespace DuzudAdeve;
using namespace DuzudAdeve::PocketTtsSynthesizer;
using namespace DuzudAdeve::pockettts_testing;
using platform::ComputeUnits;
namespace fs = std::filesystem;

namespace {

// Reads and parses the file on each call, so a test keeps the result in a local instead of calling
// this in a loop.
nlohmann::json golden() { return nlohmann::json::parse(readFileBytes(modelsDir() / "golden.json")); }

// Counts with the shared tokenizer and returns a signed number, which lets the tests compare it
// with plain integer literals without sign warnings.
std::int64_t tokens(const std::string& text) { return static_cast<std::int64_t>(tokenizer().encode(text).size()); }

}  // namespace

TEST(PocketTtsComputeUnits, LanguagesPlacementsAndResolution) {
    // An unknown raw value gives an empty optional. Matching is case-sensitive, and French exists
    // here only with its _24l suffix, so a bare "french" is refused.
    EXPECT_FALSE(fromRawValue<PocketTtsLanguage>(std::string("french")));
    EXPECT_FALSE(fromRawValue<PocketTtsLanguage>(std::string("English")));
    EXPECT_EQ(fromRawValue<PocketTtsLanguage>(std::string("portuguese_24l")), PocketTtsLanguage::portuguese24L);
    EXPECT_EQ(repoSubdirectory(PocketTtsLanguage::english), "v2.1/english");
    EXPECT_EQ(repoSubdirectory(PocketTtsLanguage::spanish24L), "v2.1/spanish_24l");
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::english), 6);
    EXPECT_EQ(transformerLayers(PocketTtsLanguage::french24L), 24);
    EXPECT_EQ(allCases<PocketTtsLanguage>().size(), 10u);
    // The raw value is spelled differently from the enumerator: "ane-state" is accepted and
    // "aneState" is not. Stored settings must use the first form.
    EXPECT_FALSE(fromRawValue<PocketTtsModelPlacement>(std::string("aneState")));
    EXPECT_EQ(fromRawValue<PocketTtsModelPlacement>(std::string("ane-state")), PocketTtsModelPlacement::aneState);

    using R = PocketTtsComputeUnits::Resolved;
    const auto a = ComputeUnits::all, ne = ComputeUnits::cpuAndNeuralEngine, cpu = ComputeUnits::cpuOnly,
               gpu = ComputeUnits::cpuAndGPU;
    // Resolved is filled by position, so the order of the four values matters. With default units
    // the ane placement differs from the other two in its second value alone. The fourth stays
    // cpuOnly even when avoidNeuralEngine moves the other three to cpuAndGPU.
    EXPECT_EQ(PocketTtsComputeUnits::defaults().resolved(PocketTtsModelPlacement::ane), (R{a, ne, a, cpu}));
    EXPECT_EQ(PocketTtsComputeUnits::defaults().resolved(PocketTtsModelPlacement::gpu), (R{a, a, a, cpu}));
    EXPECT_EQ(PocketTtsComputeUnits::defaults().resolved(PocketTtsModelPlacement::aneState), (R{a, a, a, cpu}));
    EXPECT_EQ(PocketTtsComputeUnits::avoidNeuralEngine().resolved(PocketTtsModelPlacement::ane),
              (R{gpu, gpu, gpu, cpu}));
    EXPECT_EQ(PocketTtsComputeUnits::uniform(cpu).resolved(PocketTtsModelPlacement::ane), (R{cpu, cpu, cpu, cpu}));
    PocketTtsComputeUnits flowOnly;
    // A field set by hand differs from one left unset, even where the defaults would resolve to
    // the same units. Equality and hash therefore compare what was requested, not what it resolves
    // to.
    flowOnly.flowLM = a;
    EXPECT_NE(flowOnly, PocketTtsComputeUnits::defaults());
    const std::hash<PocketTtsComputeUnits> hash;
    EXPECT_EQ(hash(PocketTtsComputeUnits::avoidNeuralEngine()), hash(PocketTtsComputeUnits::avoidNeuralEngine()));
    EXPECT_NE(hash(flowOnly), hash(PocketTtsComputeUnits::defaults()));
    // The same value in another field is another set of units.
    PocketTtsComputeUnits decoderOnly;
    decoderOnly.flowDecoder = a;
    // Unequal values may share a hash in general, so this checks a property of the mixing: the
    // position of a set field must count. A hash that merely combined the values without regard to
    // order would fail here.
    EXPECT_NE(hash(flowOnly), hash(decoderOnly));

    EXPECT_EQ(pocketTtsLabel(ComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(pocketTtsLabel(ComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(pocketTtsLabel(ComputeUnits::all), "all");
    EXPECT_EQ(pocketTtsLabel(ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
    // A number outside the enumeration still gets a readable label that contains it, so logging an
    // unexpected value does not fail.
    EXPECT_EQ(pocketTtsLabel(static_cast<ComputeUnits>(7)), "unknown(7)");
}

TEST(PocketTTSError, Descriptions) {
    EXPECT_STREQ(PocketTTSError::modelNotFound("cond_step").what(), "Model cond_step not found");
    // An empty detail leaves the prefix with its trailing space. what() carries this prefix, while
    // text(), which the other tests compare, gives a processing failure's bare detail.
    EXPECT_STREQ(PocketTTSError::processingFailed("").what(), "Processing failed: ");
    EXPECT_STREQ(PocketTTSError::corruptedModel("mimi_decoder").what(), "Model mimi_decoder is corrupted");
    EXPECT_STREQ(PocketTTSError::downloadFailed("offline").what(), "Download failed: offline");
}

TEST(SeededRNG, EqualsTheReferenceSequencesAndBoundedDraws) {
    const auto reference = golden();
    for (const auto& entry : reference["seeds"]) {
        // Seeds, states and draws are stored as decimal strings and read with stoull. All 64 bits
        // then survive, whereas a JSON number kept as a double is exact only up to 2^53.
        const auto seed = std::stoull(entry["seed"].get<std::string>());
        SCOPED_TRACE(seed);
        SeededRNG rng(seed);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rng.state()[i], std::stoull(entry["state"][i].get<std::string>()));
        // The copy is taken before the first draw, so it must replay the whole sequence even after
        // the original has moved on.
        SeededRNG copy = rng;
        for (const auto& value : entry["next"]) EXPECT_EQ(rng.next(), std::stoull(value.get<std::string>()));
        // A copy continues on its own, exactly as the original did.
        for (const auto& value : entry["next"]) EXPECT_EQ(copy.next(), std::stoull(value.get<std::string>()));

        SeededRNG bounded(seed);
        for (const auto& value : entry["bounded"]) {
            // The bound is exclusive: 16777217 is 2^24 + 1, which gives draws from 0 to 2^24
            // inclusive. Both ends can occur, and the noise formula has to cope with each of them.
            const auto draw = bounded.next(16777217u);
            EXPECT_EQ(draw, value.get<std::uint32_t>());
            EXPECT_LE(draw, 16777216u);
        }
        // The rejections consumed exactly the draws the reference consumed.
        EXPECT_EQ(bounded.next(), std::stoull(entry["boundedAfter"].get<std::string>()));
    }
    EXPECT_NE(SeededRNG::randomSeed(), SeededRNG::randomSeed());
}

TEST(SeededRNG, FlowNoiseInSinglePrecision) {
    const auto reference = golden();
    SeededRNG rng(7);
    const auto noise = flowNoise(rng, 0.7f);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        const float expected = reference["noise7"][i].get<float>();
        // The tolerance is absolute for small values and relative for large ones: an expected 0.2
        // may be off by 2e-6, an expected 3 by 6e-6. This leaves room for rounding differences
        // between math libraries.
        EXPECT_NEAR(noise[i], expected, 2e-6f * std::max(1.0f, std::fabs(expected))) << i;
    }
    // Matching noise values alone would not show a surplus draw at the end. The next raw number
    // does, because it depends on how far the generator has advanced.
    EXPECT_EQ(rng.next(), std::stoull(reference["noise7After"].get<std::string>()));

    // Temperature 0 is silent but still takes its 64 bounded draws, so later frames stay in step.
    SeededRNG silent(7), counted(7);
    for (float value : flowNoise(silent, 0.0f)) EXPECT_EQ(value, 0.0f);
    // The count is in bounded draws, not raw ones, since a rejected raw value makes one bounded
    // draw consume more than one.
    for (int i = 0; i < 64; ++i) counted.next(16777217u);
    EXPECT_EQ(silent.next(), counted.next());
}

TEST(SeededRNG, NoiseAtTheEndsOfTheDraw) {
    // k1 = 0 still takes a logarithm of a positive value; k1 = 2^24 gives u1 = 1 and silence.
    EXPECT_TRUE(std::isfinite(flowNoiseValue(0, 0, 1.0f)));
    // In the Box-Muller form the size is sqrt(-2 ln u1), so a result above 10 needs ln u1 below
    // -50. The value used in place of zero must therefore be extremely small, not merely positive.
    EXPECT_GT(flowNoiseValue(0, 0, 1.0f), 10.0f);
    EXPECT_EQ(flowNoiseValue(16777216, 0, 1.0f), 0.0f);
    // 8388608 is 2^23, half of 2^24, so the angle is half a turn and its cosine is -1. The
    // magnitude stays the same and the sign flips.
    EXPECT_FLOAT_EQ(flowNoiseValue(0, 8388608, 1.0f), -flowNoiseValue(0, 0, 1.0f));
}

TEST(PocketTtsSynthesizer, TokenBudgetAndCachePosition) {
    // One of the 512 cache positions is held back: 512 - 126 - 1 = 385. The result is the smaller
    // of that and the requested limit, so a request for 50 stays 50. At 511 used positions nothing
    // is left, and the function throws instead of returning zero.
    EXPECT_EQ(effectiveMaxTokensPerChunk(512, 126), 385);
    EXPECT_EQ(effectiveMaxTokensPerChunk(512, 0), 511);
    EXPECT_EQ(effectiveMaxTokensPerChunk(512, 510), 1);
    EXPECT_EQ(effectiveMaxTokensPerChunk(50, 0), 50);
    EXPECT_EQ(processingFailure([] { effectiveMaxTokensPerChunk(512, 511); }),
              "PocketTTS voice conditioning uses 511 of 512 cache positions, leaving too little room for generation");
    // Both arguments are invalid here, and the message shows that the token limit is checked
    // before the cache position.
    EXPECT_EQ(processingFailure([] { effectiveMaxTokensPerChunk(0, -1); }),
              "PocketTTS maxTokensPerChunk must be greater than zero");
    EXPECT_EQ(processingFailure([] { effectiveMaxTokensPerChunk(512, -1); }),
              "PocketTTS voice cache position cannot be negative");

    PocketTtsVoiceData cloned;
    // A cloned voice takes one position more than its prompt length, hence 126 for 125.
    cloned.promptLength = 125;
    EXPECT_EQ(voiceCachePosition(cloned), 126);
    EXPECT_EQ(voiceCachePosition(PocketTtsVoiceData{}), 0);
    PocketTtsVoiceData shipped;
    // The layers hold different positions and the largest, 126, wins. The separate value 200 is
    // ignored while layers exist and becomes the answer once the list is empty.
    shipped.cacheSnapshot = PocketTtsVoiceCacheSnapshot{{{{}, 120}, {{}, 126}, {{}, 125}}, 200};
    EXPECT_EQ(voiceCachePosition(shipped), 126);
    shipped.cacheSnapshot->layers.clear();
    EXPECT_EQ(voiceCachePosition(shipped), 200);
}

TEST(PocketTtsSynthesizer, Normalisation) {
    // Short texts get eight leading spaces and three frames after the end. The cases with three
    // words or fewer have them, and the five-word ones have neither the spaces nor more than one
    // frame. A mid-sentence piece gets no padding, capital or full stop, even with just two words.
    const std::string pad(8, ' ');
    struct Case {
        std::string text;
        bool mid;
        PocketTtsLanguage language;
        std::string expected;
        std::int64_t framesAfterEos;
    };
    const auto en = PocketTtsLanguage::english, fr = PocketTtsLanguage::french24L;
    // Trailing commas and semicolons are dropped before a full stop is added. A closing quote does
    // not count as an ending, so text ending in "hi." inside quotes gains a second stop.
    // Guillemets become straight quotes for French but stay for English. Empty text keeps its
    // padding and gets no full stop.
    const std::vector<Case> cases{
        {"  hello world ,;  ", false, en, pad + "Hello world.", 3},
        {"one two three four five", false, en, "One two three four five.", 1},
        {"one two three four five", true, en, "one two three four five", 1},
        {"He said \u201Chi.\u201D", false, en, pad + "He said \"hi.\".", 3},
        {"\u00ABBonjour\u00BB", false, en, pad + "\u00ABBonjour\u00BB.", 3},
        {"\u00ABBonjour\u00BB", false, fr, pad + "\"Bonjour\".", 3},
        {"le\u202Fchat\u00A0noir", false, fr, pad + "Le chat noir.", 3},
        {"", false, en, pad, 3},
        {"it\u2019s\t\n fine   now!", false, en, pad + "It's fine now!", 3},
        {"\u00E9t\u00E9 chaud", false, fr, pad + "\u00C9t\u00E9 chaud.", 3},
        {"a b", true, en, "a b", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = normalizeText(c.text, c.mid, c.language);
        EXPECT_EQ(result.text, c.expected);
        EXPECT_EQ(result.framesAfterEos, c.framesAfterEos);
    }
    // The results fit 25 frames plus 6.25 per word, rounded up: one word gives 31.25 and so 32,
    // two give 37.5 and so 38, and seventeen give 131.25 and so 132. A newline separates words
    // just as a space does.
    EXPECT_EQ(estimateRequiredCacheFrames(""), 25);
    EXPECT_EQ(estimateRequiredCacheFrames("one"), 32);
    EXPECT_EQ(estimateRequiredCacheFrames("one\ntwo"), 38);
    EXPECT_EQ(estimateRequiredCacheFrames("a b c d e f g h i j k l m n o p q"), 132);
}

TEST(PocketTtsSynthesizer, SentenceAndClauseSplitting) {
    using Lines = std::vector<std::string>;
    const auto en = PocketTtsLanguage::english, fr = PocketTtsLanguage::french24L;
    // A full stop ends a sentence unless it follows a known abbreviation or a single initial, or
    // sits inside a number. "Mme." is known for French alone, while "M." passes in both languages
    // as a single letter. In an ellipsis each further dot becomes a piece of its own.
    EXPECT_EQ(splitSentences("Dr. Smith arrived. He left!", en), (Lines{"Dr. Smith arrived.", "He left!"}));
    EXPECT_EQ(splitSentences("J. Smith came", en), (Lines{"J. Smith came"}));
    EXPECT_EQ(splitSentences("It costs 3.50 today. Fine", en), (Lines{"It costs 3.50 today.", "Fine"}));
    EXPECT_EQ(splitSentences("Ok. 5 apples", en), (Lines{"Ok.", "5 apples"}));
    EXPECT_EQ(splitSentences("Wait... what", en), (Lines{"Wait.", ".", ".", "what"}));
    EXPECT_EQ(splitSentences("Mme. Dupont est l\u00E0.", fr), (Lines{"Mme. Dupont est l\u00E0."}));
    EXPECT_EQ(splitSentences("Mme. Dupont est l\u00E0.", en), (Lines{"Mme.", "Dupont est l\u00E0."}));
    EXPECT_EQ(splitSentences("M. Dupont est l\u00E0.", en), (Lines{"M. Dupont est l\u00E0."}));
    EXPECT_EQ(splitSentences("M. Dupont est l\u00E0.", fr), (Lines{"M. Dupont est l\u00E0."}));
    EXPECT_EQ(splitSentences("  ", en), Lines{});
    // The separator stays at the end of its piece, and the comma in 1,000 does not cut because no
    // space follows it. A separator at the very end leaves no empty piece behind.
    EXPECT_EQ(splitAtClauseBoundaries("Yes, 1,000 people; maybe more"),
              (Lines{"Yes,", "1,000 people;", "maybe more"}));
    EXPECT_EQ(splitAtClauseBoundaries("a: b,"), (Lines{"a:", "b,"}));
}

TEST(PocketTtsSynthesizer, WordSplittingAndChunking) {
    using Lines = std::vector<std::string>;
    const auto en = PocketTtsLanguage::english;
    const std::string longWord = "Incomprehensibilities";
    ASSERT_GT(tokens(longWord), 3);
    // A word over the budget is returned whole, since this splitter does not cut inside words.
    // Callers must accept a group that is larger than they asked for.
    EXPECT_EQ(splitAtWordBoundaries(longWord, tokenizer(), 2, std::nullopt, en), Lines{longWord});

    // Every group fits and the words stay in order; a lone tail word borrows from the group before it.
    const std::string words = "the software is free and you may change it under the terms of this license";
    const auto groups = splitAtWordBoundaries(words, tokenizer(), 20, std::nullopt, en);
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(platform::text::joined(groups, " "), words);
    for (const auto& group : groups) {
        // Only a word too long on its own may stand over the budget.
        if (group.find(' ') != std::string::npos) {
            // Groups are measured after normalisation, because the padding and full stop it may
            // add also cost tokens.
            EXPECT_LE(tokens(normalizeText(group, false, en).text), 20) << group;
        }
    }

    // Two sentences of about 30 tokens each: two chunks under a preferred 50; three short ones: one chunk.
    const std::string first = "You can redistribute it and modify it under the terms.";
    const std::string second = "This program is distributed in the hope that it will be useful.";
    // These four checks test the tokenizer model, not the chunker. If the fixture model is
    // replaced and its counts shift, the test stops here instead of failing in the comparisons
    // below.
    ASSERT_GT(tokens(first), 20);
    ASSERT_GT(tokens(second), 20);
    ASSERT_LE(tokens(first), 50);
    ASSERT_LE(tokens(second), 50);
    const auto two = chunkTextWithMetadata(first + "  " + second, tokenizer(), 512, 50, std::nullopt, en);
    EXPECT_EQ(two, (std::vector<TextChunk>{{first, false}, {second, false}}));
    const std::string shortText = "It is free.  You may copy it.\nYou may change it.";
    EXPECT_EQ(chunkTextWithMetadata(shortText, tokenizer(), 512, 50, std::nullopt, en),
              (std::vector<TextChunk>{{"It is free. You may copy it. You may change it.", false}}));
    // Blank text gives one empty chunk rather than none, although the sentence splitter returns an
    // empty list for it.
    EXPECT_EQ(chunkTextWithMetadata("   \n", tokenizer(), 512, 50, std::nullopt, en),
              (std::vector<TextChunk>{{"", false}}));

    // A sentence over the budget is cut: its first piece may join the sentence before it, its later pieces
    // are mid-sentence, and the whole sentence after them never joins them.
    const std::string intro = "Read it.";
    const std::string outro = "Thanks.";
    const auto chunks =
        chunkTextWithMetadata(intro + " " + first + " " + outro, tokenizer(), 22, std::nullopt, std::nullopt, en);
    // With fewer than three chunks the index below could run past the end, and the long sentence
    // would not have been cut at all.
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_FALSE(chunks.front().isMidSentence);
    EXPECT_TRUE(chunks.front().text.starts_with(intro + " You"));
    EXPECT_TRUE(chunks[1].isMidSentence);
    EXPECT_EQ(chunks.back(), (TextChunk{outro, false}));
    std::string rejoined;
    for (const auto& chunk : chunks) {
        rejoined += (rejoined.empty() ? "" : " ") + chunk.text;
        // Each chunk is normalised with its own flag, as a mid-sentence piece gets no padding or
        // full stop and may therefore cost fewer tokens than the same words at a sentence start.
        EXPECT_LE(tokens(normalizeText(chunk.text, chunk.isMidSentence, en).text), 22) << chunk.text;
    }
    EXPECT_EQ(rejoined, intro + " " + first + " " + outro);

    // Beside a voice the cache, not the token budget, bounds a chunk: its tokens, the voice and its frames.
    const auto cached = chunkTextWithMetadata(first + " " + second, tokenizer(), 511, std::nullopt, 400, en);
    ASSERT_GE(cached.size(), 2u);
    for (const auto& chunk : cached) {
        const auto normalized = normalizeText(chunk.text, chunk.isMidSentence, en).text;
        EXPECT_LE(tokens(normalized) + 400 + estimateRequiredCacheFrames(normalized), 512) << chunk.text;
    }
}
