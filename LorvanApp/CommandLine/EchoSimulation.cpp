#include "LorvanApp/CommandLine/EchoSimulation.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <numbers>
#include <random>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanCore/Dictation/EmptyDictation.h"
#include "LorvanCore/Live/EchoLeftoverGate.h"
#include "LorvanCore/Meetings/MeetingConfiguration.h"
#include "audio/Echo/LiveEchoCanceller.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Voice/VoiceActivityDetector.h"
#include "platform/dsp/RealFFT.h"
#include "platform/foundation/Text.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::EchoSimulation {

namespace {

constexpr std::size_t block = 1024;

float rms(std::span<const float> samples) {
    return LorvanCore::EmptyDictation::levels(samples).rms;
}

// RMS over the samples louder than `floor`; 0 without any.
float loudRMS(std::span<const float> samples, float floor) {
    double sum = 0;
    std::size_t count = 0;
    for (const float s : samples)
        if (std::abs(s) > floor) {
            sum += static_cast<double>(s) * s;
            ++count;
        }
    return count ? static_cast<float>(std::sqrt(sum / static_cast<double>(count))) : 0.0f;
}

// Every segment the meeting detector finds in the signal, fed as the live pipeline feeds it.
std::vector<LorvanCore::AudioSegmentRecord> segmentsOf(std::span<const float> signal) {
    LorvanAudio::VoiceActivityDetector detector(LorvanCore::MeetingConfiguration::defaultConfiguration(), 16000, 3.0f,
                                                0.0008f, 600);
    std::vector<LorvanCore::AudioSegmentRecord> found;
    for (std::size_t at = 0; at < signal.size(); at += block) {
        auto some = detector.append(signal.subspan(at, std::min(block, signal.size() - at)),
                                    LorvanCore::AudioTrack::microphone);
        found.insert(found.end(), some.begin(), some.end());
    }
    if (auto last = detector.flush(LorvanCore::AudioTrack::microphone)) found.push_back(std::move(*last));
    return found;
}

// A segment's samples, from max(0, start) to min(end, the signal's end); empty when nothing is left.
std::span<const float> within(std::span<const float> signal, const LorvanCore::AudioSegmentRecord& segment) {
    const std::int64_t from = std::max<std::int64_t>(0, segment.startMs * 16);
    const std::int64_t to = std::min<std::int64_t>(segment.endMs * 16, static_cast<std::int64_t>(signal.size()));
    return from < to ? signal.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from))
                     : std::span<const float>{};
}

// Causal convolution with the room response by FFT overlap-add: the same sums as the direct form
// within float rounding, at a small fraction of its cost over a twenty-minute call. `source(at, count,
// into)` writes the input's samples [at, at + count), block by block, so a twenty-minute input is never
// held whole; the result is `delay` zeros followed by the convolution, cut to `length`.
template <typename Source>
std::vector<float> throughRoom(std::size_t length, std::size_t delay, Source source) {
    constexpr std::size_t size = 8192, hop = size - roomTaps + 1;
    static const auto spectrum = [] {
        platform::RealFFT fft(size);
        std::vector<float> padded(size, 0.0f), re(size / 2), im(size / 2);
        std::copy(roomResponse().begin(), roomResponse().end(), padded.begin());
        fft.forward(padded.data(), re.data(), im.data());
        return std::pair{re, im};
    }();
    const auto& [hr, hi] = spectrum;
    platform::RealFFT fft(size);
    std::vector<float> output(delay + length + size, 0.0f), frame(size), re(size / 2), im(size / 2),
        back(size);
    // Both spectra carry a factor 2 and the inverse a factor n.
    const float scale = 1.0f / (4.0f * static_cast<float>(size));
    for (std::size_t at = 0; at < length; at += hop) {
        const std::size_t count = std::min(hop, length - at);
        source(at, count, frame.data());
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(count), frame.end(), 0.0f);
        fft.forward(frame.data(), re.data(), im.data());
        re[0] *= hr[0];
        im[0] *= hi[0];
        for (std::size_t k = 1; k < size / 2; ++k) {
            const float r = re[k] * hr[k] - im[k] * hi[k];
            im[k] = re[k] * hi[k] + im[k] * hr[k];
            re[k] = r;
        }
        fft.inverse(re.data(), im.data(), back.data());
        for (std::size_t i = 0; i < size; ++i) output[delay + at + i] += back[i] * scale;
    }
    output.resize(length);
    return output;
}

// The loudspeaker's soft clipping, tanh through one exponential: with m = exp(2x) - 1 = 2^k (1 + q) - 1,
// tanh(x) = m / (m + 2), exact in relative terms near 0. Branch-free (the file is built without trapping
// math), so the loop over a twenty-minute call vectorises; within two float roundings of std::tanh, which
// made up a third of the room echo's time.
float softClip(float x) {
    const float y = std::min(std::max(2.0f * x, -40.0f), 40.0f);
    constexpr float roundingShift = 12582912.0f;  // 1.5 * 2^23: adding it rounds to a whole number
    const float k = (y * std::numbers::log2e_v<float> + roundingShift) - roundingShift;
    // ln 2 in two parts, the first exact in float, so r keeps its low bits.
    const float r = (y - k * 0.693359375f) + k * 2.12194440e-4f;
    const float q =
        r * (1.0f + r * (1.0f / 2 + r * (1.0f / 6 + r * (1.0f / 24 + r * (1.0f / 120 + r * (1.0f / 720 + r / 5040))))));
    const float power = std::bit_cast<float>((static_cast<std::int32_t>(k) + 127) << 23);
    const float m = power * q + (power - 1.0f);
    return m / (m + 2.0f);
}

// The loudspeaker: what it plays of `count` far-end samples.
void throughSpeaker(const float* from, std::size_t count, float* into) {
    for (std::size_t i = 0; i < count; ++i) into[i] = softClip(1.8f * from[i]) / 1.8f;
}

std::string fixed(const char* pattern, double value) {
    return CLI::format(pattern, {value});
}

}  // namespace

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> table{
        {"same clock, 332 ms", 332, 0, std::nullopt, 20, 0, 0.8f, 1},
        {"same clock, 120 ms", 120, 0, std::nullopt, 20, 0, 0.8f, 1},
        {"loud speakers", 332, 0, std::nullopt, 20, 0, 1.6f, 1},
        {"far end silent for 60 s", 332, 0, std::nullopt, 20, 60, 0.8f, 1},
        {"20 min, drift +120 ppm", 332, 120, std::nullopt, 20, 0, 0.8f, 6},
        {"20 min, drift -120 ppm", 332, -120, std::nullopt, 20, 0, 0.8f, 6},
        {"tap drops 20 ms at 90 s", 332, 0, 90.0, 20, 0, 0.8f, 1},
    };
    return table;
}

double Random::uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state_ >> 11) * 0x1.0p-53;
}

float Random::normal() {
    const double u1 = uniform(), u2 = uniform();
    return static_cast<float>(std::sqrt(-2.0 * std::log(std::max(u1, 1e-12))) * std::cos(2 * std::numbers::pi * u2));
}

const std::vector<float>& roomResponse() {
    static const std::vector<float> taps = [] {
        std::vector<float> h(roomTaps, 0.0f);
        h[0] = 0.5f;
        h[48] = 0.25f;
        h[112] = -0.18f;
        h[176] = 0.12f;
        h[272] = 0.09f;
        Random random(42);
        for (std::size_t k = 300; k < roomTaps; ++k)
            h[k] = static_cast<float>(std::exp(-static_cast<double>(k) / 960.0) * (0.03 * random.normal()));
        return h;
    }();
    return taps;
}

std::vector<float> roomEcho(std::span<const float> far, const Scenario& scenario) {
    const std::size_t n = far.size();
    const auto delay = static_cast<std::size_t>(scenario.delayMs * 16);
    if (scenario.driftPPM == 0)
        return throughRoom(n, delay, [&](std::size_t at, std::size_t count, float* into) {
            throughSpeaker(far.data() + at, count, into);
        });
    // The loudspeaker's clock reads the far end at ratio × i; each block clips the stretch it reads once.
    const double ratio = 1 + scenario.driftPPM * 1e-6;
    // A signed conversion is one instruction; an unsigned one from double is a branch and two.
    const auto read = [&](std::size_t i) {
        return static_cast<std::size_t>(static_cast<std::int64_t>(ratio * static_cast<double>(i)));
    };
    std::vector<float> clipped;
    return throughRoom(n, delay, [&](std::size_t at, std::size_t count, float* into) {
        const std::size_t first = std::min(read(at), n), last = std::min(read(at + count - 1) + 2, n);
        clipped.resize(last - first);
        const float* const stretch = clipped.data();
        throughSpeaker(far.data() + first, last - first, clipped.data());
        for (std::size_t i = 0; i < count; ++i) {
            const double t = ratio * static_cast<double>(at + i);
            const std::size_t j = read(at + i);
            const double f = t - static_cast<double>(j);
            into[i] = j + 1 < n ? static_cast<float>((1 - f) * stretch[j - first] + f * stretch[j + 1 - first]) : 0.0f;
        }
    });
}

Fed feed(std::span<const float> microphone, std::span<const float> reference, std::chrono::milliseconds pause) {
    LorvanAudio::LiveEchoCanceller canceller;
    std::random_device device;
    std::mt19937 coin(device());
    Fed fed;
    for (std::size_t at = 0; at < microphone.size(); at += block) {
        const auto mic = microphone.subspan(at, std::min(block, microphone.size() - at));
        const auto ref = at < reference.size() ? reference.subspan(at, std::min(block, reference.size() - at))
                                               : std::span<const float>{};
        std::vector<float> out;
        if (coin() & 1) {
            canceller.pushReference(ref);
            out = canceller.process(mic);
        } else {
            out = canceller.process(mic);
            canceller.pushReference(ref);
        }
        fed.output.insert(fed.output.end(), out.begin(), out.end());
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
    const auto rest = canceller.finish();
    fed.output.insert(fed.output.end(), rest.begin(), rest.end());
    if (fed.output.size() > microphone.size()) fed.output.resize(microphone.size());
    fed.corrections = canceller.corrections();
    fed.gaveUp = canceller.gaveUp();
    fed.delaySamples = canceller.measuredDelaySamples();
    return fed;
}

Leftovers whisperSegments(std::span<const float> signal, std::int64_t fromMs) {
    Leftovers found;
    for (const auto& segment : segmentsOf(signal)) {
        const auto samples = within(signal, segment);
        if (samples.empty() || LorvanCore::EmptyDictation::isMeetingSilence(samples, 16000)) continue;
        if (segment.startMs >= fromMs) found.leaks.push_back(segment);
        else ++found.before;
    }
    found.after = static_cast<int>(found.leaks.size());
    return found;
}

GateCounts gate(std::span<const float> output, std::span<const float> far, std::span<const float> near,
                std::int64_t fromMs) {
    GateCounts counts;
    LorvanCore::EchoLeftoverGate echoGate;
    for (const auto& segment : segmentsOf(output)) {
        const auto samples = within(output, segment);
        if (samples.empty() || LorvanCore::EmptyDictation::isMeetingSilence(samples, 16000)) continue;
        const bool leftover = echoGate.isLeftover(rms(samples), rms(within(far, segment)), true);
        if (rms(within(near, segment)) > 0.005f) {
            ++counts.voice;
            counts.voiceDropped += leftover;
        } else if (!leftover && segment.startMs >= fromMs) {
            ++counts.echoKept;
        }
    }
    return counts;
}

std::optional<std::pair<double, double>> fidelity(std::span<const float> output, std::span<const float> near,
                                                  std::span<const float> far, std::size_t from) {
    constexpr std::size_t lag = 512;
    if (output.size() < lag) return std::nullopt;
    const std::size_t n = std::min({near.size(), output.size() - lag, far.size()});
    struct Sums {
        double xv = 0, vv = 0, xx = 0;
        double value() const { return vv > 0 && xx > 0 ? xv * xv / (vv * xx) : 0; }
    } alone, doubleTalk;
    float power = 0;
    for (std::size_t i = 0; i < n; ++i) {
        power += (far[i] * far[i] - power) / 320.0f;
        if (i < from || std::abs(near[i]) <= 0.001f) continue;
        const double x = near[i], v = output[i + lag];
        auto& sums = power > 1e-5f ? doubleTalk : alone;
        sums.xv += x * v;
        sums.vv += v * v;
        sums.xx += x * x;
    }
    return std::pair{alone.value(), doubleTalk.value()};
}

void report(const Scenario& scenario, std::span<const float> farEnd, std::span<const float> nearEnd, float nearRMS,
            std::ostream& out, const Options& options) {
    const std::size_t length = farEnd.size() * static_cast<std::size_t>(std::max(scenario.loops, 0));
    std::vector<float> far, near;
    far.reserve(length);
    near.reserve(length);
    for (int loop = 0; loop < scenario.loops; ++loop) {
        far.insert(far.end(), farEnd.begin(), farEnd.end());
        near.insert(near.end(), nearEnd.begin(), nearEnd.end());
    }
    if (scenario.silentFarEnd > 0)
        std::fill_n(far.begin(), std::min(length, static_cast<std::size_t>(scenario.silentFarEnd * 16000)), 0.0f);

    const auto echo = roomEcho(far, scenario);
    const float echoRMS = std::max(loudRMS(echo, 0.0001f), 1e-9f);
    Random noise(7);
    std::vector<float> echoMic(length), bothMic(length);
    const float gain = nearRMS * scenario.echoGain / echoRMS;
    for (std::size_t i = 0; i < length; ++i) {
        echoMic[i] = echo[i] * gain + noise.normal() * 0.0008f;
        bothMic[i] = echoMic[i] + near[i];
    }
    std::vector<float> reference = far;
    if (scenario.glitchAt) {
        const auto start = static_cast<std::size_t>(*scenario.glitchAt * 16000);
        const auto lost = static_cast<std::size_t>(scenario.glitchMs * 16);
        if (start + lost < reference.size())
            reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(start),
                            reference.begin() + static_cast<std::ptrdiff_t>(start + lost));
    }
    const auto echoOnly = feed(echoMic, reference, options.pause);
    const auto both = feed(bothMic, reference, options.pause);

    // ERLE per block over the echo-only run, where the far end is active.
    const std::size_t blockLength = scenario.loops <= 1 ? 160000 : 960000;
    std::vector<std::string> blocks;
    std::optional<double> activeAfter;
    float power = 0;
    for (std::size_t start = 0; start < echoMic.size(); start += blockLength) {
        const std::size_t end = std::min({start + blockLength, echoMic.size(), echoOnly.output.size()});
        double in = 0, outEnergy = 0;
        for (std::size_t i = start; i < end; ++i) {
            power += (far[i] * far[i] - power) / 320.0f;
            if (power <= 1e-5f) continue;
            in += static_cast<double>(echoMic[i]) * echoMic[i];
            outEnergy += static_cast<double>(echoOnly.output[i]) * echoOnly.output[i];
        }
        // A block past the end of the cleaned signal has nothing to measure.
        if (start >= end || in == 0) {
            blocks.push_back("  \u2013");
            continue;
        }
        const double erle = outEnergy > 0 ? 10 * std::log10(in / outEnergy) : 0;
        blocks.push_back(fixed("%3.0f", erle));
        if (!activeAfter && outEnergy > 0 && erle > 6) activeAfter = static_cast<double>(start) / 16000.0;
    }
    const double settle = activeAfter.value_or(static_cast<double>(echoOnly.output.size()) / 16000.0);
    const auto fromMs = static_cast<std::int64_t>(settle * 1000);

    const auto leftovers = whisperSegments(echoOnly.output, fromMs);
    if (options.transcribeLeftovers && !leftovers.leaks.empty()) {
        std::optional<LorvanSTT::WhisperEngine> engine;
        bool loaded = false;
        try {
            engine.emplace(options.model);
            engine->load();
            loaded = true;
        } catch (const std::exception&) {
        }
        for (const auto& leak : leftovers.leaks) {
            const auto samples = within(echoOnly.output, leak);
            std::string text = "?";
            if (loaded) {
                try {
                    const auto result = engine->transcribe(std::vector<float>(samples.begin(), samples.end()),
                                                           LorvanCore::AudioTrack::microphone, 0, std::nullopt,
                                                           LorvanCore::TranscriptionLanguage::german, false);
                    std::vector<std::string> pieces;
                    for (const auto& segment : result.segments) pieces.push_back(segment.text);
                    text = platform::text::joined(pieces, " ");
                    if (text.empty()) text = "(nothing)";
                } catch (const std::exception&) {
                    text = "?";
                }
            }
            out << CLI::format("    leftover %5.1fs  rms %.4f \u2192 %@",
                               {leak.startMs / 1000.0, static_cast<double>(rms(samples)), text})
                << "\n" << std::flush;
        }
    }
    const auto counts = gate(both.output, far, near, fromMs);
    const auto kept = fidelity(both.output, near, far, static_cast<std::size_t>(fromMs) * 16);

    std::string delay = echoOnly.delaySamples
                            ? CLI::format("%4.0f ms, %d fix", {static_cast<double>(*echoOnly.delaySamples) / 16.0,
                                                               echoOnly.corrections})
                            : (echoOnly.gaveUp ? "gave up" : "not found");
    const std::string active = activeAfter ? fixed("%.0f s", *activeAfter) : "never";
    const std::string gateText = std::to_string(leftovers.before) + " before, " + std::to_string(leftovers.after) +
                                 " after \u2192 gate: " + std::to_string(counts.echoKept) + " echo kept, " +
                                 std::to_string(counts.voiceDropped) + "/" + std::to_string(counts.voice) +
                                 " voice dropped";
    const std::string voice = kept ? CLI::format("%.0f%% alone, %.0f%% in double-talk",
                                                 {kept->first * 100, kept->second * 100})
                                   : "\u2013 alone, \u2013 in double-talk";
    out << CLI::format("%-31@ | %-15@ | %-12@ | %-44@ | %-24@ | %@",
                       {scenario.name, delay, active, platform::text::joined(blocks, " "), gateText, voice})
        << "\n" << std::flush;
}

void run(const std::filesystem::path& farFile, const std::filesystem::path& nearFile,
         const std::optional<std::string>& only, std::ostream& out, const Options& options) {
    auto far = LorvanAudio::AudioFileReader::samples(farFile, 16000, 0, std::nullopt);
    auto near = LorvanAudio::AudioFileReader::samples(nearFile, 16000, 0, std::nullopt);
    near.resize(far.size(), 0.0f);
    float peak = 0;
    for (const float s : far) peak = std::max(peak, std::abs(s));
    const float scale = 0.5f / std::max(peak, 1e-6f);
    for (auto& s : far) s *= scale;
    const float nearRMS = loudRMS(near, 0.001f);
    const auto speech = std::count_if(near.begin(), near.end(), [](float s) { return std::abs(s) > 0.001f; });
    out << CLI::format("far end %.0fs \u00b7 near-end speech %.0fs",
                       {static_cast<double>(far.size()) / 16000.0, static_cast<double>(speech) / 16000.0})
        << "\n"
        << "scenario                        | delay found     | active after | ERLE per 10 s block (dB)                 "
           "    | echo lines to Whisper | your voice kept (after)\n"
        << std::flush;
    for (const auto& scenario : scenarios())
        if (!only || scenario.name.find(*only) != std::string::npos) report(scenario, far, near, nearRMS, out, options);
}

}  // namespace LorvanApp::EchoSimulation
