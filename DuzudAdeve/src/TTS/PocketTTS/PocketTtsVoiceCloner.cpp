/*
 * Turns a recording into voice conditioning, a run of 1024-float rows with one row per frame.
 * Audio is resampled to mono, padded or cut to the encoder's fixed input length and encoded, and
 * only the rows that cover real audio are kept. The rows can then be passed through a 32-wide
 * latent space into another projection. A finished voice is stored as bare floats without a
 * header, so loading works out the frame count from the file size. Except for a replaceable logger
 * behind a mutex, no state is shared between calls.
 */
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceCloner.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTTSError.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsConstants.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsFrameSteps.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsVoiceClonerInternals.h"
#include "platform/dsp/BlasLibrary.h"
#include "platform/foundation/AtomicFile.h"

namespace DuzudAdeve {
namespace {

using platform::ArrayDataType;
using platform::MultiArray;

// The file keeps the floats' bytes as they lie in memory.
static_assert(std::endian::native == std::endian::little);

constexpr std::int64_t width = PocketTtsConstants::embeddingDim;
constexpr std::int64_t latent = PocketTtsConstants::latentDim;
// Each projection matrix holds 1024 × 32 = 32768 floats.
constexpr std::size_t projectionCount = static_cast<std::size_t>(width * latent);

[[noreturn]] void fail(const std::string& message) { throw PocketTTSError::processingFailed(message); }

std::mutex loggerMutex;
// Call this only with loggerMutex held, since it hands out a reference to the shared logger.
AppLogger& loggerSlot() {
    static AppLogger logger("PocketTtsVoiceCloner");
    return logger;
}
// Returns a copy, so the lock is released before anything is logged.
AppLogger logger() {
    std::lock_guard lock(loggerMutex);
    return loggerSlot();
}

std::string oneDecimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

}  // namespace

void PocketTtsVoiceClonerInternals::setLogger(AppLogger replacement) {
    std::lock_guard lock(loggerMutex);
    loggerSlot() = std::move(replacement);
}

// Conversion errors are rethrown with a common prefix, so callers see one kind of failure for an
// unreadable recording. The format is checked outside the try block and keeps its own message.
std::vector<float> PocketTtsVoiceCloner::loadAudio(const std::filesystem::path& recording) {
    const auto format = platform::PcmFormat::monoFloat(static_cast<double>(sampleRate));
    if (!format.isValid()) fail("Failed to create target audio format");
    try {
        const AudioConverter converter(format, false);
        auto samples = converter.resampleAudioFile(recording);
        if (samples.empty()) throw PocketTTSError::processingFailed("Audio file contains no samples");
        return samples;
    } catch (const std::exception& error) {
        fail(std::string("Failed to load audio file: ") + error.what());
    }
}

PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(const std::filesystem::path& recording,
                                                    const platform::NeuralModel& encoder,
                                                    const std::optional<SpeakerProjection>& projection) {
    const auto samples = loadAudio(recording);
    return cloneVoice(std::span<const float>(samples), encoder, projection);
}

// Checks the length, encodes one fixed-size window and keeps the frames the audio reaches. The
// duration is that of the whole input, even when only its start is encoded.
PocketTtsVoiceData PocketTtsVoiceCloner::cloneVoice(std::span<const float> samples,
                                                    const platform::NeuralModel& encoder,
                                                    const std::optional<SpeakerProjection>& projection) {
    const double duration = static_cast<double>(samples.size()) / static_cast<double>(sampleRate);
    if (duration < minDurationSeconds)
        fail("Audio too short for voice cloning: " + oneDecimal(duration) + "s (minimum 1.0s required)");
    // Audio beyond the encoder's window is dropped; shorter audio leaves the zeros behind it in
    // place.
    const auto used = std::min<std::int64_t>(static_cast<std::int64_t>(samples.size()), encoderInputSamples);
    MultiArray audio({1, 1, encoderInputSamples}, ArrayDataType::float32);  // zero-filled: the padding
    std::memcpy(audio.data(), samples.data(), static_cast<std::size_t>(used) * sizeof(float));
    logger().info("Encoding " + std::to_string(used) + " samples (" + oneDecimal(duration) + "s) padded/truncated to " +
                  std::to_string(encoderInputSamples));

    platform::FeatureMap inputs;
    inputs.emplace("audio", audio);
    // mimi_encoder: audio float32 [1, 1, 240000] -> conditioning float16 or float32 [1, frames, width]
    const auto output = encoder.prediction(platform::DictionaryFeatureProvider(std::move(inputs)));
    const auto* found = PocketTtsSynthesizer::findOutput(output, "conditioning");
    if (!found) fail("Failed to get conditioning output from encoder");
    const auto& conditioning = *found;
    // The rank has to be known before dimensions 1 and 2 are read below.
    if (conditioning.rank() < 3)
        fail("PocketTTS encoder conditioning has shape " + platform::describeShape(conditioning.shape()) +
             ", expected [1, frames, width]");
    // extractConditioning reads anything that is not float16 as float32, so other types must be
    // stopped here.
    if (conditioning.dataType() != ArrayDataType::float16 && conditioning.dataType() != ArrayDataType::float32)
        fail("PocketTTS encoder conditioning holds " + std::string(platform::dataTypeName(conditioning.dataType())) +
             " values, expected float16 or float32");
    const auto encoderFrames = conditioning.shape()[1];
    const auto embDim = conditioning.shape()[2];
    // A partly filled last frame counts as a whole one: 2 × frameSize + 1 samples give 3 frames.
    // Rows past that come from padding alone and are left out, and the encoder's own frame count
    // is the upper bound.
    const auto frames = std::min<std::int64_t>((used + frameSize - 1) / frameSize, encoderFrames);
    logger().info("Encoded to " + std::to_string(encoderFrames) + " frames, using " + std::to_string(frames));

    auto prompt = extractConditioning(conditioning, frames, embDim);
    const auto expected = frames * embDim;
    if (static_cast<std::int64_t>(prompt.size()) != expected)
        fail("Conditioning extraction mismatch: got " + std::to_string(prompt.size()) + ", expected " +
             std::to_string(expected));
    // reproject insists on rows of 1024 floats and throws if the encoder gave another width.
    if (projection) prompt = reproject(prompt, frames, *projection);
    // No cache snapshot exists for a cloned voice, so its cache position follows from the prompt
    // length.
    return PocketTtsVoiceData{std::move(prompt), frames, std::nullopt};
}

// Copies the first batch entry into tightly packed float rows, whatever the array's layout.
// Strides count elements, not bytes: with a frame stride of 1088 and an element stride of 1,
// element 5 of frame 2 lies at 2 × 1088 + 5 = 2181.
std::vector<float> PocketTtsVoiceCloner::extractConditioning(const MultiArray& array, std::int64_t frames,
                                                             std::int64_t embDim) {
    const auto& strides = array.strides();
    std::int64_t frameStride = embDim;
    std::int64_t elementStride = 1;
    if (strides.size() > 2) {
        frameStride = strides[1];
        elementStride = strides[2];
    }
    // Only without gaps between elements or rows can the block be converted or copied in one go;
    // otherwise padding would end up among the values.
    const bool dense = elementStride == 1 && frameStride == embDim;
    // Negative sizes count as zero and give an empty result before the data pointer is used.
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(frames, 0) * std::max<std::int64_t>(embDim, 0));
    std::vector<float> values(count);
    if (count == 0) return values;
    const auto at = [&](std::int64_t frame, std::int64_t element) { return frame * frameStride + element * elementStride; };
    if (array.dataType() == ArrayDataType::float16) {
        const auto* halves = static_cast<const std::uint16_t*>(array.data());
        if (dense) {
            platform::halfToFloat(halves, values.data(), count);
        } else {
            for (std::int64_t i = 0; i < frames; ++i)
                for (std::int64_t j = 0; j < embDim; ++j)
                    values[static_cast<std::size_t>(i * embDim + j)] = platform::halfToFloat(halves[at(i, j)]);
        }
        return values;
    }
    const auto* floats = static_cast<const float*>(array.data());
    if (dense) {
        std::memcpy(values.data(), floats, count * sizeof(float));
    } else {
        for (std::int64_t i = 0; i < frames; ++i)
            for (std::int64_t j = 0; j < embDim; ++j) values[static_cast<std::size_t>(i * embDim + j)] = floats[at(i, j)];
    }
    return values;
}

// Maps each row to 32 latents with encoderRecoverPinv and back to 1024 values with targetProj. All
// sizes are checked first because BLAS gets bare pointers and cannot notice a short buffer.
std::vector<float> PocketTtsVoiceCloner::reproject(std::span<const float> conditioning, std::int64_t frames,
                                                   const SpeakerProjection& projection) {
    if (frames < 0 || static_cast<std::int64_t>(conditioning.size()) != frames * width)
        fail("PocketTTS re-projection needs " + std::to_string(std::max<std::int64_t>(frames, 0) * width) +
             " conditioning floats for " + std::to_string(frames) + " frames, got " +
             std::to_string(conditioning.size()));
    if (projection.encoderRecoverPinv.size() != projectionCount || projection.targetProj.size() != projectionCount)
        fail("PocketTTS speaker projection matrices hold " + std::to_string(projection.encoderRecoverPinv.size()) +
             " and " + std::to_string(projection.targetProj.size()) + " floats, expected 32768 each");
    std::vector<float> result(static_cast<std::size_t>(frames * width), 0.0f);
    if (frames == 0) return result;
    std::vector<float> latents(static_cast<std::size_t>(frames * latent), 0.0f);
    const auto m = static_cast<blasint>(frames);
    // Frames × 1024 times 1024 × 32 gives frames × 32. In row-major order each leading dimension
    // is the matrix's column count.
    platform::blas::library().cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, latent, width, 1.0f,
                                          conditioning.data(), width, projection.encoderRecoverPinv.data(), latent,
                                          0.0f, latents.data(), latent);
    // targetProj is stored as 1024 × 32 and used transposed, so frames × 32 times 32 × 1024
    // restores the full width. A beta of 0 overwrites the result instead of adding to it.
    platform::blas::library().cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, width, latent, 1.0f,
                                          latents.data(), latent, projection.targetProj.data(), latent, 0.0f,
                                          result.data(), width);
    return result;
}

// Writes only the prompt's floats. A cache snapshot in the voice is not saved, and a voice loaded
// again has none.
void PocketTtsVoiceCloner::saveVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file) {
    const std::string_view bytes(reinterpret_cast<const char*>(voice.audioPrompt.data()),
                                 voice.audioPrompt.size() * sizeof(float));
    platform::writeFileAtomically(file, bytes, platform::NewFileAccess::shared);
    logger().info("Saved voice to " + file.filename().string() + " (" + std::to_string(bytes.size() / 1024) + " KB)");
}

PocketTtsVoiceData PocketTtsVoiceCloner::loadVoice(const std::filesystem::path& file) {
    const auto bytes = readFileBytes(file);
    const auto size = bytes.size();
    const auto values = size / sizeof(float);
    // The minimum size is tested separately because an empty file has 0 values, which would pass
    // the remainder test. A file of 512000 bytes holds 128000 values, or 125 frames.
    if (size < sizeof(float) || values % static_cast<std::size_t>(width) != 0)
        fail("Invalid voice file size: " + std::to_string(size) + " bytes (not divisible by embedding dim 1024)");
    const auto frames = static_cast<std::int64_t>(values) / width;
    // The limit is checked before the prompt buffer is allocated.
    if (frames > maxVoiceFrames)
        fail("Voice file too large: " + std::to_string(frames) + " frames (max " + std::to_string(maxVoiceFrames) + ")");
    std::vector<float> prompt(values);
    // Copying the bytes avoids reading the raw buffer through a float pointer, and the file has
    // the same byte order as memory.
    std::memcpy(prompt.data(), bytes.data(), values * sizeof(float));
    logger().info("Loaded voice from " + file.filename().string() + ": " + std::to_string(frames) + " frames (" +
                  std::to_string(size / 1024) + " KB)");
    return PocketTtsVoiceData{std::move(prompt), frames, std::nullopt};
}

}  // namespace DuzudAdeve
