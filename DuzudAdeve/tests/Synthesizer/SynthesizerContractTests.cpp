// The duties every registered synthesizer keeps behind the front door, on each engine's generated
// repository served by the local hub: a sentence at its rate, a paragraph it cannot take whole, a stop, a
// blank text, a field it cannot honour, three callers at once and cleanup() while a call runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "DuzudAdeve/TTS/Synthesizer.h"
#include "DuzudAdeve/TTS/TTSError.h"
#include "DuzudAdeve/testing/SynthesizerContract.h"
#include "platform/foundation/LocalizedError.h"

using namespace DuzudAdeve;
using DuzudAdeve::testing::ContractEngine;
using DuzudAdeve::testing::ContractHub;

namespace {

const std::vector<ContractEngine>& engines() {
    static const auto rows = DuzudAdeve::testing::contractEngines(
        {KOKORO_TEST_MODELS, LUXTTS_TEST_MODELS, SUPERTONIC3_TEST_MODELS, CHATTERBOX_TEST_MODELS,
         CHATTERBOXNANO_TEST_MODELS, STYLETTS2_TEST_MODELS, POCKETTTS_TEST_MODELS, NEUTTS_TEST_MODELS,
         INFLECT_TEST_MODELS});
    return rows;
}

const std::string sentence = "The boats came back before the rain.";

class SynthesizerContract : public ::testing::TestWithParam<TtsBackend> {
protected:
    void SetUp() override {
        const auto row = std::find_if(engines().begin(), engines().end(),
                                      [&](const ContractEngine& e) { return e.backend == GetParam(); });
        ASSERT_NE(row, engines().end()) << synthesizerName(GetParam())
                                        << " is registered but has no row in testing/SynthesizerContract.h: give "
                                           "it its generated repositories, a request and a field it cannot honour";
        engine = &*row;
        hub.emplace(*engine);
        synthesizer = makeSynthesizer({GetParam(), "", std::nullopt, TtsComputeUnitPreset::cpuOnly});
        synthesizer->initialize();
    }

    std::string refusal(const SynthesisRequest& request) {
        try {
            synthesizer->speak(request);
        } catch (const TTSError& error) {
            EXPECT_EQ(error.kind(), TTSError::Kind::processingFailed);
            return error.what();
        }
        ADD_FAILURE() << "spoke without refusing";
        return {};
    }

    const ContractEngine* engine = nullptr;
    std::optional<ContractHub> hub;
    std::unique_ptr<Synthesizer> synthesizer;
};

TEST_P(SynthesizerContract, SpeaksASentenceAndAParagraphAtItsRate) {
    const auto speech = synthesizer->speak(engine->request(sentence));
    EXPECT_EQ(speech.sampleRate, engine->sampleRate);
    EXPECT_FALSE(speech.samples.empty());
    // A paragraph the engine may not take whole: split where it must, spoken to the end, longer than
    // the sentence.
    const auto long_ = synthesizer->speak(engine->request(DuzudAdeve::testing::paragraph));
    EXPECT_EQ(long_.sampleRate, engine->sampleRate);
    EXPECT_GT(long_.samples.size(), 4 * speech.samples.size());
}

TEST_P(SynthesizerContract, RefusesBlankTextAndFieldsItCannotHonourTheSameWay) {
    for (const std::string blank : {"", "   ", " \n\t ", "\xc2\xa0\xe3\x80\x80"}) {
        EXPECT_EQ(refusal(engine->request(blank)), "Processing failed: nothing to speak: the text is blank");
    }
    auto request = engine->request(sentence);
    engine->unhonoured(request);
    EXPECT_NE(refusal(request).find("cannot honour a request's " + engine->unhonouredName), std::string::npos);
    request = engine->request(sentence);
    request.voice = "a";
    request.voiceFile = "b.bin";
    EXPECT_NE(refusal(request).find("one of voice, voiceFile and referenceAudio"), std::string::npos);
}

TEST_P(SynthesizerContract, AStopThrowsCancellationAndNeverPartialAudio) {
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(synthesizer->speak(engine->request(sentence), before.get_token()), platform::CancellationError);

    // A stop while the paragraph is being spoken: the call ends with CancellationError, not with the
    // audio made so far.
    std::stop_source during;
    auto call = std::async(std::launch::async, [&] {
        return synthesizer->speak(engine->request(DuzudAdeve::testing::paragraph), during.get_token());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    during.request_stop();
    EXPECT_THROW(call.get(), platform::CancellationError);
    // The engine speaks the next request whole.
    EXPECT_FALSE(synthesizer->speak(engine->request(sentence)).samples.empty());
}

TEST_P(SynthesizerContract, ThreeCallersAtOnceEachGetTheirSpeech) {
    const auto alone = synthesizer->speak(engine->request(sentence));
    std::vector<std::future<SynthesizedSpeech>> calls;
    for (int i = 0; i < 3; ++i) {
        calls.push_back(std::async(std::launch::async, [&] { return synthesizer->speak(engine->request(sentence)); }));
    }
    for (auto& call : calls) {
        const auto speech = call.get();
        EXPECT_EQ(speech.sampleRate, engine->sampleRate);
        if (engine->seeded) EXPECT_EQ(speech.samples, alone.samples);
        else EXPECT_FALSE(speech.samples.empty());
    }
}

TEST_P(SynthesizerContract, CleanupDuringACallEndsOrFinishesItAndTheNextCallSpeaks) {
    auto call = std::async(std::launch::async,
                           [&] { return synthesizer->speak(engine->request(DuzudAdeve::testing::paragraph)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    synthesizer->cleanup();
    try {
        EXPECT_FALSE(call.get().samples.empty());
    } catch (const std::exception& error) {
        // Ending the call is allowed; ending it as a finished synthesis without audio is not.
        SUCCEED() << error.what();
    }
    synthesizer->initialize();
    EXPECT_FALSE(synthesizer->speak(engine->request(sentence)).samples.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryRegisteredEngine, SynthesizerContract, ::testing::ValuesIn(synthesizerBackends()),
                         [](const auto& info) { return synthesizerName(info.param); });

}  // namespace
