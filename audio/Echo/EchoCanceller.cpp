#include "audio/Echo/EchoCanceller.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "audio/Echo/FarEndLevel.h"
#include "audio/Echo/ResidualEchoSuppressor.h"
#include "platform/dsp/RealFFT.h"

namespace LorvanAudio {

namespace {

constexpr int warmUpSamples = 320000;
constexpr int lagStep = 64;  // delays are reported in 4 ms steps
constexpr std::size_t maximumFrames = 160;
constexpr std::size_t phaseLowHz = 100, phaseHighHz = 6000;
// A frame of the delay search counts once the far end speaks in a quarter of it.
constexpr std::size_t speakingShare = 4;
// An output block up to this many times the microphone's power is scaled down to just under it.
constexpr double scaleUpTo = 2.0;
constexpr float justUnder = 0.999f;
// A peak counts when it stands this many robust deviations above the correlation's median.
constexpr float peakDeviations = 8.0f;

double decibels(double numerator, double denominator) {
    return numerator > 0 && denominator > 0 ? 10 * std::log10(numerator / denominator) : 0;
}

// Per 64-sample block of the reference, how many samples before it are far-end speech, judged as the
// filter judges the far end: against its own speaking level, so that a call played 40 dB quieter is
// searched over the same stretches (a steady hum under -50 dBFS is no speech). Per block, not per sample,
// so an hour-long track costs a few megabytes.
std::vector<uint32_t> speechBefore(std::span<const float> reference, const EchoSettings& settings) {
    std::vector<uint32_t> before(reference.size() / lagStep + 1, 0);
    FarEndLevel level;
    uint32_t count = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        count += level.speechSample(reference[i], settings.farEndActivity, settings.farEndFloor);
        if ((i + 1) % lagStep == 0) before[(i + 1) / lagStep] = count;
    }
    return before;
}

// Phase-transform weighted cross-correlation of the microphone against the reference, for lags
// 0 ..< limit. Frames in which the far end hardly speaks are skipped; each remaining frame's cross
// spectrum counts by its phase alone, so loud stretches and a loud local talker do not outweigh the rest,
// and the peak stays sharp (it stands clear even with the echo 20 dB under the room's noise).
std::vector<float> phaseCorrelation(std::span<const float> microphone, std::span<const float> reference, int64_t limit,
                                    const EchoSettings& settings) {
    std::size_t n = 4096;
    while (int64_t(n) < 2 * limit) n *= 2;
    const std::size_t length = std::min(microphone.size(), reference.size());
    // The callers cut both tracks to whole 64-sample blocks.
    std::vector<std::size_t> starts;
    if (length <= n) {
        starts.push_back(0);
    } else {
        const std::size_t span = length - n;
        // Frames start on whole blocks of the speech count.
        const std::size_t hop = (std::max(n / 4, span / (maximumFrames - 1) + 1) + lagStep - 1) / lagStep * lagStep;
        for (std::size_t at = 0; at <= span; at += hop) starts.push_back(at);
    }
    const auto speech = speechBefore(reference.first(length), settings);
    platform::RealFFT fft(n);
    const std::size_t half = n / 2;
    std::vector<float> frame(n), mr(half), mi(half), rr(half), ri(half), sumRe(half, 0.0f), sumIm(half, 0.0f);
    const std::size_t lowBin = std::max<std::size_t>(1, n * phaseLowHz / EchoCanceller::sampleRate);
    const std::size_t highBin = std::min(half, n * phaseHighHz / EchoCanceller::sampleRate);
    bool any = false;
    for (std::size_t start : starts) {
        const std::size_t count = std::min(n, length - start);
        if (speakingShare * (speech[(start + count) / lagStep] - speech[start / lagStep]) < count) continue;
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(reference.begin() + long(start), count, frame.begin());
        fft.forward(frame.data(), rr.data(), ri.data());
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy_n(microphone.begin() + long(start), count, frame.begin());
        fft.forward(frame.data(), mr.data(), mi.data());
        for (std::size_t k = lowBin; k < highBin; ++k) {
            // microphone × conjugate(reference): a positive phase slope for a microphone that lags.
            const float re = mr[k] * rr[k] + mi[k] * ri[k];
            const float im = mi[k] * rr[k] - mr[k] * ri[k];
            const float magnitude = std::sqrt(re * re + im * im);
            if (!(magnitude > 1e-20f)) continue;
            sumRe[k] += re / magnitude;
            sumIm[k] += im / magnitude;
            any = true;
        }
    }
    if (!any) return {};
    sumRe[0] = sumIm[0] = 0;  // DC and Nyquist carry no delay
    std::vector<float> correlation(n);
    fft.inverse(sumRe.data(), sumIm.data(), correlation.data());
    correlation.resize(std::size_t(limit));
    return correlation;
}

// The ERLE measure over a track that comes in consecutive pieces: the far end's level carries over from
// piece to piece, so the sums come out as over the whole. The far end counts as active as the filter judges
// it, against its own speaking level: a quiet call is measured over the same samples as a loud one.
struct ErleMeter {
    explicit ErleMeter(const EchoSettings& settings) : activity(settings.farEndActivity), floor(settings.farEndFloor) {}
    float activity, floor;
    FarEndLevel level;
    double echo = 0, residual = 0;
    void add(std::span<const float> microphone, std::span<const float> reference, std::span<const float> cleaned) {
        for (std::size_t i = 0; i < microphone.size(); ++i) {
            // A broken sample (its block passed the microphone) is no echo removed or left.
            if (level.add(reference[i], activity, floor) && std::isfinite(microphone[i]) && std::isfinite(cleaned[i])) {
                echo += double(microphone[i]) * microphone[i];
                residual += double(cleaned[i]) * cleaned[i];
            }
        }
    }
    double dB() const { return decibels(echo, residual); }
};

const EchoSettings& validated(const EchoSettings& settings) {
    settings.validate();
    return settings;
}

// Samples from..from + into.size() of the reference moved later by `delay`, zero outside it.
void alignedSection(std::span<const float> reference, int delay, std::size_t from, std::span<float> into) {
    for (std::size_t k = 0; k < into.size(); ++k) {
        const std::size_t i = from + k;
        into[k] = i >= std::size_t(delay) && i - std::size_t(delay) < reference.size() ? reference[i - delay] : 0.0f;
    }
}

}  // namespace

EchoCanceller::EchoCanceller(const EchoSettings& settings)
    : settings_(validated(settings)), taps_(settings.taps()), memory_(taps_, settings.partitionTaps) {
    memory_.wire(state_);
    EchoFilterMemory::configure(state_, settings);
}

const std::vector<float>& EchoCanceller::weights() const {
    if (!weightsKnown_) {
        weights_ = EchoFilterMemory::timeWeights(state_, false);
        background_ = EchoFilterMemory::timeWeights(state_, true);
        weightsKnown_ = true;
    }
    return weights_;
}

const std::vector<float>& EchoCanceller::backgroundWeights() const {
    weights();
    return background_;
}

std::vector<float> EchoCanceller::process(std::span<const float> microphone, std::span<const float> reference) {
    if (microphone.size() != reference.size())
        throw std::invalid_argument("EchoCanceller::process needs microphone and reference of equal length");
    const std::size_t n = microphone.size();
    std::vector<float> output(n);
    std::vector<float> estimate(n);
    if (n > 0) weightsKnown_ = false;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t run = std::min<std::size_t>(n - done, blockLength - state_.blockSamples);
        vectorised::runEchoFilter(state_, microphone.data() + done, reference.data() + done, output.data() + done,
                                  estimate.data() + done, run);
        done += run;
        if (state_.blockSamples == blockLength) {
            blocks_.push_back(decibels(state_.blockEcho, state_.blockResidual));
            state_.blockEcho = state_.blockResidual = 0;
            state_.blockSamples = 0;
        }
    }
    lastEstimate_ = std::move(estimate);
    return output;
}

void EchoCanceller::shiftResponse(int lag) {
    if (lag == 0) return;
    weights();
    for (auto* filter : {&weights_, &background_}) {
        std::vector<float> shifted(taps_, 0.0f);
        for (int i = 0; i < taps_; ++i) {
            const int64_t from = int64_t(i) + lag;
            if (from >= 0 && from < taps_) shifted[i] = (*filter)[from];
        }
        *filter = std::move(shifted);
    }
    // The shifted taps stand as they are; the spectra are made from them.
    EchoFilterMemory::setTimeWeights(state_, false, weights_);
    EchoFilterMemory::setTimeWeights(state_, true, background_);
}

void EchoCanceller::resetMeasurement() {
    state_.echoEnergy = 0;
    state_.residualEnergy = 0;
}

void EchoCanceller::clearHistory() {
    EchoFilterMemory::clearReference(state_);
}

double EchoCanceller::erleDB() const {
    return decibels(state_.echoEnergy, state_.residualEnergy);
}

std::optional<int> EchoCanceller::estimateDelay(std::span<const float> microphone, std::span<const float> reference,
                                                double maxSeconds, const EchoSettings& settings) {
    const int64_t maxLag = int64_t(maxSeconds * sampleRate);
    const int64_t frames = int64_t(std::min(microphone.size(), reference.size())) / lagStep;
    const int64_t lags = maxLag / lagStep;
    if (maxLag < lagStep || 2 * lags >= frames) return std::nullopt;

    const int64_t limit = lags * lagStep;
    auto correlation = phaseCorrelation(microphone.first(std::size_t(frames * lagStep)),
                                        reference.first(std::size_t(frames * lagStep)), limit, settings);
    if (correlation.empty()) return std::nullopt;
    const auto peakAt = std::max_element(correlation.begin(), correlation.end());
    const float peak = *peakAt;
    // The noise floor from the median and the median absolute deviation: robust to the peak itself.
    std::vector<float> sorted = correlation;
    const auto middle = sorted.begin() + long(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float median = *middle;
    for (float& v : sorted) v = std::abs(v - median);
    std::nth_element(sorted.begin(), middle, sorted.end());
    const float deviation = 1.4826f * *middle;
    if (!(peak - median > peakDeviations * deviation) || !(deviation > 0)) return std::nullopt;
    // Reported in 4 ms steps, rounded down so the filter's window still starts before the direct path.
    return int((peakAt - correlation.begin()) / lagStep) * lagStep;
}

double EchoCanceller::measureERLE(std::span<const float> microphone, std::span<const float> reference,
                                  std::span<const float> cleaned, const EchoSettings& settings) {
    ErleMeter meter(settings);
    meter.add(microphone.first(std::min(microphone.size(), cleaned.size())), reference, cleaned);
    return meter.dB();
}

void EchoCanceller::keepNoLouderThanMicrophone(std::span<const float> microphone, std::span<float> output,
                                               std::size_t block) {
    const std::size_t n = std::min(microphone.size(), output.size());
    for (std::size_t from = 0; from < n; from += block) {
        const std::size_t count = std::min(block, n - from);
        double mic = 0, out = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            mic += double(microphone[i]) * microphone[i];
            out += double(output[i]) * output[i];
        }
        if (!(out > mic)) continue;
        // While both talk, the talker and the echo can partly cancel in the microphone over a block,
        // so a filter that removed the echo leaves a block louder than the microphone; putting the
        // microphone back there would put the whole echo back. Only an output far louder than the
        // microphone is a filter adding energy of its own.
        if (out <= scaleUpTo * mic) {
            const float gain = float(std::sqrt(mic / out)) * justUnder;
            for (std::size_t i = from; i < from + count; ++i) output[i] *= gain;
        } else {
            std::copy_n(microphone.begin() + long(from), count, output.begin() + long(from));
        }
    }
}

void EchoCanceller::processInPieces(std::span<const float> microphone, std::span<const float> reference, int delay,
                                    std::size_t from, std::size_t to, const Piece& piece) {
    std::vector<float> aligned;
    while (from < to) {
        const std::size_t count = std::min<std::size_t>(to - from, blockLength - state_.blockSamples);
        aligned.resize(count);
        alignedSection(reference, delay, from, aligned);
        const auto cleaned = process(microphone.subspan(from, count), aligned);
        if (piece) piece(from, cleaned, lastEstimate_);
        from += count;
    }
}

std::optional<EchoCanceller::Result> EchoCanceller::cancel(std::span<const float> microphone,
                                                           std::span<const float> reference,
                                                           const EchoSettings& settings) {
    std::vector<float> cleaned(microphone.begin(), microphone.end());
    auto measured = cancelInPlace(cleaned, reference, settings);
    if (!measured) return std::nullopt;
    return Result{std::move(cleaned), measured->erleDB, measured->delaySamples, std::move(measured->blocks)};
}

std::optional<EchoCanceller::Measurement> EchoCanceller::cancelInPlace(std::span<float> microphone,
                                                                       std::span<const float> reference,
                                                                       const EchoSettings& settings) {
    EchoCanceller filter(settings);
    const auto delay = estimateDelay(microphone, reference, 1, settings);
    if (!delay) return std::nullopt;

    const std::size_t n = microphone.size();
    filter.processInPieces(microphone, reference, *delay, 0, std::min<std::size_t>(n, warmUpSamples), {});
    filter.clearHistory();

    for (int pass = 0; pass < settings.extraPasses; ++pass)
        filter.processInPieces(microphone, reference, *delay, 0, n, {});
    filter.resetMeasurement();

    // The final pass. The suppressor's output lags its input by up to a frame, and an output block
    // is only settled (no louder than the microphone, counted for the ERLE) once all of it is there,
    // so the microphone samples from the first unsettled one on are kept aside until their output is
    // written over them.
    const bool suppress = settings.suppressResidual;
    ResidualEchoSuppressor suppressor(settings);
    ErleMeter meter(settings);
    std::size_t written = 0;
    std::vector<float> original, output, aligned;
    auto settle = [&](bool last) {
        std::size_t done = 0;
        while (output.size() - done >= fallbackBlock || (last && done < output.size())) {
            const std::size_t count = std::min(fallbackBlock, output.size() - done);
            const std::span<const float> heard(original.data() + done, count);
            const std::span<float> cleaned(output.data() + done, count);
            keepNoLouderThanMicrophone(heard, cleaned, fallbackBlock);
            if (suppress) {
                aligned.resize(count);
                alignedSection(reference, *delay, written, aligned);
                meter.add(heard, aligned, cleaned);
            }
            std::copy(cleaned.begin(), cleaned.end(), microphone.begin() + long(written));
            written += count;
            done += count;
        }
        original.erase(original.begin(), original.begin() + long(done));
        output.erase(output.begin(), output.begin() + long(done));
    };
    filter.processInPieces(microphone, reference, *delay, 0, n,
                           [&](std::size_t at, std::span<const float> cleaned, std::span<const float> estimate) {
                               original.insert(original.end(), microphone.begin() + long(at),
                                               microphone.begin() + long(at + cleaned.size()));
                               if (suppress) {
                                   const auto part = suppressor.process(cleaned, estimate);
                                   output.insert(output.end(), part.begin(), part.end());
                               } else {
                                   output.insert(output.end(), cleaned.begin(), cleaned.end());
                               }
                               settle(false);
                           });
    if (suppress) {
        const std::vector<float> zeros(ResidualEchoSuppressor::frame, 0.0f);
        const auto flushed = suppressor.process(zeros, zeros);
        output.insert(output.end(), flushed.begin(), flushed.end());
    }
    output.resize(n - written);
    settle(true);

    Measurement result;
    result.delaySamples = *delay;
    result.erleDB = suppress ? meter.dB() : filter.erleDB();
    result.blocks = filter.blocks();
    return result;
}

}  // namespace LorvanAudio
