// Long audio through ONNX Runtime on the generated Parakeet model set: minutes of generated speech
// become one transcript, chunk by chunk on the worker pool, with nothing doubled or lost at seams.
#include <gtest/gtest.h>

#include <cmath>

#include "DuzudAdeve/ASR/Parakeet/AsrManager.h"
#include "DuzudAdeve/ASR/Parakeet/ChunkProcessor.h"
#include "support/GeneratedSpeech.h"

namespace {

using namespace DuzudAdeve;
using DuzudAdeve::testing::GeneratedSpeech;
using DuzudAdeve::testing::generatedSpeech;

// The build must define PARAKEET_TEST_MODELS as a path; the per-version model folders are looked
// up beneath it.
const std::filesystem::path models = PARAKEET_TEST_MODELS;

// Any version other than v3 and v2 falls through to the 110m folder, so a version added to the
// enum needs its own branch here.
AsrModels load(AsrModelVersion version) {
    const char* folder = version == AsrModelVersion::v3   ? "parakeet-tdt-0.6b-v3"
                         : version == AsrModelVersion::v2 ? "parakeet-tdt-0.6b-v2"
                                                          : "parakeet-tdt-ctc-110m";
    return AsrModels::loadLocal(models / folder, version);
}

std::vector<int> ids(const GeneratedSpeech& speech) {
    std::vector<int> out;
    for (const auto& token : speech.tokens) out.push_back(token.id);
    return out;
}

// Where a transcript first departs from the spoken tokens, for the failure message.
std::string firstDifference(const std::vector<TokenTiming>& timings, const GeneratedSpeech& speech) {
    for (std::size_t k = 0; k < std::max(timings.size(), speech.tokens.size()); ++k) {
        // Converts a start time back to the spoken frame by undoing the one-frame delay: 0.40 s is
        // 5 frames of 0.08 s, plus 1 gives frame 6.
        const auto frameOf = [](const TokenTiming& t) { return std::lround(t.startTime / 0.08) + 1; };
        // Past the end of the transcript the text is "nothing", so a token dropped at the very end
        // is reported too.
        const std::string got = k < timings.size() ? std::to_string(timings[k].tokenId) + "@" +
                                                         std::to_string(frameOf(timings[k]))
                                                   : "nothing";
        const std::string spoken =
            k < speech.tokens.size() ? std::to_string(speech.tokens[k].id) + "@" + std::to_string(speech.tokens[k].frame)
                                     : "nothing";
        if (got != spoken && !(speech.tokens[k].frame == 0 && got == std::to_string(speech.tokens[k].id) + "@1"))
            return "token " + std::to_string(k) + ": spoken " + spoken + ", transcribed " + got;
    }
    return "none";
}

TEST(ChunkProcessorModels, MinutesOfSpeechBecomeOneTranscriptWithCleanSeams) {
    // 180000 ms over 80 ms per frame gives 2250 frames.
    const GeneratedSpeech speech = generatedSpeech(3 * 60 * 1000 / 80);  // three minutes
    for (const AsrModelVersion version : {AsrModelVersion::v3, AsrModelVersion::v2, AsrModelVersion::tdtCtc110m}) {
        SCOPED_TRACE(std::string(caseName(version)));
        // Manager and decoder state are built anew for each version, so nothing decoded by one
        // model reaches the next.
        AsrManager manager(ASRConfig::standard(), load(version));
        // Taken before transcribe runs and drained after it, so the values have to wait in the
        // stream until then.
        const auto progress = manager.transcriptionProgressStream();
        TdtDecoderState state(manager.decoderLayerCount());
        const ASRResult result = manager.transcribe(speech.samples, state);

        ASSERT_TRUE(result.tokenTimings);
        const std::vector<TokenTiming>& timings = *result.tokenTimings;
        std::vector<int> decoded;
        for (const TokenTiming& timing : timings) decoded.push_back(timing.tokenId);
        // Every seam: nothing doubled, nothing dropped.
        EXPECT_EQ(decoded, ids(speech)) << "first difference: " << firstDifference(timings, speech);
        // The loop below indexes both lists with one counter, so unequal lengths must stop the
        // test here, which also leaves the remaining versions untried.
        ASSERT_EQ(timings.size(), speech.tokens.size());
        // A token spoken at frame 6 must start at 0.40 s, which is 5. Frame 0 cannot start earlier
        // than the recording, so it is held at 0 and shares that start with frame 1; this is why
        // the order check accepts equal starts.
        for (std::size_t k = 0; k < timings.size(); ++k) {
            // Starts carry the one-frame emission delay.
            EXPECT_EQ(std::lround(timings[k].startTime / 0.08), std::max(0, speech.tokens[k].frame - 1)) << "token " << k;
            if (k > 0) {
                EXPECT_GE(timings[k].startTime, timings[k - 1].startTime);
            }
        }
        // The expected text comes from the same manager's vocabulary, so no wording is fixed here
        // and only the path from tokens to text is compared.
        EXPECT_EQ(result.text, manager.convertTokensToText(ids(speech)));
        EXPECT_DOUBLE_EQ(result.duration, static_cast<double>(speech.samples.size()) / 16000.0);
        EXPECT_GT(result.confidence, 0.9f);

        std::vector<double> fractions;
        while (auto value = progress->next()) fractions.push_back(*value);
        // At least three values means progress was reported along the way, not only at the end; it
        // also guards the call to back().
        ASSERT_GE(fractions.size(), 3u);
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_EQ(fractions.back(), 1.0);
    }
}

}  // namespace
