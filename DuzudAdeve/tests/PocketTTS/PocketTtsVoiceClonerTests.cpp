// Voice cloning on a scripted encoder: the length rules, the frames kept, the encoder's layouts, the
// re-projection against numpy, and the headerless voice files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "DuzudAdeve/Audio/AudioWAV.h"
#include "DuzudAdeve/TTS/PocketTTS/PocketTtsVoiceCloner.h"
#include "DuzudAdeve/src/TTS/PocketTTS/PocketTtsVoiceClonerInternals.h"
#include "DuzudAdeve/testing/TestSupport.h"
#include "DuzudAdeve/tests/PocketTTS/PocketTtsTestSupport.h"
#include "platform/neural/testing/ScriptedModel.h"

using namespace DuzudAdeve;
namespace fs = std::filesystem;
using platform::ArrayDataType;
using platform::MultiArray;
using pockettts_testing::processingFailure;

namespace {

// The info lines of every cloner call while it lives.
struct ClonerLog {
    // The sink captures this object's address, so a ClonerLog must stay where it was built and may
    // not be copied or moved while the cloner can still log.
    ClonerLog() {
        PocketTtsVoiceClonerInternals::setLogger(AppLogger("PocketTtsVoiceCloner")
                                                     .withSink([this](AppLogger::Level, std::string_view text) {
                                                         // The text arrives as a view, so it is copied into
                                                         // an owned string that outlasts the logging call.
                                                         lines.emplace_back(text);
                                                     }));
    }
    // Puts back a logger without the sink. This body runs before lines is destroyed, so a later
    // cloner call cannot write into a dead vector.
    ~ClonerLog() { PocketTtsVoiceClonerInternals::setLogger(AppLogger("PocketTtsVoiceCloner")); }
    std::vector<std::string> lines;
};

// Frame f of the conditioning holds f + j / 1024 at element j.
MultiArray conditioning(std::int64_t frames, std::int64_t width = 1024) {
    // Dense layout: element j of frame f sits at f * width + j. The divisor stays 1024 at any
    // width, and up to 125 frames a value needs 17 significant bits, so float32 holds it exactly
    // and tests may compare with equality.
    MultiArray array({1, frames, width}, ArrayDataType::float32);
    for (std::int64_t f = 0; f < frames; ++f)
        for (std::int64_t j = 0; j < width; ++j) array.setValue(f * width + j, static_cast<double>(f) + j / 1024.0);
    return array;
}

// The responder holds its own copy of the array handle, so the caller may pass a temporary. Each
// prediction gives the same output whatever the input was, which lets a test choose a frame count
// that does not fit the recording.
std::shared_ptr<platform::ScriptedModel> encoderAnswering(MultiArray output) {
    auto encoder = std::make_shared<platform::ScriptedModel>("mimi_encoder");
    encoder->setResponder([output](const platform::FeatureMap&) { return platform::FeatureMap{{"conditioning", output}}; });
    return encoder;
}

// Reads a file as raw floats in the machine's byte order. The division drops one to three trailing
// bytes, and memcpy avoids assuming that the byte buffer is aligned for float.
std::vector<float> readFloats(const fs::path& file) {
    const auto bytes = DuzudAdeve::testing::readFile(file);
    std::vector<float> values(bytes.size() / 4);
    std::memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

}  // namespace

// The encoder window is 240000 samples, 10 s at 24 kHz, and gives 125 frames, so a frame covers
// 1920 samples. A recording of 24000 samples fills 12.5 frames and keeps 13; one of 360000 is cut
// to the window and keeps all 125.
TEST(PocketTtsVoiceCloner, LengthsAndFramesUsed) {
    struct Case {
        std::int64_t samples;
        std::int64_t encoderFrames;
        std::int64_t framesUsed;  // -1: refused as too short
        // For the cut recording the sample count is taken after the cut but the seconds come from
        // the whole recording, hence 240000 samples next to 15.0s.
        const char* encodingLine;
    };
    const Case cases[] = {
        {23'999, 125, -1, ""},
        {24'000, 125, 13, "Encoding 24000 samples (1.0s) padded/truncated to 240000"},
        {360'000, 125, 125, "Encoding 240000 samples (15.0s) padded/truncated to 240000"},
        {72'000, 5, 5, "Encoding 72000 samples (3.0s) padded/truncated to 240000"},  // the encoder's count wins
        {48'000, 0, 0, "Encoding 48000 samples (2.0s) padded/truncated to 240000"},   // an empty voice
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        ClonerLog log;
        std::vector<float> samples(static_cast<std::size_t>(c.samples));
        // The values repeat over seven steps and never fall below 0.25, so neighbouring samples
        // differ and a real sample cannot be mistaken for padding.
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f + static_cast<float>(i % 7) / 100.0f;
        const auto encoder = encoderAnswering(conditioning(c.encoderFrames));
        if (c.framesUsed < 0) {
            // 23999 samples are one short of the minimum, yet 0.99996 s prints as 1.0s, so the
            // message shows the same number twice.
            EXPECT_EQ(processingFailure([&] { PocketTtsVoiceCloner::cloneVoice(samples, *encoder); }),
                      "Audio too short for voice cloning: 1.0s (minimum 1.0s required)");
            // The length is checked before the encoder runs, so a refused recording costs no
            // prediction.
            EXPECT_EQ(encoder->predictionCount(), 0u);
            continue;
        }
        const auto voice = PocketTtsVoiceCloner::cloneVoice(samples, *encoder);
        EXPECT_EQ(voice.promptLength, c.framesUsed);
        // Stops the test on a wrong size, because back() below needs a non-empty prompt of the
        // expected length.
        ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(c.framesUsed * 1024));
        EXPECT_FALSE(voice.cacheSnapshot);
        if (c.framesUsed > 0) {
            // The last value tells which frames were kept. With 13 of 125 it must be 12 +
            // 1023/1024, the end of the thirteenth frame; keeping the last 13 frames would give a
            // value above 124.
            EXPECT_FLOAT_EQ(voice.audioPrompt.back(), static_cast<float>(c.framesUsed - 1) + 1023 / 1024.0f);
        }
        // The encoder always sees 240000 samples: the recording's first ones, then silence.
        const auto input = encoder->recordedInputs().at(0).at("audio");
        ASSERT_EQ(input.shape(), (MultiArray::Shape{1, 1, 240000}));
        // Number of real samples the encoder received. For the long recording this is the full
        // window, so there is no first padding sample to look at.
        const auto kept = std::min<std::int64_t>(c.samples, 240'000);
        EXPECT_FLOAT_EQ(static_cast<float>(input.value(kept - 1)), samples[static_cast<std::size_t>(kept - 1)]);
        if (kept < 240'000) {
            EXPECT_EQ(input.value(kept), 0.0);
        }
        // One line before encoding and one after; the second reports the encoder's own frame count
        // beside the number kept.
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], c.encodingLine);
        EXPECT_EQ(log.lines[1], "Encoded to " + std::to_string(c.encoderFrames) + " frames, using " +
                                    std::to_string(c.framesUsed));
    }
}

TEST(PocketTtsVoiceCloner, EncoderLayoutsAndRefusedOutputs) {
    const std::vector<float> samples(48'000, 0.1f);
    // 48000 samples are exactly 25 frames of 1920, so five of the encoder's 30 frames are dropped.
    // This prompt is the reference for the other layouts.
    const auto dense = PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(conditioning(30))).audioPrompt;
    ASSERT_EQ(dense.size(), 25u * 1024);

    // A padded frame stride (1100 elements a frame) and a float16 output read like the dense one.
    std::vector<float> padded(30 * 1100, -7.0f);
    // The 76 elements after each row keep the filler -7, which no real frame contains, so a reader
    // that ignores the stride produces visibly wrong values.
    for (std::int64_t f = 0; f < 30; ++f)
        for (std::int64_t j = 0; j < 1024; ++j) padded[static_cast<std::size_t>(f * 1100 + j)] = f + j / 1024.0f;
    auto owner = std::make_shared<std::vector<float>>(std::move(padded));
    // Strides count elements while the length is in bytes. The owner is handed over with the raw
    // pointer so that the buffer outlives every use of the wrapped array.
    const auto stridedArray = MultiArray::wrap(owner->data(), owner->size() * 4, {1, 30, 1024}, ArrayDataType::float32,
                                               {30 * 1100, 1100, 1}, owner);
    EXPECT_EQ(PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(stridedArray)).audioPrompt, dense);
    MultiArray half({1, 30, 1024}, ArrayDataType::float16);
    // This pointer is read again when the padded copy is built further down, so half has to stay
    // alive until then.
    auto* halves = half.dataPointer<std::uint16_t>();
    const auto source = conditioning(30);
    for (std::int64_t i = 0; i < source.count(); ++i) halves[i] = platform::floatToHalf(static_cast<float>(source.value(i)));
    const auto fromHalf = PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(half)).audioPrompt;
    ASSERT_EQ(fromHalf.size(), dense.size());
    // A half float has 11 significant bits. Between 16 and 32 its steps are 1/64, so rounding is
    // off by at most 1/128, about 0.008, which fits the 0.02 tolerance. The odd stride of 517
    // visits different columns from row to row.
    for (std::size_t i = 0; i < dense.size(); i += 517) EXPECT_NEAR(fromHalf[i], dense[i], 0.02) << i;
    // Padded float16 goes value by value to the same result.
    std::vector<std::uint16_t> paddedHalves(30 * 1030, 0);
    // Copies the 2048 bytes of a row and leaves six zero elements behind it. The half bits are the
    // same as before, so the result can be compared exactly.
    for (std::int64_t f = 0; f < 30; ++f)
        std::memcpy(&paddedHalves[static_cast<std::size_t>(f * 1030)], halves + f * 1024, 1024 * 2);
    auto halfOwner = std::make_shared<std::vector<std::uint16_t>>(std::move(paddedHalves));
    const auto paddedHalf = MultiArray::wrap(halfOwner->data(), halfOwner->size() * 2, {1, 30, 1024},
                                             ArrayDataType::float16, {30 * 1030, 1030, 1}, halfOwner);
    EXPECT_EQ(PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(paddedHalf)).audioPrompt, fromHalf);

    // Outputs the cloner cannot read.
    auto silent = std::make_shared<platform::ScriptedModel>("mimi_encoder");
    // The model answers properly but under another feature name, so the cloner finds no
    // conditioning to read.
    silent->setResponder([](const platform::FeatureMap&) {
        return platform::FeatureMap{{"latents", MultiArray({1, 3, 1024}, ArrayDataType::float32)}};
    });
    EXPECT_EQ(processingFailure([&] { PocketTtsVoiceCloner::cloneVoice(samples, *silent); }),
              "Failed to get conditioning output from encoder");
    // The frame and width sizes are plausible here; it is the missing leading batch dimension that
    // gets the array refused.
    EXPECT_EQ(processingFailure([&] {
                  PocketTtsVoiceCloner::cloneVoice(samples,
                                                   *encoderAnswering(MultiArray({3, 1024}, ArrayDataType::float32)));
              }),
              "PocketTTS encoder conditioning has shape [3, 1024], expected [1, frames, width]");
    EXPECT_EQ(processingFailure([&] {
                  PocketTtsVoiceCloner::cloneVoice(samples,
                                                   *encoderAnswering(MultiArray({1, 3, 1024}, ArrayDataType::int32)));
              }),
              "PocketTTS encoder conditioning holds int32 values, expected float16 or float32");
}

TEST(PocketTtsVoiceCloner, ReprojectionMatchesNumpy) {
    const auto folder = pockettts_testing::modelsDir() / "reprojection";
    const auto conditioningRows = readFloats(folder / "conditioning.bin");
    // Filled by position: the pseudo-inverse first, the target projection second. Swapping the two
    // files would still pass the size check, since both must hold 32768 floats.
    PocketTtsVoiceCloner::SpeakerProjection projection{readFloats(folder / "pinv.bin"), readFloats(folder / "proj.bin")};
    const auto expected = readFloats(folder / "expected.bin");
    // The frame count is passed beside the flat rows, and the size check against the expected file
    // also fixes the output width.
    const auto result = PocketTtsVoiceClonerInternals::reproject(conditioningRows, 3, projection);
    ASSERT_EQ(result.size(), expected.size());
    for (std::size_t i = 0; i < result.size(); ++i) ASSERT_NEAR(result[i], expected[i], 1e-5) << i;
    // Zero frames give an empty result and no error, which lets an empty voice pass through
    // re-projection.
    EXPECT_TRUE(PocketTtsVoiceClonerInternals::reproject({}, 0, projection).empty());

    // Through cloning, a voice of width 512 is refused instead of read past its end.
    const std::vector<float> samples(24'000, 0.1f);
    // 24000 samples keep 13 frames. Re-projection needs 13 * 1024 = 13312 floats, while 13 frames
    // of width 512 supply 6656.
    EXPECT_EQ(processingFailure([&] {
                  PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(conditioning(13, 512)), projection);
              }),
              "PocketTTS re-projection needs 13312 conditioning floats for 13 frames, got 6656");
    // Works on a copy, because the intact projection is used once more at the end of the test.
    auto shortProjection = projection;
    shortProjection.targetProj.pop_back();
    EXPECT_EQ(processingFailure([&] { PocketTtsVoiceClonerInternals::reproject(conditioningRows, 3, shortProjection); }),
              "PocketTTS speaker projection matrices hold 32768 and 32767 floats, expected 32768 each");
    // With a projection the width is always 1024.
    EXPECT_EQ(PocketTtsVoiceCloner::cloneVoice(samples, *encoderAnswering(conditioning(13)), projection)
                  .audioPrompt.size(),
              13u * 1024);
}

TEST(PocketTtsVoiceCloner, VoiceFiles) {
    DuzudAdeve::testing::ScratchFolder scratch{"pocket-voice-files"};
    ClonerLog log;
    PocketTtsVoiceData voice;
    voice.promptLength = 125;
    // Multiples of one half are exact in float at this size, so the loaded prompt can be compared
    // bit for bit with the saved one.
    for (int i = 0; i < 125 * 1024; ++i) voice.audioPrompt.push_back(static_cast<float>(i) * 0.5f - 3.0f);
    const auto file = scratch.path() / "me.voice";
    PocketTtsVoiceCloner::saveVoice(voice, file);
    // 125 frames * 1024 floats * 4 bytes = 512000, with nothing added for a header. Divided by
    // 1024 that is the 500 KB in the log lines.
    EXPECT_EQ(fs::file_size(file), 512'000u);
    const auto loaded = PocketTtsVoiceCloner::loadVoice(file);
    EXPECT_EQ(loaded.audioPrompt, voice.audioPrompt);
    EXPECT_EQ(loaded.promptLength, 125);
    EXPECT_FALSE(loaded.cacheSnapshot);
    // The log is checked here, before the later saves and loads add lines of their own.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Saved voice to me.voice (500 KB)");
    EXPECT_EQ(log.lines[1], "Loaded voice from me.voice: 125 frames (500 KB)");

    // Sizes around the frame limits. The size is first cut to whole floats: 4099 bytes give 1024
    // floats, one frame, with three bytes ignored, whereas 4100 bytes give 1025 floats, one too
    // many. Zero floats are refused although zero divides evenly.
    struct Case {
        std::size_t bytes;
        const char* failure;  // empty: loads as one frame
    };
    const Case cases[] = {
        {4096 * 126, "Voice file too large: 126 frames (max 125)"},
        {4100, "Invalid voice file size: 4100 bytes (not divisible by embedding dim 1024)"},
        {4099, ""},
        {0, "Invalid voice file size: 0 bytes (not divisible by embedding dim 1024)"},
        {3, "Invalid voice file size: 3 bytes (not divisible by embedding dim 1024)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto sized = scratch.path() / "sized.voice";
        DuzudAdeve::testing::writeFile(sized, std::string(c.bytes, '\0'));
        // Looks at the first character, so an empty message selects the branch that expects a
        // successful load.
        if (*c.failure) {
            EXPECT_EQ(processingFailure([&] { PocketTtsVoiceCloner::loadVoice(sized); }), c.failure);
        } else {
            const auto one = PocketTtsVoiceCloner::loadVoice(sized);
            EXPECT_EQ(one.promptLength, 1);
            EXPECT_EQ(one.audioPrompt.size(), 1024u);
        }
    }
    // An empty voice saves as an empty file, which is no voice.
    const auto empty = scratch.path() / "empty.voice";
    // Saving does not reject a voice without frames; it is loading that refuses the result.
    PocketTtsVoiceCloner::saveVoice(PocketTtsVoiceData{}, empty);
    EXPECT_EQ(fs::file_size(empty), 0u);
    EXPECT_NE(processingFailure([&] { PocketTtsVoiceCloner::loadVoice(empty); }).find("Invalid voice file size: 0"),
              std::string::npos);
    EXPECT_ANY_THROW(PocketTtsVoiceCloner::loadVoice(scratch.path() / "missing.voice"));

    // A save replaces the file by a new one: another name for the old file keeps the old voice, and a
    // save that cannot complete leaves the place as it was.
    fs::create_hard_link(file, scratch.path() / "previous.voice");
    // Positional fields: the prompt, its length in frames, and no cache snapshot. One frame takes
    // 1024 * 4 = 4096 bytes.
    PocketTtsVoiceData small{std::vector<float>(1024, 1.0f), 1, std::nullopt};
    PocketTtsVoiceCloner::saveVoice(small, file);
    EXPECT_EQ(fs::file_size(file), 4096u);
    // Both names pointed at one file before the save. Writing in place would have changed this one
    // too, so the old content here shows that the save put a new file under the name.
    EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(scratch.path() / "previous.voice").audioPrompt, voice.audioPrompt);
    const auto occupied = scratch.path() / "occupied";
    // A non-empty directory cannot be replaced by a file, which makes the final step of the save
    // fail.
    fs::create_directories(occupied / "inside");
    EXPECT_ANY_THROW(PocketTtsVoiceCloner::saveVoice(small, occupied));
    EXPECT_TRUE(fs::is_directory(occupied / "inside"));
}

TEST(PocketTtsVoiceCloner, RecordingsThatCannotBeRead) {
    DuzudAdeve::testing::ScratchFolder scratch{"pocket-clone-audio"};
    const auto encoder = encoderAnswering(conditioning(125));
    const auto failure = processingFailure(
        [&] { PocketTtsVoiceCloner::cloneVoice(scratch.path() / "missing.wav", *encoder); });
    // A search from the end limited to position 0 matches at the start or not at all, so this
    // tests the prefix and leaves the system's own reason open.
    EXPECT_EQ(failure.rfind("Failed to load audio file: ", 0), 0u) << failure;
    const auto silent = scratch.path() / "silent.wav";
    // A WAV built from no samples: the file exists and can be opened, so the failure comes from
    // its empty content.
    const auto bytes = AudioWAV::data({}, 24000, false);
    DuzudAdeve::testing::writeFile(silent, std::string(bytes.begin(), bytes.end()));
    EXPECT_EQ(processingFailure([&] { PocketTtsVoiceClonerInternals::loadAudio(silent); }),
              "Failed to load audio file: Processing failed: Audio file contains no samples");
    // Reading the recording comes before encoding, so the missing file never led to a prediction.
    EXPECT_EQ(encoder->predictionCount(), 0u);
}
