#include "audio/Echo/EchoCanceller.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <stdexcept>

#include "audio/Echo/ResidualEchoSuppressor.h"
#include "audio/Voice/TuningEnvironment.h"

namespace LorvanAudio {

namespace {

constexpr double defaultTailSeconds = 0.112;
constexpr float farEndActivity = 0.00001f;
constexpr int warmUpSamples = 320000;
constexpr int envelopeBlock = 64;

struct SharedSettings {
    std::atomic<double> tailSeconds{defaultTailSeconds};
    std::atomic<bool> suppressResidual{true};
};

SharedSettings& shared() {
    static SharedSettings settings;
    static std::once_flag once;
    std::call_once(once, [] {
        if (const auto tail = TuningEnvironment::doubleValue("LORVAN_TAIL")) settings.tailSeconds = *tail;
        const auto res = TuningEnvironment::text("LORVAN_RES");
        settings.suppressResidual = !(res && *res == "0");
    });
    return settings;
}

double decibels(double numerator, double denominator) {
    return numerator > 0 && denominator > 0 ? 10 * std::log10(numerator / denominator) : 0;
}

// Log energy per 64-sample block, centred and scaled to unit mean square.
std::vector<float> envelope(std::span<const float> signal, int frames) {
    std::vector<float> values(frames);
    for (int j = 0; j < frames; ++j) {
        const float* block = signal.data() + std::size_t(j) * envelopeBlock;
        float energy = 0;
        for (int k = 0; k < envelopeBlock; ++k) energy += block[k] * block[k];
        values[j] = std::log(energy + 1e-9f);
    }
    const float mean = std::accumulate(values.begin(), values.end(), 0.0f) / float(frames);
    float squares = 0;
    for (float& v : values) {
        v -= mean;
        squares += v * v;
    }
    const float scale = squares > 0 ? 1 / std::sqrt(squares / float(frames)) : 0;
    for (float& v : values) v *= scale;
    return values;
}

}  // namespace

double EchoCanceller::tailSeconds() { return shared().tailSeconds; }
void EchoCanceller::setTailSeconds(double seconds) { shared().tailSeconds = seconds; }
bool EchoCanceller::suppressResidual() { return shared().suppressResidual; }
void EchoCanceller::setSuppressResidual(bool on) { shared().suppressResidual = on; }

int EchoCanceller::tapCount() {
    // A tail that gives no whole tap (or is not a number) still leaves the filter one tap to run.
    const double taps = tailSeconds() * sampleRate;
    if (!(taps >= 1)) return 1;
    return int(std::min(taps, double(1 << 24)));
}

EchoCanceller::EchoCanceller() : taps_(tapCount()) {
    weights_.assign(taps_, 0.0f);
    history_.assign(2 * (std::size_t(taps_) + 1), 0.0f);
    state_.mu = TuningEnvironment::floatValue("LORVAN_MU").value_or(0.5f);
    state_.weights = weights_.data();
    state_.history = history_.data();
    state_.taps = taps_;
}

void EchoCanceller::resolveLazySettings() {
    if (!farEndFloorKnown_) {
        state_.farEndFloor = TuningEnvironment::floatValue("LORVAN_FLOOR").value_or(farEndActivity);
        farEndFloorKnown_ = true;
    }
    if (!regularisationKnown_) {
        state_.regularisation = TuningEnvironment::floatValue("LORVAN_REG").value_or(float(taps_) * 0.0001f);
        regularisationKnown_ = true;
    }
}

std::vector<float> EchoCanceller::process(std::span<const float> microphone, std::span<const float> reference) {
    if (microphone.size() != reference.size())
        throw std::invalid_argument("EchoCanceller::process needs microphone and reference of equal length");
    const std::size_t n = microphone.size();
    std::vector<float> output(n);
    std::vector<float> estimate(n);
    if (n > 0) resolveLazySettings();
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
    std::vector<float> shifted(taps_, 0.0f);
    for (int i = 0; i < taps_; ++i) {
        const int64_t from = int64_t(i) + lag;
        if (from >= 0 && from < taps_) shifted[i] = weights_[from];
    }
    std::copy(shifted.begin(), shifted.end(), weights_.begin());
}

void EchoCanceller::resetMeasurement() {
    state_.echoEnergy = 0;
    state_.residualEnergy = 0;
}

void EchoCanceller::clearHistory() {
    std::fill(history_.begin(), history_.end(), 0.0f);
    state_.cursor = 0;
}

double EchoCanceller::erleDB() const { return decibels(state_.echoEnergy, state_.residualEnergy); }

std::optional<int> EchoCanceller::estimateDelay(std::span<const float> microphone, std::span<const float> reference,
                                                double maxSeconds) {
    const int64_t maxLag = int64_t(maxSeconds * sampleRate);
    const int64_t frames = int64_t(std::min(microphone.size(), reference.size())) / envelopeBlock;
    const int64_t lags = maxLag / envelopeBlock;
    if (maxLag < envelopeBlock || 2 * lags >= frames) return std::nullopt;

    const auto mic = envelope(microphone, int(frames));
    const auto ref = envelope(reference, int(frames));
    std::vector<float> correlation(lags);
    for (int64_t k = 0; k < lags; ++k) {
        const int64_t count = frames - k;
        const float* m = mic.data() + k;
        float sum = 0;
#pragma omp simd reduction(+ : sum)
        for (int64_t j = 0; j < count; ++j) sum += m[j] * ref[j];
        correlation[k] = sum / float(count);
    }
    const auto peakAt = std::max_element(correlation.begin(), correlation.end());
    const float peak = *peakAt;
    if (!(peak > 0)) return std::nullopt;
    std::vector<float> sorted = correlation;
    std::sort(sorted.begin(), sorted.end());
    const float median = sorted[lags / 2];
    if (peak > 0.25f && peak - median > 0.08f)
        return int(peakAt - correlation.begin()) * envelopeBlock;
    return std::nullopt;
}

double EchoCanceller::measureERLE(std::span<const float> microphone, std::span<const float> reference,
                                  std::span<const float> cleaned) {
    const std::size_t n = std::min(microphone.size(), cleaned.size());
    float power = 0;
    double echo = 0, residual = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = reference[i];
        power += (x * x - power) * 0.003125f;
        if (power > farEndActivity) {
            echo += double(microphone[i]) * microphone[i];
            residual += double(cleaned[i]) * cleaned[i];
        }
    }
    return decibels(echo, residual);
}

std::optional<EchoCanceller::Result> EchoCanceller::cancel(std::span<const float> microphone,
                                                           std::span<const float> reference) {
    const auto delay = estimateDelay(microphone, reference, 1);
    if (!delay) return std::nullopt;

    EchoCanceller filter;
    const std::size_t n = microphone.size();
    std::vector<float> aligned(n, 0.0f);
    for (std::size_t i = std::size_t(*delay); i < n && i - *delay < reference.size(); ++i)
        aligned[i] = reference[i - *delay];
    const std::span<const float> alignedSpan(aligned);

    const std::size_t warmUp = std::min<std::size_t>(n, warmUpSamples);
    filter.process(microphone.first(warmUp), alignedSpan.first(warmUp));
    filter.clearHistory();

    const int64_t passes = TuningEnvironment::integerValue("LORVAN_PASSES").value_or(1);
    for (int64_t pass = 1; pass < passes; ++pass) filter.process(microphone, alignedSpan);
    filter.resetMeasurement();

    std::vector<float> cleaned = filter.process(microphone, alignedSpan);
    Result result;
    result.delaySamples = *delay;
    if (suppressResidual()) {
        ResidualEchoSuppressor suppressor;
        std::vector<float> output = suppressor.process(cleaned, filter.lastEstimate());
        const std::vector<float> zeros(ResidualEchoSuppressor::frame, 0.0f);
        const auto flushed = suppressor.process(zeros, zeros);
        output.insert(output.end(), flushed.begin(), flushed.end());
        output.resize(n);
        result.erleDB = measureERLE(microphone, aligned, output);
        result.cleaned = std::move(output);
    } else {
        result.erleDB = filter.erleDB();
        result.cleaned = std::move(cleaned);
    }
    result.blocks = filter.blocks();
    return result;
}

}  // namespace LorvanAudio
