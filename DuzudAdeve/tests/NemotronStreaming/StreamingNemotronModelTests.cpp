// The English Nemotron streaming recogniser end to end through ONNX Runtime on the generated sets of all
// three chunk sizes, fed tone-spelled speech in 20-ms blocks.
#include <gtest/gtest.h>

#include <fstream>

#include "DuzudAdeve/ASR/ASRError.h"
#include "DuzudAdeve/ASR/NemotronStreaming/StreamingNemotronAsrManager.h"
#include "DuzudAdeve/src/ASR/NemotronStreaming/StreamingNemotronAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;

// The build defines this path; the generated model sets and tones.json have to be there before the
// tests run.
const std::filesystem::path models = NEMOTRONSTREAMING_TEST_MODELS;

struct Sentence {
    // Samples at 16 kHz, with the encoder frame on which each word's tone is placed; one frame is
    // 80 ms.
    std::vector<float> samples;
    std::vector<int> frames;
};

// "the cat sat on a mat and the dog ran", a tone every 240 ms, then a second of silence.
Sentence sentence() {
    std::ifstream in(models / "tones.json");
    const auto tones = nlohmann::json::parse(in);
    // These are positions in the "ids" list of tones.json, not token ids. Position 0 comes twice,
    // for the two times "the" is said.
    const std::vector<int> words{0, 1, 2, 3, 4, 5, 13, 0, 6, 7};
    Sentence s;
    std::vector<DuzudAdeve::testing::SpelledTone> spelled;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const int id = tones["ids"][words[k]].get<int>();
        // Ten words three frames apart land on frames 2, 5, 8 and so on up to 29.
        s.frames.push_back(2 + 3 * static_cast<int>(k));
        spelled.push_back({tones["bands"][std::to_string(id)].get<int>(), s.frames.back()});
    }
    // A frame is 1280 samples, so the tones take up to 30 × 1280 = 38400 and the silence adds
    // 16000: 54400 samples, or 3.4 s.
    s.samples = DuzudAdeve::testing::toneSpelledSpeech(spelled, static_cast<std::size_t>(s.frames.back() + 1) * 1280 + 16000);
    return s;
}

const std::string expected = "the cat sat on a mat and the dog ran";

class StreamingNemotronModels : public ::testing::TestWithParam<NemotronChunkSize> {};

TEST_P(StreamingNemotronModels, ASpokenSentenceGivesItsWordsAtTheirTimes) {
    const auto size = GetParam();
    const auto speech = sentence();
    StreamingNemotronAsrManager manager({size, std::nullopt});
    manager.loadModels(models / NemotronChunkSizes::subdirectory(size));
    EXPECT_EQ(manager.config().chunkMs, NemotronChunkSizes::rawValue(size));

    std::vector<std::string> partials;
    manager.setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
    // 320 samples are 20 ms, far less than a chunk of any size, so most calls only add to the
    // buffer.
    for (std::size_t at = 0; at < speech.samples.size(); at += 320) {
        const auto count = std::min<std::size_t>(320, speech.samples.size() - at);
        manager.process(platform::PcmBlock::mono(std::span(speech.samples).subspan(at, count), 16000));
    }
    ASSERT_FALSE(partials.empty());
    // Searching backwards from position 0 tests for a prefix: text already reported may grow but
    // never change.
    for (std::size_t i = 1; i < partials.size(); ++i) EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0u);

    const auto finished = manager.finishWithTokenTimings();
    EXPECT_EQ(finished.text, expected);
    // One timing for each word, so the words can be matched to their tones by index.
    ASSERT_EQ(finished.timings.size(), speech.frames.size());
    for (std::size_t k = 0; k < speech.frames.size(); ++k) {
        // A word may be heard one encoder frame early or late; the tiny extra absorbs rounding at
        // exactly one frame.
        EXPECT_NEAR(finished.timings[k].startTime, speech.frames[k] * 0.08, 0.08 + 1e-9) << k;
    }
    // Every chunk handed its caches to the next as the model returned them (each output its input + 1).
    const auto& impl = StreamingNemotronAsrManagerInternals::impl(manager);
    EXPECT_EQ(impl.cacheLen->value(std::int64_t{0}), 1 + impl.processedChunks);

    // The whole recording appended at once and finished gives the same text.
    manager.reset();
    // No chunk is decoded until finish, which has to work through the whole backlog and the last
    // partial chunk.
    manager.appendAudio(platform::PcmBlock::mono(speech.samples, 16000));
    EXPECT_EQ(manager.finish(), expected);
}

// The subdirectory names also become the test names, so they have to be unique and limited to
// letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, StreamingNemotronModels,
                         ::testing::Values(NemotronChunkSize::ms560, NemotronChunkSize::ms1120,
                                           NemotronChunkSize::ms2240),
                         [](const auto& info) { return NemotronChunkSizes::subdirectory(info.param); });

// GoogleTest doesn't let TEST and TEST_P share a suite name, hence a suite of its own.
TEST(StreamingNemotronModelSets, AFolderWithoutMetadataAndAnEncoderOfZeros) {
    StreamingNemotronAsrManager bare({NemotronChunkSize::ms560, std::nullopt});
    bare.loadModels(models / "no-metadata");
    // The requested 560 ms is overruled, and the sentence has to come out the same with 2240 ms
    // chunks.
    EXPECT_EQ(bare.displayName(), "Nemotron 0.6B (2240ms)");
    bare.appendAudio(platform::PcmBlock::mono(sentence().samples, 16000));
    EXPECT_EQ(bare.finish(), expected);

    StreamingNemotronAsrManager refused;
    try {
        // Here the all-zero output comes from a real model run through the runtime, not from a
        // script, and the load's probe has to catch it just the same.
        refused.loadModels(models / "zero-encoder");
        FAIL() << "an encoder of zeros was accepted";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::encoderInstantiationFailed);
    }
}

}  // namespace
