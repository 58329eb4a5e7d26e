/*
 * Exercises AudioFileInput from opening a file to reading its last frame, for WAV files and for
 * formats that go through FFmpeg. The WAV cases are built with wavtest, written to a scratch
 * folder of the test's own and read back, while the compressed files come from the AUDIO_FIXTURES
 * folder. FFmpeg is state shared by the whole process: the test of its lazy loading therefore runs
 * in a child process, and the test that installs a message sink removes it again. Files that
 * cannot be used are expected to fail in open() with a PlatformError, not later in read().
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/audio/AudioFileInput.h"
#include "platform/audio/FfmpegLibrary.h"
#include "platform/audio/FfmpegMessages.h"
#include "platform/audio/testing/WavBytes.h"
#include "platform/dsp/testing/Tones.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace platform;
using namespace wavtest;

namespace {

// Reads on from the current position in blocks of up to 1000 frames until an empty block marks the
// end, and leaves the input there. The mix yields one value per frame whatever the channel count,
// so the size of the result can be compared with length().
std::vector<float> readAllMono(AudioFileInput& in) {
    std::vector<float> out;
    for (;;) {
        const auto b = in.read(1000);
        if (b.frames == 0) return out;
        b.appendMonoMix(out);
    }
}

}  // namespace

// Each case holds two mono frames at 16000 Hz, so one set of expectations on length, channels and
// rate serves them all. The sample values are fractions that a float holds exactly, which allows
// comparing without a tolerance.
TEST(WavFileInput, ReadsEverySampleCodingAsFloat) {
    platform::testing::ScratchFolder dir("wavin");
    struct Case {
        const char* name;
        WavSpec spec;
        std::vector<unsigned char> data;
        std::vector<float> expected;  // channel 0
    };
    std::vector<unsigned char> f32;
    for (float v : {0.25f, -1.0f}) {
        // The float's bit pattern goes through an integer so that put32 can store it low byte
        // first.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put32(f32, bits);
    }
    // Full scale is the most negative value of each coding: 16384 / 32768 = 0.5 in 16 bits, and
    // the bytes 00 00 40 are 0x400000, again half of 0x800000, in 24 bits. Eight-bit samples are
    // unsigned around 128, so 0xC0 gives (192 - 128) / 128 = 0.5 and 0x00 gives -1.
    const std::vector<Case> cases = {
        {"pcm16", {}, pcm16({16384, -32768}), {0.5f, -1.0f}},
        {"pcm8", {.bits = 8}, {0xC0, 0x00}, {0.5f, -1.0f}},
        {"pcm24", {.bits = 24}, {0x00, 0x00, 0x40, 0x00, 0x00, 0x80}, {0.5f, -1.0f}},
        {"pcm32", {.bits = 32}, {0, 0, 0, 0x40, 0, 0, 0, 0x80}, {0.5f, -1.0f}},
        {"float32-extensible", {.bits = 32, .extensibleSubFormat = 3}, f32, {0.25f, -1.0f}},
        {"pcm16-extensible", {.extensibleSubFormat = 1}, pcm16({16384, 0}), {0.5f, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, wav(c.spec, c.data));
        auto in = AudioFileInput::open(dir / c.name);
        EXPECT_EQ(in->length(), 2);
        EXPECT_EQ(in->channels(), 1);
        EXPECT_EQ(in->sampleRate(), 16000);
        EXPECT_EQ(readAllMono(*in), c.expected);
    }
}

// All the cases carry the same four samples, 8 bytes, and differ only in what surrounds them or in
// what the size field claims. Each must yield four frames.
TEST(WavFileInput, WalksOddChunksAndTrustsTheFileLengthOverBadSizes) {
    platform::testing::ScratchFolder dir("wavchunks");
    const auto data = pcm16({1, 2, 3, 4});
    struct Case {
        const char* name;
        WavSpec spec;
        std::int64_t frames;
    };
    // The last two cases pull against each other. In "trailing-chunk" the 10 bytes after the data
    // form a chunk, and reading them as samples would give 9 frames. In "killed-writer" the size
    // covers only 2 frames, yet the 4 bytes beyond it are samples and must be read.
    const std::vector<Case> cases = {
        // A LIST chunk and an odd-sized chunk with its pad byte sit between "fmt " and "data".
        {"list",
         {.chunksBeforeData = {chunk("LIST", std::vector<unsigned char>(26, 'x')), chunk("odd ", {1, 2, 3})}},
         4},
        {"size-zero", {.dataSizeField = 0}, 4},                      // a track still being written
        {"size-too-big", {.dataSizeField = 1000000}, 4},             // a track left by a crash
        {"trailing-chunk", {.trailing = chunk("LIST", {0, 0})}, 4},  // the declared size ends the data
        {"killed-writer", {.dataSizeField = 4}, 4},  // samples past the size, nothing that looks like a chunk
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, wav(c.spec, data));
        auto in = AudioFileInput::open(dir / c.name);
        EXPECT_EQ(in->length(), c.frames);
        const auto all = readAllMono(*in);
        // An assertion that stops the test, because the next line reads the fourth element.
        ASSERT_EQ(all.size(), 4u);
        // The samples are 1, 2, 3 and 4, so the last one also shows that reading began at the
        // right byte: a shift by one sample would change it.
        EXPECT_FLOAT_EQ(all[3], 4.0f / 32768.0f);
    }
}

// The file holds the frames (100, -100), (200, -200) and (300, -300). Opposite signs on the two
// channels reveal any mix-up between the planes.
TEST(WavFileInput, SeeksAndReadsInterleavedChannelsAsPlanes) {
    platform::testing::ScratchFolder dir("wavseek");
    writeFile(dir / "st.wav", wav({.channels = 2}, pcm16({100, -100, 200, -200, 300, -300})));
    auto in = AudioFileInput::open(dir / "st.wav");
    ASSERT_EQ(in->length(), 3);
    in->seek(1);
    // Asks for more than is left: from frame 1 only two of the three frames remain. In the block,
    // index 0 is then frame 1 and index 1 is frame 2.
    const auto b = in->read(10);
    ASSERT_EQ(b.frames, 2);
    EXPECT_FALSE(b.format.interleaved);
    EXPECT_FLOAT_EQ(b.channel(0)[1], 300.0f / 32768.0f);
    EXPECT_FLOAT_EQ(b.channel(1)[0], -200.0f / 32768.0f);
    EXPECT_EQ(in->position(), 3);
    EXPECT_EQ(in->read(10).frames, 0);
    // A position past the end is cut back to the length, 3, and is not an error.
    in->seek(99);
    EXPECT_EQ(in->position(), 3);
}

TEST(FfmpegFileInput, DecodesCompressedFilesWithTheirOwnRateAndChannels) {
    auto flac = AudioFileInput::open(std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-44100-stereo.flac");
    EXPECT_EQ(flac->sampleRate(), 44100);
    EXPECT_EQ(flac->channels(), 2);
    EXPECT_EQ(flac->length(), 88200);
    const auto samples = readAllMono(*flac);
    // One value per frame: 88200 for two seconds of stereo, not 176400.
    EXPECT_EQ(samples.size(), 88200u);
    EXPECT_NEAR(platform::testing::toneFrequency(samples, 44100), 1000.0, 0.5);

    auto ogg = AudioFileInput::open(std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-48000-mono.ogg");
    const auto first = ogg->read(4800);
    ogg->seek(0);  // backwards: decodes again from the start, frame-exact
    const auto again = ogg->read(4800);
    // Compares the raw bytes, so a seek that landed even one frame off would show. A tone's
    // frequency alone would not reveal it.
    EXPECT_EQ(first.bytes, again.bytes);
    ogg->seek(24000);
    EXPECT_EQ(ogg->position(), 24000);
    EXPECT_NEAR(platform::testing::toneFrequency(ogg->read(12000).channel(0), 48000), 1000.0, 1.0);
}

// FFmpeg drags well over a hundred libraries into the process: reading WAV must not load it.
TEST(AudioFileInput, FfmpegIsLoadedOnlyWhenAFileNeedsIt) {
    const auto loaded = [] {
        const std::string soname = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
        // does not load it. A handle obtained this way adds a reference, which dlclose gives back.
        void* handle = dlopen(soname.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    };
    // Another test of this program may have opened FFmpeg already: the check runs in a fresh copy of
    // the program that runs this test alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Returns the first failure as text, or an empty text when all went well. The order matters:
    // once the FLAC file has been opened, the library may stay loaded and the WAV check would mean
    // nothing.
    const auto check = [&] {
        if (loaded()) return "FFmpeg was loaded before any file was opened (is it linked?)";
        platform::testing::ScratchFolder dir("lazy");
        writeFile(dir / "a.wav", wav({}, pcm16({1, 2, 3})));
        auto in = AudioFileInput::open(dir / "a.wav");
        if (readAllMono(*in).size() != 3u) return "the WAV file did not read back";
        if (loaded()) return "reading a WAV file loaded FFmpeg";
        auto flac = AudioFileInput::open(std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-44100-stereo.flac");
        // Also proves that the probe works: with a wrong library name, loaded() would be false
        // throughout and the two checks above would pass for no reason.
        if (!loaded()) return "opening a FLAC file did not load FFmpeg";
        return "";
    };
    // The child prints its failure to stderr, and the pattern accepts only empty output, so the
    // reason appears in the parent's report. _Exit ends the child without running static
    // destructors or exit handlers.
    EXPECT_EXIT(
        {
            const std::string failure = check();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "^$");
}

TEST(AudioFileInput, RatesOutsideOneKilohertzTo768KilohertzAreRefusedOnOpening) {
    platform::testing::ScratchFolder dir("rates");
    struct Case {
        std::uint32_t rate;
        bool opens;
    };
    // Tag 7 (mu-law) is left to FFmpeg, tag 1 is read by our own code: both paths refuse alike.
    for (std::uint16_t tag : {1, 7}) {
        // Both limits belong to the accepted range: 1000 and 768000 open, while 999 and 768001 do
        // not.
        for (const Case& c :
             {Case{2, false}, Case{999, false}, Case{1000, true}, Case{768000, true}, Case{768001, false}}) {
            SCOPED_TRACE(std::to_string(tag) + "/" + std::to_string(c.rate));
            const auto path = dir / ("r" + std::to_string(tag) + "-" + std::to_string(c.rate) + ".wav");
            const auto bits = static_cast<std::uint16_t>(tag == 1 ? 16 : 8);
            writeFile(path, wav({.tag = tag, .rate = c.rate, .bits = bits}, std::vector<unsigned char>(2000, 0x40)));
            if (c.opens) {
                EXPECT_EQ(AudioFileInput::open(path)->sampleRate(), double(c.rate));
                continue;
            }
            try {
                AudioFileInput::open(path);
                // Records the failure without leaving the loop, so the remaining rates are still
                // tried.
                ADD_FAILURE() << "opened";
            } catch (const PlatformError& e) {
                EXPECT_EQ(e.code(), static_cast<int>(FileErrorCode::fileReadCorruptFile));
            }
        }
    }
}

// Two bytes that look like an MP3 frame header, twice, then noise: FFmpeg takes it for MP3 with the
// lowest score it gives, and says so.
TEST(AudioFileInput, LowestScoreGuessesAreNotAudioAndFfmpegTalksToTheSink) {
    platform::testing::ScratchFolder dir("probe");
    std::vector<unsigned char> bytes;
    for (int frame = 0; frame < 2; ++frame) {
        const unsigned char header[] = {0xFF, 0xFB, 0x90, 0x64};
        bytes.insert(bytes.end(), header, header + 4);
        // Together with the 4 header bytes each frame takes 417 bytes, so the second header starts
        // at offset 417.
        bytes.insert(bytes.end(), 413, 0);
    }
    std::uint32_t x = 12345;
    // A generator with a fixed seed, wrapping at 32 bits: the noise is the same on every run, and
    // so is FFmpeg's guess.
    for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<unsigned char>((x = x * 1103515245 + 12345) >> 16));
    writeFile(dir / "guess", bytes);

    std::mutex mutex;
    std::vector<std::string> messages;
    ffmpeg::setMessageSink([&](std::string_view m) {
        // The lock allows the sink to be called from a thread other than the test's.
        std::lock_guard lock(mutex);
        messages.emplace_back(m);
    });
    EXPECT_THROW(AudioFileInput::open(dir / "guess"), PlatformError);
    // The sink holds references to the mutex and the list, both local to this test, so it must be
    // removed before they are destroyed. EXPECT_THROW does not leave the function when it fails,
    // so this line is still reached.
    ffmpeg::setMessageSink(nullptr);
    std::lock_guard lock(mutex);
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::string& m) { return m.find("low score") != std::string::npos; }));
}

TEST(AudioFileInput, MissingAndUndecodableFilesThrowPlatformErrors) {
    platform::testing::ScratchFolder dir("wavbad");
    try {
        AudioFileInput::open(dir / "missing.wav");
        // Leaves the test at once. Were the missing file to open, the two checks further down
        // would not run.
        FAIL();
    } catch (const PlatformError& e) {
        EXPECT_EQ(e.domain(), PlatformError::Domain::file);
        EXPECT_EQ(e.code(), static_cast<int>(FileErrorCode::fileReadNoSuchFile));
    }
    // Neither file starts with a RIFF header. One holds 300 equal bytes and the other none at all,
    // and an empty file must be refused like any other instead of opening with length 0.
    writeFile(dir / "noise.wav", std::vector<unsigned char>(300, 0x5A));
    EXPECT_THROW(AudioFileInput::open(dir / "noise.wav"), PlatformError);
    writeFile(dir / "empty.wav", {});
    EXPECT_THROW(AudioFileInput::open(dir / "empty.wav"), PlatformError);
}
