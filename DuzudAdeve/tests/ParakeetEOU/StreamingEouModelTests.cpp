// The end-of-utterance recogniser end to end through ONNX Runtime on the generated sets of all three
// chunk sizes, fed tone-spelled speech in 20-ms blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "DuzudAdeve/ASR/ParakeetEOU/StreamingEouAsrManager.h"
#include "DuzudAdeve/src/ASR/ParakeetEOU/StreamingEouAsrManagerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/testing/ToneSpelledSpeech.h"
#include "platform/foundation/JsonLibrary.h"

namespace {

using namespace DuzudAdeve;

const std::filesystem::path models = PARAKEETEOU_TEST_MODELS;

int bandOf(int id) {
    std::ifstream in(models / "tones.json");
    const auto tones = nlohmann::json::parse(in);
    return tones["bands"][std::to_string(id)].get<int>();
}

struct Sentence {
    std::vector<float> samples;
    std::vector<int> frames;  // 80-ms frame of each word's tone
    int eouFrame = 0;
};

// "the cat sat on a mat", a tone every 240 ms, then the end-of-utterance tone and 3 s of silence. The
// end-of-utterance tone comes at 2.56 s, where no window of any size also holds a word: a window that
// decodes words besides it does not start the debounce.
Sentence sentence() {
    Sentence s;
    std::vector<DuzudAdeve::testing::SpelledTone> tones;
    for (int k = 0; k < 6; ++k) {
        s.frames.push_back(3 + 3 * k);
        tones.push_back({bandOf(k), s.frames.back()});
    }
    s.eouFrame = 32;
    tones.push_back({bandOf(RnntDecoder::eouId), s.eouFrame});
    s.samples = DuzudAdeve::testing::toneSpelledSpeech(tones, static_cast<std::size_t>(s.eouFrame + 1) * 1280 + 48000);
    return s;
}

class StreamingEouModels : public ::testing::TestWithParam<StreamingChunkSize> {};

TEST_P(StreamingEouModels, ASpokenSentenceGivesItsWordsTimesAndOneEndOfUtterance) {
    const auto size = GetParam();
    const auto speech = sentence();
    StreamingEouAsrManager manager({size});
    manager.loadModels(models / "parakeet-eou-streaming" / StreamingChunkSizes::modelSubdirectory(size));

    std::vector<std::string> partials;
    manager.setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
    std::vector<std::string> utterances;
    manager.setEouCallback([&](const std::string& text) { utterances.push_back(text); });
    for (std::size_t at = 0; at < speech.samples.size(); at += 320) {
        const auto count = std::min<std::size_t>(320, speech.samples.size() - at);
        manager.process(platform::PcmBlock::mono(std::span(speech.samples).subspan(at, count), 16000));
    }

    // Partial transcripts only grow.
    ASSERT_FALSE(partials.empty());
    for (std::size_t i = 1; i < partials.size(); ++i) EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0u);
    EXPECT_EQ(partials.back(), "the cat sat on a mat");

    const auto times = manager.getTokenTimestampsMs();
    ASSERT_EQ(times.size(), speech.frames.size());
    const int frameMs = StreamingChunkSizes::tokenFrameMs(size);
    for (std::size_t k = 0; k < times.size(); ++k) EXPECT_NEAR(times[k], speech.frames[k] * 80, frameMs) << k;

    // One end of utterance, once the debounce of tokenless audio has passed after its tone.
    const auto ends = manager.getEouTimestampsMs();
    ASSERT_EQ(ends.size(), 1u);
    const int shiftMs = StreamingChunkSizes::shiftSamples(size) / 16;
    EXPECT_GE(ends[0], speech.eouFrame * 80 + 1280);
    EXPECT_LE(ends[0], speech.eouFrame * 80 + 1280 + 2 * shiftMs);
    EXPECT_EQ(utterances, std::vector<std::string>{"the cat sat on a mat"});
    EXPECT_TRUE(eouDetected(manager));

    // Every window handed its caches to the next as the model returned them (each output its input + 1).
    const auto& impl = StreamingEouAsrManagerInternals::impl(manager);
    EXPECT_EQ(impl.cacheLastChannelLen->value(std::int64_t{0}), impl.processedChunks);
    EXPECT_EQ(impl.preCache->value(std::int64_t{0}), impl.processedChunks);

    EXPECT_EQ(manager.finish(), "the cat sat on a mat");

    // The whole recording appended at once and finished gives the same text.
    manager.reset();
    manager.appendAudio(platform::PcmBlock::mono(speech.samples, 16000));
    EXPECT_EQ(manager.finish(), "the cat sat on a mat");
}

TEST_P(StreamingEouModels, TheFusedModelDecodesTheSame) {
    const auto size = GetParam();
    const auto speech = sentence();
    StreamingEouAsrManager manager({size}, {}, [](const std::string& name) {
        return name == "VIREL_EOU_FUSED" ? std::optional<std::string>("1") : std::nullopt;
    });
    manager.loadModels(models / "parakeet-eou-streaming" / StreamingChunkSizes::modelSubdirectory(size));
    ASSERT_TRUE(StreamingEouAsrManagerInternals::impl(manager).rnntDecoder->usesFusedModel());
    manager.appendAudio(platform::PcmBlock::mono(speech.samples, 16000));
    EXPECT_EQ(manager.finish(), "the cat sat on a mat");
}

INSTANTIATE_TEST_SUITE_P(ChunkSizes, StreamingEouModels,
                         ::testing::Values(StreamingChunkSize::ms160, StreamingChunkSize::ms320,
                                           StreamingChunkSize::ms1280),
                         [](const auto& info) { return StreamingChunkSizes::modelSubdirectory(info.param); });

}  // namespace
