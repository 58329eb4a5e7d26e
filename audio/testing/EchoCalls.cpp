/*
 * Builds variants of an echo call and measures how a canceller handles them. A call is four tracks
 * kept in step (far end, microphone, echo, local talker). The builders copy the call they are
 * given, so one loaded call can serve many cases. Runs feed the far end and microphone to a
 * canceller and return output lined up with the microphone again, which the two measures at the
 * end need because they compare sample by sample. The builders that change the level keep `scale`
 * up to date, and echoCallERLE reads it to decide where echo is active.
 */
#include "audio/testing/EchoCalls.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <utility>

#include "audio/Echo/EchoCanceller.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Echo/ResidualEchoSuppressor.h"

namespace LorvanAudio::testing {

namespace {

constexpr std::size_t callRate = 16000;
constexpr std::size_t stepSamples = std::size_t(EchoCallRun::step * callRate);  // 320
// Mean square per sample for a call whose `scale` is 1; echoCallERLE multiplies it by the square
// of `scale`.
constexpr double echoActivePower = 1e-5;

// Reads the file as raw floats in the machine's own byte order, with no header. Bytes after the
// last whole float are ignored, and an empty file gives an empty vector rather than nothing.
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
    // All four tracks or none: a partly made call counts as missing.
    if (!far || !microphone || !echo || !nearEnd) return std::nullopt;
    return EchoCall{std::move(*far), std::move(*microphone), std::move(*echo), std::move(*nearEnd)};
}

std::string echoCallMissing(const std::string& voiceSet) {
    return "no simulated calls in " + echoCallFolder(voiceSet).string() + ": the build makes them with " +
           (voiceSet == "flite" ? std::string("ffmpeg's flite source") : std::string("espeak-ng and ffmpeg")) +
           ", which scripts/bootstrap installs (Debian's ffmpeg has flite); configure again once it is there";
}

// `scale` stays 1, so the level the simulator made the call at is the one the activity threshold
// applies to.
EchoCall echoCallOf(const SimulatedCall& call) {
    return EchoCall{call.reference, call.microphone, call.echo, call.nearEnd};
}

double farEndLevelDBFS(const EchoCall& call) {
    const double rms = activeRMS(call.far);
    // Silence gives minus infinity, as the logarithm of zero would.
    return rms > 0 ? 20 * std::log10(rms) : -std::numeric_limits<double>::infinity();
}

EchoCall atFarEndLevel(const EchoCall& call, double dBFS, double seconds) {
    EchoCall scaled = call;
    // The cut comes before the level is measured, so the target level holds for the part that is
    // kept. The min keeps a call shorter than `seconds` from being padded with zeros.
    if (seconds > 0)
        for (auto* x : {&scaled.far, &scaled.microphone, &scaled.echo, &scaled.nearEnd})
            x->resize(std::min(x->size(), std::size_t(seconds * callRate)));
    // From a far end at -30 dBFS to a wanted -20, the gain is 10^(10/20), about 3.16. One gain for
    // all tracks keeps the ratio of echo to talker as it was.
    const double gain = std::pow(10.0, (dBFS - farEndLevelDBFS(scaled)) / 20);
    scaled.scale *= gain;
    for (auto* x : {&scaled.far, &scaled.microphone, &scaled.echo, &scaled.nearEnd})
        for (float& v : *x) v = float(v * gain);
    return scaled;
}

EchoCall atFarEndLevels(const EchoCall& call, double beforeDBFS, double afterDBFS, double at) {
    EchoCall scaled = call;
    const double level = farEndLevelDBFS(call);
    // Both gains start from the level of the whole far end, not from the level on either side of
    // `at`, so the step between them is exactly the difference asked for.
    const double before = std::pow(10.0, (beforeDBFS - level) / 20), after = std::pow(10.0, (afterDBFS - level) / 20);
    const std::size_t from = std::size_t(at * callRate), fade = callRate / 50;
    for (auto* x : {&scaled.far, &scaled.microphone, &scaled.echo, &scaled.nearEnd})
        for (std::size_t i = 0; i < x->size(); ++i) {
            // The gain moves in a straight line over 320 samples, so there is no click at the
            // change. With `at` 10, sample 160000 still has `before`, 160160 is halfway and 160320
            // has `after`.
            const double share = i < from ? 0.0 : std::min(1.0, double(i - from) / double(fade));
            (*x)[i] = float((*x)[i] * (before + (after - before) * share));
        }
    scaled.scale *= after;
    return scaled;
}

// With `times` 2, a 76 s call becomes 31 + 31 + 45 = 107 s; 1 gives the call back and 0 drops the
// stretch. The four tracks are repeated at the same points, so they stay in step.
EchoCall withLongerFarEnd(const EchoCall& call, int times, double seconds) {
    const std::size_t stretch = 31 * callRate;
    EchoCall longer;
    longer.scale = call.scale;
    for (const auto& [to, from] : {std::pair{&longer.far, &call.far}, std::pair{&longer.microphone, &call.microphone},
                                   std::pair{&longer.echo, &call.echo}, std::pair{&longer.nearEnd, &call.nearEnd}}) {
        const std::size_t cut = std::min(stretch, from->size());
        for (int k = 0; k < times; ++k) to->insert(to->end(), from->begin(), from->begin() + long(cut));
        to->insert(to->end(), from->begin() + long(cut), from->end());
        if (seconds > 0) to->resize(std::min(to->size(), std::size_t(seconds * callRate)));
    }
    return longer;
}

EchoCall withStretchCut(const EchoCall& call, double from, double seconds) {
    EchoCall cut = call;
    for (auto* x : {&cut.far, &cut.microphone, &cut.echo, &cut.nearEnd}) {
        // Both ends are clamped to the track, so a stretch reaching past the end cuts what there
        // is and one starting after it cuts nothing.
        const std::size_t first = std::min(std::size_t(from * callRate), x->size());
        const std::size_t last = std::min(std::size_t((from + seconds) * callRate), x->size());
        x->erase(x->begin() + long(first), x->begin() + long(last));
    }
    return cut;
}

// The result holds its own copy of the call, so `voices` may be the same object as `call`.
WithTalker withLocalTalker(const EchoCall& call, const EchoCall& voices, double at, double seconds, double dBFS) {
    WithTalker result{call, at};
    const auto& talker = voices.nearEnd;
    // Skips the exact zeros before the talker's first sample, so that his voice and not a pause
    // lands at `at`.
    const auto speaks = std::find_if(talker.begin(), talker.end(), [](float x) { return x != 0; });
    const std::size_t first = std::size_t(speaks - talker.begin());
    const std::size_t count = std::min(std::size_t(seconds * callRate), talker.size() - first);
    const std::span<const float> voice(talker.data() + first, count);
    const double rms = activeRMS(voice);
    // With no voice to scale, the call comes back unchanged and `onset` stays at `at`.
    if (!(rms > 0)) return result;
    const float gain = float(std::pow(10.0, dBFS / 20) / rms);
    for (std::size_t f = 0; f + callRate / 50 <= count; f += callRate / 50) {
        double sum = 0;
        for (std::size_t k = f; k < f + callRate / 50; ++k) sum += double(voice[k]) * voice[k];
        // A hundredth of the power is 20 dB below the active level. The test is on the voice
        // before the gain, which cancels out of the comparison. A faint first breath therefore
        // does not count as the onset: if the third 20 ms frame is the first to pass, `onset` is
        // `at` + 0.04.
        if (sum / double(callRate / 50) > rms * rms * 0.01) {
            result.onset = at + double(f) / callRate;
            break;
        }
    }
    const std::size_t start = std::size_t(at * callRate);
    for (std::size_t k = 0; k < count && start + k < result.call.microphone.size(); ++k) {
        // The voice goes into both tracks alike, so `nearEnd` remains exactly the talker's share
        // of the microphone, as echoCallNearToErrorDB needs.
        result.call.microphone[start + k] += gain * voice[k];
        result.call.nearEnd[start + k] += gain * voice[k];
    }
    return result;
}

std::string microphoneMuteName(const MicrophoneMute& mute) {
    switch (mute.kind) {
        case MicrophoneMute::Kind::zeros:
            return "exact zeros";
        case MicrophoneMute::Kind::noise:
            return "noise at " + std::to_string(int(std::lround(mute.dBFS))) + " dBFS";
        case MicrophoneMute::Kind::dither:
            return "16-bit dither";
    }
    return "";
}

EchoCall withMutedMicrophone(const EchoCall& call, double from, double seconds, const MicrophoneMute& mute) {
    EchoCall muted = call;
    const std::size_t first = std::min(std::size_t(from * callRate), call.microphone.size());
    const std::size_t last = std::min(std::size_t((from + seconds) * callRate), call.microphone.size());
    // Seeded from the start of the mute, so the same call and mute give the same samples on each
    // run.
    std::mt19937 random(uint32_t(first) + 7);
    std::normal_distribution<float> noise(0.0f, float(std::pow(10.0, mute.dBFS / 20)));
    std::uniform_real_distribution<float> half(-0.5f, 0.5f);
    constexpr float step = 1.0f / 32768;
    for (std::size_t i = first; i < last; ++i) {
        switch (mute.kind) {
            case MicrophoneMute::Kind::zeros:
                muted.microphone[i] = 0;
                break;
            case MicrophoneMute::Kind::noise:
                muted.microphone[i] = noise(random);
                break;
            case MicrophoneMute::Kind::dither:
                // Two uniform draws of half a step either way add up to a triangular spread of one
                // step either way. Rounding leaves -1, 0 or 1 step: zero three times in four, each
                // single step one time in eight.
                muted.microphone[i] = std::round(half(random) + half(random)) * step;
                break;
        }
        // Echo and talker are cleared with the microphone, while the far end plays on. Were the
        // echo kept, echoCallERLE would count the mute as active echo.
        muted.echo[i] = muted.nearEnd[i] = 0;
    }
    return muted;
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
    // Silence on the far end alone leaves the echo in place, so the microphone then holds an echo
    // with no reference to explain it.
    if (track != EchoTrack::farEnd)
        for (auto* x : {&silenced.microphone, &silenced.echo, &silenced.nearEnd}) zero(*x);
    if (track != EchoTrack::microphone) zero(silenced.far);
    return silenced;
}

int64_t EchoCallRun::doubleTalkBetween(double from, double to) const {
    // The count by the end of the 20 ms before `seconds`.
    auto at = [&](double seconds) -> int64_t {
        // Entry k of `doubleTalk` is the running count at the end of step k, so the count at 1.0 s
        // is entry 49. Rounding rather than truncating keeps a time such as 0.06 from falling a
        // step short. Times past the run take the last count.
        const auto index = int64_t(std::llround(seconds / step));
        if (index <= 0 || doubleTalk.empty()) return 0;
        return doubleTalk[std::size_t(std::min<int64_t>(index, int64_t(doubleTalk.size()))) - 1];
    };
    return at(to) - at(from);
}

std::optional<double> EchoCallRun::firstDoubleTalkFrom(double from) const {
    const auto first = std::size_t(std::max<int64_t>(0, std::llround(from / step)));
    for (std::size_t k = first; k < doubleTalk.size(); ++k)
        if (doubleTalk[k] > (k > 0 ? doubleTalk[k - 1] : 0)) return double(k + 1) * step;
    return std::nullopt;
}

// `block` must be above 0, and the far end at least as long as the microphone, since both are read
// at the same offsets.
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
        // The delay and the count are read after this wait, so they reflect the block just pushed
        // and do not depend on the machine's speed.
        canceller.waitUntilIdle();
        if (alignedFrom == std::numeric_limits<std::size_t>::max() && canceller.measuredDelaySamples()) {
            // Output before this index is taken as the plain microphone, output from it on as
            // delayed; the realignment below rests on this one boundary.
            alignedFrom = out.size();
            run.cancellingFrom = double(at + count) / callRate;
        }
        // One entry for each whole 20 ms so far. Blocks of 800 samples add two entries, then
        // three, and those added together share one count, so blocks above 320 blur the timing.
        while (run.doubleTalk.size() < (at + count) / stepSamples)
            run.doubleTalk.push_back(canceller.doubleTalkSamples());
    }
    const auto rest = canceller.finish();
    out.insert(out.end(), rest.begin(), rest.end());
    if (alignedFrom == std::numeric_limits<std::size_t>::max()) run.cancellingFrom = double(n) / callRate;
    // Once the delay is known the output comes a suppressor's frame late; before, it is the microphone.
    const std::size_t latency = settings.suppressResidual ? std::size_t(ResidualEchoSuppressor::frame) : 0;
    run.output.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        // With latency L and the boundary at 32000, output sample 32000 - L takes `out` 32000, and
        // the L undelayed samples just before the boundary are passed over. Positions with no
        // source left stay zero.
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
    const auto delay = EchoCanceller::estimateDelay(call.microphone, call.far, 1, settings);
    if (!delay) {
        run.output = call.microphone;
        // The same number of entries as a full run gives, so callers can index both alike.
        run.doubleTalk.assign(n / stepSamples, 0);
        return run;
    }
    std::vector<float> aligned(n, 0.0f);
    // With a delay of 1600, far sample 0 lands at 1600. The start, and whatever lies past the far
    // end's last sample, stays zero.
    for (std::size_t i = std::size_t(*delay); i < n && i - std::size_t(*delay) < call.far.size(); ++i)
        aligned[i] = call.far[i - std::size_t(*delay)];
    EchoCanceller filter(settings);
    run.output.reserve(n);
    for (std::size_t at = 0; at < n; at += stepSamples) {
        const std::size_t count = std::min<std::size_t>(stepSamples, n - at);
        const auto out =
            filter.process(std::span(call.microphone).subspan(at, count), std::span(aligned).subspan(at, count));
        run.output.insert(run.output.end(), out.begin(), out.end());
        // A last, shorter step gets no entry, as in the live run.
        if (count == stepSamples) run.doubleTalk.push_back(filter.doubleTalkSamples());
    }
    return run;
}

double echoCallERLE(const EchoCall& call, std::span<const float> output, double from, double to) {
    constexpr int window = 320;
    const std::size_t n = std::min(call.microphone.size(), output.size());
    const auto first = std::size_t(from * callRate), last = std::min(n, std::size_t(to * callRate));
    // The echo's power over 320 samples centred on each sample, as numpy's "same" convolution places it.
    std::vector<double> prefix(call.echo.size() + 1, 0.0);
    // Running sums of the squared echo give the power of a window by one subtraction, whatever its
    // length.
    for (std::size_t i = 0; i < call.echo.size(); ++i)
        prefix[i + 1] = prefix[i] + double(call.echo[i]) * call.echo[i];
    double microphone = 0, residual = 0;
    for (std::size_t i = first; i < last; ++i) {
        const std::size_t lo = i >= window / 2 ? i - window / 2 : 0;
        const std::size_t hi = std::min(call.echo.size(), i + window / 2);
        // Power goes with the square of amplitude: a scene scaled by 2 has a threshold of 4e-5, so
        // the same samples count at any level. Near the ends the window holds fewer samples but is
        // still divided by 320.
        if ((prefix[hi] - prefix[lo]) / window <= echoActivePower * call.scale * call.scale) continue;
        microphone += double(call.microphone[i]) * call.microphone[i];
        residual += double(output[i]) * output[i];
    }
    // A microphone with 100 times the output's energy gives 20 dB. The result is also 0 when no
    // echo was active or the output is wholly silent there, so 0 does not by itself mean nothing
    // was removed.
    return microphone > 0 && residual > 0 ? 10 * std::log10(microphone / residual) : 0;
}

double echoCallNearToErrorDB(const EchoCall& call, std::span<const float> output, double from, double to) {
    const std::size_t n = std::min({call.nearEnd.size(), output.size(), std::size_t(to * callRate)});
    double nearEnd = 0, rest = 0;
    for (std::size_t i = std::size_t(from * callRate); i < n; ++i) {
        // Whatever differs from the talker counts as error. An output that is his voice at half
        // amplitude, with no echo at all, leaves a quarter of his energy as error and scores about
        // 6 dB.
        const double d = double(output[i]) - call.nearEnd[i];
        nearEnd += double(call.nearEnd[i]) * call.nearEnd[i];
        rest += d * d;
    }
    // An output identical to his track has no error to divide by and gives 0, as does a range in
    // which he is silent.
    return nearEnd > 0 && rest > 0 ? 10 * std::log10(nearEnd / rest) : 0;
}

}  // namespace LorvanAudio::testing
