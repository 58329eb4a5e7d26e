#include "DuzudAdeve/Audio/AudioIntake.h"

#include <cmath>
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

AudioIntake::~AudioIntake() = default;
AudioIntake::AudioIntake(AudioIntake&&) noexcept = default;
AudioIntake& AudioIntake::operator=(AudioIntake&&) noexcept = default;

void AudioIntake::checkRate(double rate) {
    if (!(std::isfinite(rate) && rate >= lowestRate && rate <= highestRate))
        throw AudioConverterError::invalidSampleRate(rate);
}

std::int64_t AudioIntake::outputLength(std::int64_t samples, double from, double to) {
    if (from == to) return samples;
    return std::llround(static_cast<double>(samples) * to / from);
}

void AudioIntake::close(std::vector<float>& out) {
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
    const double rate = sourceRate.value_or(targetRate_);
    checkRate(rate);
    if (rate == targetRate_) {
        close(out);
        out.insert(out.end(), samples.begin(), samples.end());
        return;
    }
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
    mono_.clear();
    block.appendMonoMix(mono_);
    push(mono_, block.format.sampleRate, out);
}

void AudioIntake::finish(std::vector<float>& out) {
    close(out);
}

void AudioIntake::reset() {
    resampler_.reset();
}

}  // namespace DuzudAdeve
