#pragma once
// The three echo cancellers run over one simulated call as a user's call would meet them: the
// offline canceller over the whole tracks, the live one fed in 1024-sample blocks as the capture
// threads do, and libspeexdsp's canceller with its preprocessor, the reference the benchmarks hold
// ours to.
#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Echo/ResidualEchoSuppressor.h"
#include "audio/testing/ConversationSimulator.h"
#include "audio/testing/TuningEnvironment.h"

namespace miravo::bench {

// The settings the benchmarks run our cancellers at: the shipped ones, with whatever a sweep sets in the
// environment (LORVAN_MU=0.4 scripts/bench echo-calls).
inline const LorvanAudio::EchoSettings& echoSettings() {
    static const auto settings = LorvanAudio::testing::TuningEnvironment::echoSettings();
    return settings;
}

struct EchoOutput {
    std::vector<float> samples;
    int latency = 0;  // from `latencyFrom` on
    std::size_t latencyFrom = 0;
    int corrections = 0;
    double alignedAt = -1;  // live: seconds of microphone when the delay was first known
};

inline EchoOutput runOfflineCanceller(const LorvanAudio::testing::SimulatedCall& call) {
    auto result = LorvanAudio::EchoCanceller::cancel(call.microphone, call.reference, echoSettings());
    return {result ? std::move(result->cleaned) : call.microphone, 0, 0, 0};
}

inline EchoOutput runLiveCanceller(const LorvanAudio::testing::SimulatedCall& call) {
    constexpr std::size_t block = 1024;
    LorvanAudio::LiveEchoCanceller canceller(echoSettings());
    EchoOutput out;
    out.latencyFrom = std::numeric_limits<std::size_t>::max();
    for (std::size_t at = 0; at < call.microphone.size(); at += block) {
        const std::size_t n = std::min(block, call.microphone.size() - at);
        canceller.pushReference(std::span(call.reference).subspan(at, n));
        const auto cleaned = canceller.process(std::span(call.microphone).subspan(at, n));
        out.samples.insert(out.samples.end(), cleaned.begin(), cleaned.end());
        canceller.waitUntilIdle();
        if (out.latencyFrom == std::numeric_limits<std::size_t>::max() && canceller.measuredDelaySamples()) {
            out.latencyFrom = out.samples.size();
            out.alignedAt = double(at + n) / 16000;
        }
    }
    const auto rest = canceller.finish();
    out.samples.insert(out.samples.end(), rest.begin(), rest.end());
    out.latency = echoSettings().suppressResidual ? std::size_t(LorvanAudio::ResidualEchoSuppressor::frame) : 0;
    out.corrections = canceller.corrections();
    return out;
}

// libspeexdsp's canceller over whole tracks in `frame`-sample frames of 16-bit samples, with its
// preprocessor on its output when asked; a last part frame stays silent.
inline std::vector<float> speexCancel(std::span<const float> microphone, std::span<const float> reference, int frame,
                                      int tail, bool preprocess) {
    SpeexEchoState* echo = speex_echo_state_init(frame, tail);
    SpeexPreprocessState* preprocessor = speex_preprocess_state_init(frame, 16000);
    int rate = 16000;
    speex_echo_ctl(echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    speex_preprocess_ctl(preprocessor, SPEEX_PREPROCESS_SET_ECHO_STATE, echo);
    auto toShort = [](float x) { return spx_int16_t(std::clamp(std::lround(x * 32767.0f), -32768L, 32767L)); };
    const std::size_t size = std::size_t(frame);
    std::vector<spx_int16_t> mic(size), ref(size), cleaned(size);
    std::vector<float> out(microphone.size(), 0.0f);
    for (std::size_t at = 0; at + size <= microphone.size() && at + size <= reference.size(); at += size) {
        for (std::size_t i = 0; i < size; ++i) {
            mic[i] = toShort(microphone[at + i]);
            ref[i] = toShort(reference[at + i]);
        }
        speex_echo_cancellation(echo, mic.data(), ref.data(), cleaned.data());
        if (preprocess) speex_preprocess_run(preprocessor, cleaned.data());
        for (std::size_t i = 0; i < size; ++i) out[at + i] = float(cleaned[i]) / 32767.0f;
    }
    speex_preprocess_state_destroy(preprocessor);
    speex_echo_state_destroy(echo);
    return out;
}

// libspeexdsp's canceller as its documentation sets it up: 16 ms frames, a filter long enough for the
// longest simulated delay plus our filter's reach, and (unless `preprocess` is false) its
// preprocessor on the canceller's output.
inline EchoOutput runSpeexCanceller(const LorvanAudio::testing::SimulatedCall& call, bool preprocess = true) {
    constexpr int frame = 256;
    const int tail = ((3200 + echoSettings().taps()) / frame + 1) * frame;
    EchoOutput out;
    out.samples = speexCancel(call.microphone, call.reference, frame, tail, preprocess);
    return out;
}

// libspeexdsp's canceller as the echo call kit runs it: frame 160, tail 8192, no preprocessor.
inline std::vector<float> kitSpeexOutput(std::span<const float> microphone, std::span<const float> far) {
    return speexCancel(microphone, far, 160, 8192, false);
}

// The output moved into step with the microphone.
inline std::vector<float> inStep(const EchoOutput& out, std::size_t length) {
    std::vector<float> aligned(length, 0.0f);
    for (std::size_t i = 0; i < length; ++i) {
        const std::size_t from =
            out.latencyFrom != std::numeric_limits<std::size_t>::max() && i + out.latency >= out.latencyFrom
                ? i + std::size_t(out.latency)
                : i;
        if (from < out.samples.size()) aligned[i] = out.samples[from];
    }
    return aligned;
}

}  // namespace miravo::bench
