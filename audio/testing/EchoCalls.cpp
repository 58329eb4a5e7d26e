#include "audio/testing/EchoCalls.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Echo/ResidualEchoSuppressor.h"

namespace LorvanAudio::testing {

namespace {

constexpr std::size_t callRate = 16000;
constexpr double echoActivePower = 1e-5;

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

std::string echoCallMissing(const std::string& voiceSet) {
    return "no simulated calls in " + echoCallFolder(voiceSet).string() + ": the build makes them with " +
           (voiceSet == "flite" ? std::string("ffmpeg's flite source") : std::string("espeak-ng and ffmpeg")) +
           ", which scripts/bootstrap installs (Debian's ffmpeg has flite); configure again once it is there";
}

EchoCall echoCallOf(const SimulatedCall& call) {
    return EchoCall{call.reference, call.microphone, call.echo, call.nearEnd};
}

double farEndLevelDBFS(const EchoCall& call) {
    const double rms = activeRMS(call.far);
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

EchoCall atFarEndLevel(const EchoCall& call, double dBFS, double seconds) {
    EchoCall scaled = call;
    if (seconds > 0)
        for (auto* x : {&scaled.far, &scaled.microphone, &scaled.echo, &scaled.nearEnd})
            x->resize(std::min(x->size(), std::size_t(seconds * callRate)));
    const double gain = std::pow(10.0, (dBFS - farEndLevelDBFS(scaled)) / 20);
    scaled.scale *= gain;
    for (auto* x : {&scaled.far, &scaled.microphone, &scaled.echo, &scaled.nearEnd})
        for (float& v : *x) v = float(v * gain);
    return scaled;
}

const char* echoTrackName(EchoTrack track) {
    switch (track) {
        case EchoTrack::microphone:
            return "microphone";
        case EchoTrack::farEnd:
            return "far end";
        case EchoTrack::both:
            return "both";
    }
    return "";
}

EchoCall withSilence(const EchoCall& call, EchoTrack track, double from, double seconds) {
    EchoCall silenced = call;
    const std::size_t first = std::size_t(from * callRate), last = std::size_t((from + seconds) * callRate);
    auto zero = [&](std::vector<float>& x) {
        std::fill(x.begin() + long(std::min(first, x.size())), x.begin() + long(std::min(last, x.size())), 0.0f);
    };
    if (track != EchoTrack::farEnd)
        for (auto* x : {&silenced.microphone, &silenced.echo, &silenced.nearEnd}) zero(*x);
    if (track != EchoTrack::microphone) zero(silenced.far);
    return silenced;
}

int64_t EchoCallRun::doubleTalkBetween(int from, int to) const {
    auto at = [&](int second) -> int64_t {
        if (second <= 0 || doubleTalk.empty()) return 0;
        return doubleTalk[std::size_t(std::min<int>(second, int(doubleTalk.size()))) - 1];
    };
    return at(to) - at(from);
}

EchoCallRun liveEchoCallRun(const EchoCall& call, std::size_t block, const EchoSettings& settings) {
    LiveEchoCanceller canceller(settings);
    EchoCallRun run;
    std::vector<float> out;
    std::size_t alignedFrom = std::numeric_limits<std::size_t>::max();
    const std::size_t n = call.microphone.size();
    for (std::size_t at = 0; at < n; at += block) {
        const std::size_t count = std::min(block, n - at);
        canceller.pushReference(std::span(call.far).subspan(at, count));
        const auto cleaned = canceller.process(std::span(call.microphone).subspan(at, count));
        out.insert(out.end(), cleaned.begin(), cleaned.end());
        canceller.waitUntilIdle();
        if (alignedFrom == std::numeric_limits<std::size_t>::max() && canceller.measuredDelaySamples()) {
            alignedFrom = out.size();
            run.cancellingFrom = double(at + count) / callRate;
        }
        while (run.doubleTalk.size() < (at + count) / callRate) run.doubleTalk.push_back(canceller.doubleTalkSamples());
    }
    const auto rest = canceller.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    if (alignedFrom == std::numeric_limits<std::size_t>::max()) run.cancellingFrom = double(n) / callRate;
    // Once the delay is known the output comes a suppressor's frame late; before, it is the microphone.
    const std::size_t latency = settings.suppressResidual ? std::size_t(ResidualEchoSuppressor::frame) : 0;
    run.output.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t from = alignedFrom != std::numeric_limits<std::size_t>::max() && i + latency >= alignedFrom
                                     ? i + latency
                                     : i;
        if (from < out.size()) run.output[i] = out[from];
    }
    return run;
}

std::vector<float> liveEchoCallOutput(const EchoCall& call, std::size_t block, const EchoSettings& settings) {
    return liveEchoCallRun(call, block, settings).output;
}

EchoCallRun filterEchoCallRun(const EchoCall& call, const EchoSettings& settings) {
    EchoCallRun run;
    const std::size_t n = call.microphone.size();
    const auto delay = EchoCanceller::estimateDelay(call.microphone, call.far, 1);
    if (!delay) {
        run.output = call.microphone;
        run.doubleTalk.assign(n / callRate, 0);
        return run;
    }
    std::vector<float> aligned(n, 0.0f);
    for (std::size_t i = std::size_t(*delay); i < n && i - std::size_t(*delay) < call.far.size(); ++i)
        aligned[i] = call.far[i - std::size_t(*delay)];
    EchoCanceller filter(settings);
    for (std::size_t at = 0; at < n; at += callRate) {
        const std::size_t count = std::min<std::size_t>(callRate, n - at);
        const auto out =
            filter.process(std::span(call.microphone).subspan(at, count), std::span(aligned).subspan(at, count));
        run.output.insert(run.output.end(), out.begin(), out.end());
        if (count == callRate) run.doubleTalk.push_back(filter.doubleTalkSamples());
    }
    return run;
}

double echoCallERLE(const EchoCall& call, std::span<const float> output, double from, double to) {
    constexpr int window = 320;
    const std::size_t n = std::min(call.microphone.size(), output.size());
    const auto first = std::size_t(from * callRate), last = std::min(n, std::size_t(to * callRate));
    // The echo's power over 320 samples centred on each sample, as numpy's "same" convolution places it.
    std::vector<double> prefix(call.echo.size() + 1, 0.0);
    for (std::size_t i = 0; i < call.echo.size(); ++i)
        prefix[i + 1] = prefix[i] + double(call.echo[i]) * call.echo[i];
    double microphone = 0, residual = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t lo = i >= window / 2 ? i - window / 2 : 0;
        const std::size_t hi = std::min(call.echo.size(), i + window / 2);
        if ((prefix[hi] - prefix[lo]) / window <= echoActivePower * call.scale * call.scale) continue;
        microphone += double(call.microphone[i]) * call.microphone[i];
        residual += double(output[i]) * output[i];
    }
    return microphone > 0 && residual > 0 ? 10 * std::log10(microphone / residual) : 0;
}

double echoCallNearToErrorDB(const EchoCall& call, std::span<const float> output, double from, double to) {
    const std::size_t n = std::min({call.nearEnd.size(), output.size(), std::size_t(to * callRate)});
    double nearEnd = 0, rest = 0;
    for (std::size_t i = std::size_t(from * callRate); i < n; ++i) {
        const double d = double(output[i]) - call.nearEnd[i];
        nearEnd += double(call.nearEnd[i]) * call.nearEnd[i];
        rest += d * d;
    }
    return nearEnd > 0 && rest > 0 ? 10 * std::log10(nearEnd / rest) : 0;
}

}  // namespace LorvanAudio::testing
