/*
 * Turns audio files, capture blocks and plain sample spans into mono float samples at a wanted
 * rate. A file is decoded block by block through one resampler that lives for the whole stream,
 * while a block already in memory is converted in a single step: by the platform resampler for one
 * or two channels, by linear interpolation for three or more. Failures of the resampler reach the
 * caller as AudioConverterError. No filter state is carried from one call to the next.
 */
#include "DuzudAdeve/Audio/AudioConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "DuzudAdeve/Audio/AudioIntake.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/audio/Resampler.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

// Without a cause the message ends in "Unknown error".
AudioConverterError AudioConverterError::conversionFailed(std::optional<std::string> underlying) {
    return {Kind::conversionFailed, "Audio conversion failed: " + underlying.value_or("Unknown error")};
}
// The status is stored in the error as well as in the message, so a caller can read it without
// parsing text.
AudioConverterError AudioConverterError::sampleBufferCopyFailed(std::int32_t status) {
    return {Kind::sampleBufferCopyFailed,
            std::string(platform::PlatformWording::text("Failed to copy samples from CMSampleBuffer (status: ")) +
                std::to_string(status) + ")",
            status};
}
AudioConverterError AudioConverterError::failedToCreateConverter() {
    return {Kind::failedToCreateConverter, "Failed to create audio converter"};
}
AudioConverterError AudioConverterError::failedToCreateBuffer() {
    return {Kind::failedToCreateBuffer, "Failed to create conversion buffer"};
}
AudioConverterError AudioConverterError::sampleBufferFormatMissing() {
    return {Kind::sampleBufferFormatMissing, "Sample buffer is missing a valid audio format description."};
}
AudioConverterError AudioConverterError::failedToCreateSourceFormat() {
    return {Kind::failedToCreateSourceFormat,
            std::string(platform::PlatformWording::text(
                "Failed to create a source audio format description for CMSampleBuffer."))};
}

namespace {

constexpr double kMaxFrames = 4294967295.0;  // buffers count frames in 32 bits
// The status of a capture block whose bytes do not match its frames: the platform's "invalid
// parameter" status for a PCM copy.
constexpr std::int32_t kCopyStatusInvalidBuffer = -12731;

// Rates print as doubles always do in the log ("48000.0").
std::string rateText(double rate) {
    // Default stream output drops a zero fraction, so 48000 needs the ".0" added, while 44100.5 is
    // already complete. A rate printed with an exponent, such as 1e+06, is left as it is.
    std::ostringstream s;
    s << rate;
    if (std::floor(rate) == rate && s.str().find('e') == std::string::npos) s << ".0";
    return s.str();
}

// Zero, negative, infinite and NaN rates fail, so a rate that passed can be used as a divisor.
bool validRate(double rate) {
    return std::isfinite(rate) && rate > 0;
}

}  // namespace

AudioConverterError AudioConverterError::invalidSampleRate(double rate) {
    std::ostringstream shown;
    // The stream writes 48000 where std::to_string would write 48000.000000.
    shown << rate;
    return {Kind::invalidSampleRate, "The sample rate " + shown.str() +
                                         " Hz is not an audio rate: give it in hertz, from " +
                                         std::to_string(static_cast<int>(AudioIntake::lowestRate)) + " to " +
                                         std::to_string(static_cast<int>(AudioIntake::highestRate)) + "."};
}

// Without a format the target is 16 kHz mono float.
AudioConverter::AudioConverter(std::optional<platform::PcmFormat> targetFormat, bool debug)
    : logger_("AudioConverter"),
      targetFormat_(targetFormat.value_or(platform::PcmFormat::monoFloat(16000))),
      debug_(debug) {}

AudioConverter::AudioConverter(double sampleRate, bool debug)
    : AudioConverter(platform::PcmFormat::monoFloat(sampleRate), debug) {}

// The rates are compared exactly, so even a fractional difference sends a block through
// conversion.
bool AudioConverter::isTargetFormat(const platform::PcmFormat& f) const {
    return f.sampleRate == targetFormat_.sampleRate && f.channels == targetFormat_.channels &&
           f.sampleFormat == targetFormat_.sampleFormat && f.interleaved == targetFormat_.interleaved;
}

std::vector<float> AudioConverter::resampleAudioFile(const std::filesystem::path& url) const {
    auto file = platform::AudioFileInput::open(url);
    return resampleAudioFile(*file);
}

// Collects what streamAudioFile delivers into one vector. The size estimate is checked before any
// decoding, so a claim of more than 32 bits of frames is refused early. Ten seconds at 48 kHz with
// a 16 kHz target give an estimate of about 160000 samples.
std::vector<float> AudioConverter::resampleAudioFile(platform::AudioFileInput& file) const {
    const double r = file.sampleRate();
    const double target = targetFormat_.sampleRate;
    if (!validRate(r) || !validRate(target)) throw AudioConverterError::failedToCreateSourceFormat();
    // Room for what the header believably claims (a 25-byte file may claim hours); past that the result
    // grows as it is decoded.
    const double expected = std::ceil(target / r * static_cast<double>(file.believableLength()));
    if (expected > kMaxFrames) throw AudioConverterError::failedToCreateBuffer();
    std::vector<float> out;
    bool reserved = false;
    streamAudioFile(file, [&](std::span<const float> samples) {
        if (!reserved) {
            // Reserving waits for the first delivery, so a file that fails on its first read, or
            // holds nothing, takes no memory for its claimed length. The 4096 spare samples leave
            // room for a result slightly longer than the estimate.
            reserved = true;
            // The whole result in one allocation: growing by doubling would briefly hold twice it.
            out.reserve(static_cast<std::size_t>(expected) + 4096);
        }
        out.insert(out.end(), samples.begin(), samples.end());
    });
    return out;
}

// The sink gets a view of a buffer that is cleared before the next step, so it must copy what it
// wants to keep. It is not called with an empty span.
void AudioConverter::streamAudioFile(platform::AudioFileInput& file, const SampleSink& sink) const {
    // Block by block: each block is mixed to mono and converted as it arrives, so only the result is
    // held, never the file at its own rate (a two-hour 48 kHz stereo file would need gigabytes).
    const double r = file.sampleRate();
    const double target = targetFormat_.sampleRate;
    if (!validRate(r) || !validRate(target)) throw AudioConverterError::failedToCreateSourceFormat();
    // Stays empty when the source already has the target rate; blocks are then mixed to mono and
    // passed on without filtering.
    std::optional<platform::Resampler> resampler;
    std::vector<float> converted;
    std::vector<float> mono;
    std::int64_t delivered = 0;
    bool readAny = false;
    // One second of audio per read, but at least 4096 frames: 44100 frames at 44.1 kHz, 4096 at 2
    // kHz.
    const auto blockFrames = std::max<std::int64_t>(4096, static_cast<std::int64_t>(r));
    // Only the conversion's own failures become conversion errors; what the sink throws passes as it is.
    const auto convert = [&](const auto& step) {
        try {
            // Clearing here means that after a step the buffer holds that step's output alone,
            // which is what the sink must receive.
            converted.clear();
            step();
        } catch (const std::invalid_argument&) {
            throw AudioConverterError::failedToCreateConverter();
        } catch (const std::runtime_error& e) {
            // A platform error has its own wording, so it is thrown on with its type intact; other
            // runtime errors are reduced to their text.
            if (dynamic_cast<const platform::LocalizedError*>(&e)) throw;
            throw AudioConverterError::conversionFailed(std::string(e.what()));
        }
    };
    for (;;) {
        platform::PcmBlock block;
        try {
            // An exception raised by this read is still the current one inside the handler, so the
            // bare throw in the lambda raises it again within convert, where it gets the same
            // mapping as a conversion failure.
            block = file.read(blockFrames);
        } catch (const std::exception&) {
            // A failed first read is reported as a failed conversion is (platform errors pass as they are).
            if (!readAny) convert([] { throw; });
            // A recording cut short by a crash: what was read before the damage is the useful part.
            logger_.warning("Audio read failed after " + std::to_string(delivered) +
                            " samples; converting what was read");
            // Leaving the loop instead of throwing lets the code below drain the resampler, so a
            // shortened recording still gets its last samples.
            break;
        }
        // A block without frames marks the end. If it is the first one, no resampler exists yet
        // and the sink is never called.
        if (block.frames == 0) break;
        convert([&] {
            // Created with the first block and inside convert, so that a rate pair the resampler
            // rejects becomes failedToCreateConverter. Later blocks reuse it, which keeps the
            // filter continuous across block borders.
            if (!readAny && r != target) resampler.emplace(r, target);
            platform::appendMonoConverted(block, resampler ? &*resampler : nullptr, mono, converted);
        });
        // From here on a failed read counts as a damaged ending and no longer as a failed
        // conversion.
        readAny = true;
        // Counts output samples at the target rate, not frames of the file.
        delivered += static_cast<std::int64_t>(converted.size());
        if (!converted.empty()) sink(converted);
    }
    if (!resampler) return;
    // The filter can still hold samples from the last blocks; without this step the end of the
    // audio would be missing.
    convert([&] { resampler->finish(converted); });
    if (!converted.empty()) sink(converted);
}

// Converts between two rates given by the caller and ignores the converter's own target. The span
// is wrapped as a one-channel block, so convertBuffer takes its filtering path and not the linear
// one.
std::vector<float> AudioConverter::resampleMono(std::span<const float> samples, double from, double to) const {
    if (!validRate(from) || !validRate(to)) throw AudioConverterError::failedToCreateSourceFormat();
    if (static_cast<double>(samples.size()) > kMaxFrames) throw AudioConverterError::failedToCreateBuffer();
    return convertBuffer(platform::PcmBlock::mono(samples, from), platform::PcmFormat::monoFloat(to));
}

std::vector<float> AudioConverter::convertBuffer(const platform::PcmBlock& buffer,
                                                 const platform::PcmFormat& output) const {
    if (buffer.format.channels >= 3) return linearResample(buffer, output);
    if (!validRate(buffer.format.sampleRate) || !validRate(output.sampleRate))
        throw AudioConverterError::failedToCreateConverter();
    // The expected output length serves as a limit here and as the reservation below: 441000
    // frames at 44.1 kHz make about 160000 at 16 kHz.
    const double capacity =
        std::ceil(output.sampleRate / buffer.format.sampleRate * static_cast<double>(buffer.frames));
    if (capacity > kMaxFrames) throw AudioConverterError::failedToCreateBuffer();
    // Only float output carries samples back to the caller.
    if (output.sampleFormat != platform::SampleFormat::float32) return {};

    std::vector<float> result;
    const std::vector<float> mono = buffer.mixedToMono();
    // Equal rates skip the filter, so the mixed samples come through unchanged.
    if (buffer.format.sampleRate == output.sampleRate) {
        result = mono;
    } else {
        try {
            platform::Resampler resampler(buffer.format.sampleRate, output.sampleRate);
            result.reserve(static_cast<std::size_t>(capacity) + 64);
            resampler.process(mono, result);
            // Must follow process: a short input may still sit in the filter, and finish is what
            // brings it out.
            resampler.finish(result);
        } catch (const std::invalid_argument&) {
            throw AudioConverterError::failedToCreateConverter();
        } catch (const std::runtime_error& e) {
            throw AudioConverterError::conversionFailed(std::string(e.what()));
        }
    }
    if (debug_) {
        std::ostringstream line;
        // The ratio is output samples per input frame, with 0 for an empty block to avoid dividing
        // by zero.
        line << "Audio conversion: " << buffer.frames << " samples → " << result.size() << " samples, ratio: "
             << (buffer.frames > 0 ? static_cast<double>(result.size()) / static_cast<double>(buffer.frames) : 0.0);
        logger_.debug(line.str());
    }
    return result;
}

std::vector<float> AudioConverter::linearResample(const platform::PcmBlock& buffer,
                                                  const platform::PcmFormat& output) const {
    // Checked before mixing, since the mix reads the block's bytes according to its format and
    // frame count.
    if (buffer.format.sampleFormat != platform::SampleFormat::float32 || !buffer.isConsistent())
        throw AudioConverterError::failedToCreateBuffer();
    const std::vector<float> mono = buffer.mixedToMono();
    const double rs = buffer.format.sampleRate;
    const double rt = output.sampleRate;
    if (rs == rt) return mono;
    // Input samples per output sample. From 44100 to 16000 it is 2.75625, so output 2 lies at
    // input position 5.5125 and becomes 0.4875 of sample 5 plus 0.5125 of sample 6.
    const double ratio = rs / rt;
    const auto n = static_cast<std::int64_t>(mono.size());
    // The length is rounded down: 10 samples at a ratio of 3 give 3 outputs, taken at positions 0,
    // 3 and 6.
    const auto m = static_cast<std::int64_t>(static_cast<double>(n) / ratio);
    std::vector<float> out(static_cast<std::size_t>(std::max<std::int64_t>(0, m)));
    for (std::int64_t k = 0; k < m; ++k) {
        const double pos = ratio * static_cast<double>(k);
        const auto i = static_cast<std::int64_t>(pos);
        const auto f = static_cast<float>(pos - static_cast<double>(i));
        // The last input sample has no right neighbour and is used alone. This happens when the
        // rate goes up: 4 samples at a ratio of 0.5 give 8 outputs, and output 7 at position 3.5
        // repeats sample 3.
        if (i < n - 1) out[k] = (1.0f - f) * mono[i] + mono[i + 1] * f;
        else if (i < n) out[k] = mono[i];
        else out[k] = 0.0f;
    }
    if (debug_)
        logger_.debug("Manual resampling: " + std::to_string(buffer.format.channels) + " channels → mono, " +
                      rateText(rs) + "Hz → " + rateText(rt) + "Hz");
    return out;
}

std::vector<float> AudioConverter::resample(std::span<const float> samples, double sourceRate) const {
    // Comes before the rate check, so an empty span gives an empty result whatever its rate.
    if (samples.empty()) return {};
    // Stricter than validRate: the rate must also lie within the limits of AudioIntake, and the
    // error names those limits.
    AudioIntake::checkRate(sourceRate);
    if (sourceRate == targetFormat_.sampleRate) return {samples.begin(), samples.end()};
    return resampleMono(samples, sourceRate, targetFormat_.sampleRate);
}

std::vector<float> AudioConverter::resampleBuffer(const platform::PcmBlock& buffer) const {
    if (!buffer.isConsistent()) throw AudioConverterError::failedToCreateBuffer();
    // A matching block needs neither mixing nor filtering; with the default one-channel target,
    // channel 0 is the whole signal. A target that is not float gives an empty result, as in
    // convertBuffer.
    if (isTargetFormat(buffer.format)) {
        if (buffer.format.sampleFormat != platform::SampleFormat::float32) return {};
        return buffer.channel(0);
    }
    return convertBuffer(buffer, targetFormat_);
}

std::vector<float> AudioConverter::resampleSampleBuffer(const platform::PcmBlock& sampleBuffer) const {
    return convertBuffer(extractPcmBlock(sampleBuffer), targetFormat_);
}

// Checks a capture block and returns a copy with its own bytes. The order matters: the expected
// byte count is only asked for once the format is valid and the frame count lies in range.
platform::PcmBlock AudioConverter::extractPcmBlock(const platform::PcmBlock& sampleBuffer) const {
    if (!sampleBuffer.format.isValid()) throw AudioConverterError::sampleBufferFormatMissing();
    if (static_cast<double>(sampleBuffer.frames) > kMaxFrames || sampleBuffer.frames < 0)
        throw AudioConverterError::failedToCreateBuffer();
    if (sampleBuffer.frames > 0 && sampleBuffer.bytes.size() != sampleBuffer.expectedByteCount())
        throw AudioConverterError::sampleBufferCopyFailed(kCopyStatusInvalidBuffer);
    platform::PcmBlock copy = platform::PcmBlock::make(sampleBuffer.format, sampleBuffer.frames);
    // The new block is made from format and frame count alone, so the time stamp has to be carried
    // over separately.
    copy.hostTime = sampleBuffer.hostTime;
    // Skipped for an empty block, where the byte pointers may be null and memcpy must not be
    // called.
    if (sampleBuffer.frames > 0) std::memcpy(copy.bytes.data(), sampleBuffer.bytes.data(), copy.bytes.size());
    return copy;
}

}  // namespace DuzudAdeve
