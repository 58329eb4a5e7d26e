/*
 * Converts a stream of sample chunks to one target rate along two separate paths. push keeps a
 * filter alive between calls, so part of the output can stay inside it until a rate change or
 * finish drains it. pushAtOnce delivers a block's whole output in the same call, by running a
 * fresh filter over the block and some remembered input before it. Both append to the caller's
 * vector, and apart from the target rate they share no stream state.
 */
#include "DuzudAdeve/Audio/AudioIntake.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/audio/PcmBlock.h"
#include "platform/audio/Resampler.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

AudioIntake::AudioIntake(double targetRate) : targetRate_(targetRate) {
    checkRate(targetRate);
}

// Defined here, where the resampler's header is included, because destroying the owned resampler
// needs its complete type.
AudioIntake::~AudioIntake() = default;
AudioIntake::AudioIntake(AudioIntake&&) noexcept = default;
AudioIntake& AudioIntake::operator=(AudioIntake&&) noexcept = default;

void AudioIntake::checkRate(double rate) {
    // Both limits are themselves accepted; NaN and the infinities fail isfinite.
    if (!(std::isfinite(rate) && rate >= lowestRate && rate <= highestRate))
        throw AudioConverterError::invalidSampleRate(rate);
}

std::int64_t AudioIntake::outputLength(std::int64_t samples, double from, double to) {
    if (from == to) return samples;
    // Rounds to the nearest sample: 100 samples from 44100 to 16000 are 36.28 and count as 36.
    return std::llround(static_cast<double>(samples) * to / from);
}

void AudioIntake::close(std::vector<float>& out) {
    // No filter means nothing is held back, so closing twice adds nothing.
    if (!resampler_) return;
    // Dropped before the drain: a failing drain must not leave a filter that takes no more input.
    const auto resampler = std::move(resampler_);
    try {
        resampler->finish(out);
    } catch (const std::runtime_error& e) {
        throw AudioConverterError::conversionFailed(std::string(e.what()));
    }
}

void AudioIntake::push(std::span<const float> samples, std::optional<double> sourceRate, std::vector<float>& out) {
    if (samples.empty()) return;
    // A missing rate means the samples already have the target rate.
    const double rate = sourceRate.value_or(targetRate_);
    checkRate(rate);
    if (rate == targetRate_) {
        // The old filter's remaining output is earlier audio, so it has to be appended before the
        // new samples.
        close(out);
        out.insert(out.end(), samples.begin(), samples.end());
        return;
    }
    // A resampler is bound to one input rate. On a change from 44100 to 48000 the old one is
    // drained first, and a new one is made below.
    if (resampler_ && resampler_->inputRate() != rate) close(out);
    try {
        if (!resampler_) resampler_ = std::make_unique<platform::Resampler>(rate, targetRate_);
        resampler_->process(samples, out);
    } catch (const std::invalid_argument&) {
        throw AudioConverterError::failedToCreateConverter();
    } catch (const std::runtime_error& e) {
        if (dynamic_cast<const platform::LocalizedError*>(&e)) throw;
        throw AudioConverterError::conversionFailed(std::string(e.what()));
    }
}

void AudioIntake::push(const platform::PcmBlock& block, std::vector<float>& out) {
    if (block.frames == 0) return;
    checkRate(block.format.sampleRate);
    if (!block.isConsistent()) throw AudioConverterError::failedToCreateBuffer();
    // The mix buffer is a member, reused from call to call; it must be emptied first because
    // appendMonoMix adds to the end.
    mono_.clear();
    block.appendMonoMix(mono_);
    push(mono_, block.format.sampleRate, out);
}

void AudioIntake::pushAtOnce(std::span<const float> samples, double sourceRate, bool restart, std::vector<float>& out) {
    if (samples.empty()) return;
    checkRate(sourceRate);
    if (sourceRate == targetRate_) {
        out.insert(out.end(), samples.begin(), samples.end());
        return;
    }
    // Positions are counted in input samples at one rate, so a new rate has to start again from
    // zero with no history.
    if (restart || sourceRate != onceRate_) {
        onceRate_ = sourceRate;
        onceInput_ = 0;
        onceHistory_.clear();
    }
    const double ratio = targetRate_ / sourceRate;
    // The history starts on an input sample that falls exactly on an output sample (every `step` input
    // samples for whole rates), so the fresh filter's outputs are the stream's own positions.
    std::int64_t step = 0;
    if (std::floor(sourceRate) == sourceRate && std::floor(targetRate_) == targetRate_) {
        const auto from = static_cast<std::int64_t>(sourceRate), to = static_cast<std::int64_t>(targetRate_);
        // From 44100 to 16000 the common divisor is 100 and the step 441, which is exactly 160
        // outputs; from 48000 it is 3. A fractional rate leaves the step at 0, and the block is
        // converted without history.
        step = from / std::gcd(from, to);
    }
    // A tenth of a second covers the filter's reach before the block many times over.
    const auto wanted = static_cast<std::int64_t>(sourceRate / 10);
    const std::int64_t start = onceInput_;
    std::int64_t history = 0;
    if (step > 0) {
        // Goes back by the wanted amount, then down to a multiple of the step. At 44100 with start
        // 10000: 10000 - 4410 = 5590, rounded down to 5292, so the history is 4708 samples.
        const std::int64_t first = std::max<std::int64_t>(0, start - wanted) / step * step;
        history = std::min<std::int64_t>(start - first, static_cast<std::int64_t>(onceHistory_.size()));
        if ((start - history) % step != 0) history = 0;  // the kept input does not reach back that far
    }
    std::vector<float> input(onceHistory_.end() - history, onceHistory_.end());
    input.insert(input.end(), samples.begin(), samples.end());
    std::vector<float> converted;
    try {
        converted = platform::Resampler::resample(input, sourceRate, targetRate_);
    } catch (const std::invalid_argument&) {
        throw AudioConverterError::failedToCreateConverter();
    } catch (const std::runtime_error& e) {
        throw AudioConverterError::conversionFailed(std::string(e.what()));
    }
    const auto end = start + static_cast<std::int64_t>(samples.size());
    // Cuts the block's own part out of the converted samples. With start 10000, history 4708 and a
    // block of 441 samples from 44100 to 16000, base is 1920, from is 1708 and to is 1868, so 160
    // samples go out. With history in use, one block's end and the next block's start round the
    // same position, so they meet without gap or overlap.
    const std::int64_t base = history > 0 ? std::llround(static_cast<double>(start - history) * ratio) : 0;
    const std::int64_t from = history > 0 ? std::llround(static_cast<double>(start) * ratio) - base : 0;
    const std::int64_t to = history > 0 ? std::llround(static_cast<double>(end) * ratio) - base
                                        : std::llround(static_cast<double>(samples.size()) * ratio);
    const auto size = static_cast<std::int64_t>(converted.size());
    // The clamps keep the slice inside what the resampler returned, should it be shorter than the
    // computed positions.
    out.insert(out.end(), converted.begin() + std::clamp<std::int64_t>(from, 0, size),
               converted.begin() + std::clamp<std::int64_t>(to, 0, size));
    // Advanced only after the conversion, so a block whose conversion throws is not counted as
    // delivered.
    onceInput_ = end;
    onceHistory_.insert(onceHistory_.end(), samples.begin(), samples.end());
    // Rounding down to a step can reach back up to step - 1 samples beyond the wanted amount, so
    // that much more input is kept.
    const auto keep = static_cast<std::size_t>(wanted + std::max<std::int64_t>(step, 1));
    if (onceHistory_.size() > keep)
        onceHistory_.erase(onceHistory_.begin(), onceHistory_.end() - static_cast<std::ptrdiff_t>(keep));
}

// pushAtOnce holds no output back, so the filter used by push is all there is to drain.
void AudioIntake::finish(std::vector<float>& out) {
    close(out);
}

void AudioIntake::reset() {
    // Dropped without draining: output still inside the filter is discarded, unlike in finish.
    resampler_.reset();
    onceRate_ = 0;
    onceInput_ = 0;
    onceHistory_.clear();
}

}  // namespace DuzudAdeve
