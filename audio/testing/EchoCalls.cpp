#include "audio/testing/EchoCalls.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "audio/Echo/LiveEchoCanceller.h"

namespace LorvanAudio::testing {

namespace {

std::optional<std::vector<float>> readFloats(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto bytes = std::size_t(in.tellg());
    in.seekg(0);
    std::vector<float> samples(bytes / sizeof(float));
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * sizeof(float)));
    if (!in) return std::nullopt;
    return samples;
}

}  // namespace

std::filesystem::path echoCallFolder(const std::string& voiceSet) {
    return std::filesystem::path(AUDIO_ECHO_CALLS) / voiceSet;
}

std::optional<EchoCall> loadEchoCall(const std::string& voiceSet, char room) {
    const auto folder = echoCallFolder(voiceSet);
    const std::string name(1, room);
    auto far = readFloats(folder / (name + "_far.raw"));
    auto microphone = readFloats(folder / (name + "_mic.raw"));
    auto echo = readFloats(folder / (name + "_echo.raw"));
    auto nearEnd = readFloats(folder / (name + "_near.raw"));
    if (!far || !microphone || !echo || !nearEnd) return std::nullopt;
    return EchoCall{std::move(*far), std::move(*microphone), std::move(*echo), std::move(*nearEnd)};
}

std::vector<float> liveEchoCallOutput(const EchoCall& call, std::size_t block, const EchoSettings& settings) {
    LiveEchoCanceller canceller(settings);
    std::vector<float> out;
    std::size_t alignedFrom = std::numeric_limits<std::size_t>::max();
    const std::size_t n = call.microphone.size();
    for (std::size_t at = 0; at < n; at += block) {
        const std::size_t count = std::min(block, n - at);
        canceller.pushReference(std::span(call.far).subspan(at, count));
        const auto cleaned = canceller.process(std::span(call.microphone).subspan(at, count));
        out.insert(out.end(), cleaned.begin(), cleaned.end());
        canceller.waitUntilIdle();
        if (alignedFrom == std::numeric_limits<std::size_t>::max() && canceller.measuredDelaySamples())
            alignedFrom = out.size();
    }
    const auto rest = canceller.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    // Once the delay is known the output comes a suppressor's frame late; before, it is the microphone.
    const std::size_t latency = settings.suppressResidual ? 512 : 0;
    std::vector<float> aligned(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = alignedFrom != std::numeric_limits<std::size_t>::max() && i + latency >= alignedFrom
                                     ? i + latency
                                     : i;
        if (from < out.size()) aligned[i] = out[from];
    }
    return aligned;
}

double echoCallERLE(const EchoCall& call, std::span<const float> output, double from, double to) {
    constexpr int rate = 16000, window = 320;
    const std::size_t n = std::min(call.microphone.size(), output.size());
    const auto first = std::size_t(from * rate), last = std::min(n, std::size_t(to * rate));
    // The echo's power over 320 samples centred on each sample, as numpy's "same" convolution places it.
    std::vector<double> prefix(call.echo.size() + 1, 0.0);
    for (std::size_t i = 0; i < call.echo.size(); ++i)
        prefix[i + 1] = prefix[i] + double(call.echo[i]) * call.echo[i];
    double microphone = 0, residual = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t lo = i >= window / 2 ? i - window / 2 : 0;
        const std::size_t hi = std::min(call.echo.size(), i + window / 2);
        if ((prefix[hi] - prefix[lo]) / window <= 1e-5) continue;
        microphone += double(call.microphone[i]) * call.microphone[i];
        residual += double(output[i]) * output[i];
    }
    return microphone > 0 && residual > 0 ? 10 * std::log10(microphone / residual) : 0;
}

double echoCallNearToErrorDB(const EchoCall& call, std::span<const float> output, double from, double to) {
    constexpr int rate = 16000;
    const std::size_t n = std::min({call.nearEnd.size(), output.size(), std::size_t(to * rate)});
    double nearEnd = 0, rest = 0;
    for (std::size_t i = std::size_t(from * rate); i < n; ++i) {
        const double d = double(output[i]) - call.nearEnd[i];
        nearEnd += double(call.nearEnd[i]) * call.nearEnd[i];
        rest += d * d;
    }
    return nearEnd > 0 && rest > 0 ? 10 * std::log10(nearEnd / rest) : 0;
}

}  // namespace LorvanAudio::testing
