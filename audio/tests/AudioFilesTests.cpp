/*
 * Exercises the WAV track writer, the two readers, the level meter and the AAC compressor on real
 * files in scratch folders. Most tests write a track, then check it as raw header bytes through
 * fileBytes and le32At, or as samples through AudioFileReader. gridSamples yields values that
 * survive 16-bit storage, so those comparisons are exact, while resampled or compressed audio is
 * judged by length and pitch within a tolerance. The readers differ on purpose: samples() converts
 * formats and throws on a missing file, whereas growingWAVSamples() returns an empty optional for
 * a missing file or another format. Headers with extra chunks or misleading sizes are built by
 * hand with wav() and chunk().
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <stop_token>
#include <thread>

#include "platform/audio/testing/WavBytes.h"
#include "audio/Files/AudioCompressor.h"
#include "audio/Files/AudioFileError.h"
#include "audio/Files/AudioFileReader.h"
#include "audio/Files/AudioFileWriter.h"
#include "LorvanCore/Database/MeetingDatabase.h"
#include "LorvanCore/Recordings/MeetingRecovery.h"
#include "audio/testing/DiarizerVoices.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/dsp/testing/Tones.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace LorvanAudio;
using platform::testing::ScratchFolder;
using namespace wavtest;

namespace {

// Samples on the 16-bit grid, which the track format stores exactly.
std::vector<float> gridSamples(std::size_t n, int seed) {
    // The step 7919 is odd, so no value repeats within 65536 samples and a lost or shifted sample
    // shows up in a comparison. Seed 1 at i = 0 gives 104729 % 65536 = 39193, minus 32768 is 6425,
    // stored as 6425 / 32768. Results lie in [-1, 1).
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(static_cast<int>((i * 7919 + seed * 104729) % 65536) - 32768) / 32768.0f;
    return out;
}

// A file that cannot be opened gives an empty vector rather than an error, so check the size
// before indexing the result.
std::vector<unsigned char> fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Reads four bytes, lowest first, without a bounds check: 80 3E 00 00 gives 0x3E80 = 16000. The
// top byte is widened to unsigned before its shift because a byte promoted to int would be shifted
// into the sign bit.
std::uint32_t le32At(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t(b[at + 3]) << 24;
}

}  // namespace

TEST(AudioFileWriter, WrittenTrackReadsBackBitExactWithCorrectHeader) {
    ScratchFolder dir("writer");
    const auto path = dir / "local.wav";
    const auto a = gridSamples(16000, 1), b = gridSamples(5001, 2);
    {
        AudioFileWriter w(path, 16000);
        w.append(a);
        // An empty block must neither fail nor change the length: the duration below counts 16000
        // + 5001 samples only.
        w.append({});
        w.append(b);
        EXPECT_DOUBLE_EQ(w.duration(), 21001.0 / 16000.0);
        w.close();
        w.append(a);  // after close: dropped
        EXPECT_DOUBLE_EQ(w.duration(), 21001.0 / 16000.0);
        w.close();  // twice is harmless
        EXPECT_FALSE(w.writeError());
    }
    const auto bytes = fileBytes(path);
    // A 44-byte header plus two bytes a sample makes 42046 bytes. This has to be an ASSERT, since
    // the header checks below index the vector unchecked.
    ASSERT_EQ(bytes.size(), 44u + 2 * 21001);
    // The RIFF size leaves out its own first 8 bytes: 42046 - 8 = 42038. Offset 24 holds the
    // sample rate and offset 40 the byte count of the samples.
    EXPECT_EQ(le32At(bytes, 4), 36u + 2 * 21001);
    EXPECT_EQ(le32At(bytes, 24), 16000u);
    EXPECT_EQ(le32At(bytes, 40), 2u * 21001);

    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(AudioFileReader::samples(path, 16000, 0, std::nullopt), expected);
    // Ten seconds are asked for but about 1.3 are there, so the growing reader must stop at the
    // end of the file and still agree with the ordinary one.
    EXPECT_EQ(*AudioFileReader::growingWAVSamples(path, 16000, 0, 10), expected);
}

TEST(AudioFileWriter, ClipsRoundsAndSilencesNaN) {
    ScratchFolder dir("clip");
    {
        AudioFileWriter w(dir / "c.wav", 16000);
        w.append(std::vector<float>{1.5f, -2.0f, 1.0f, 0.4f / 32768.0f, 0.6f / 32768.0f, NAN});
    }
    const auto s = AudioFileReader::samples(dir / "c.wav", 16000, 0, std::nullopt);
    // Both 1.5 and 1.0 become 32767, because 32768 does not fit in 16 bits, while -2.0 stops at
    // -32768, which is exactly -1.0. Four tenths of a step rounds to 0, six tenths rounds to 1,
    // and NaN becomes silence.
    const std::vector<float> want{32767 / 32768.0f, -1.0f, 32767 / 32768.0f, 0.0f, 1 / 32768.0f, 0.0f};
    EXPECT_EQ(s, want);
}

TEST(AudioFileWriter, TrackDroppedWithoutCloseIsStillAValidFile) {
    ScratchFolder dir("crash");
    const auto path = dir / "crash.wav";
    // A copy taken while the writer is still open is what a crash would leave on disk.
    AudioFileWriter w(path, 16000);
    const auto samples = gridSamples(40000, 3);
    w.append(samples);
    std::filesystem::copy_file(path, dir / "copy.wav");
    const auto copy = fileBytes(dir / "copy.wav");
    // Sizes were refreshed during writing, so other tools see a well-formed file.
    EXPECT_EQ(le32At(copy, 40), 2u * 40000);
    EXPECT_EQ(AudioFileReader::samples(dir / "copy.wav", 16000, 0, std::nullopt), samples);
}

// A writer killed between two updates of its header leaves samples after the size it last wrote.
TEST(AudioFileWriter, SamplesAfterTheLastHeaderUpdateAreReadAfterAKill) {
    ScratchFolder dir("killed");
    AudioFileWriter w(dir / "killed.wav", 16000);
    auto samples = gridSamples(40000, 3);
    const auto tail = gridSamples(8000, 4);
    w.append(samples);
    w.append(tail);
    std::filesystem::copy_file(dir / "killed.wav", dir / "copy.wav");
    const auto copy = fileBytes(dir / "copy.wav");
    // This is the condition the test depends on: the file holds 48000 samples while its header
    // names 40000. With a refreshed header the read below would not show that the reader goes by
    // the file's real length.
    ASSERT_EQ(le32At(copy, 40), 2u * 40000);  // the header still names the earlier size
    samples.insert(samples.end(), tail.begin(), tail.end());
    EXPECT_EQ(AudioFileReader::samples(dir / "copy.wav", 16000, 0, std::nullopt), samples);
}

// A browser's live recording says nothing of its length: reading goes to the end of the audio.
TEST(AudioFileReader, FileWithoutADurationIsReadToItsEnd) {
    const auto path = std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-48000-live.webm";
    EXPECT_NEAR(double(AudioFileReader::samples(path, 16000, 0, std::nullopt).size()), 32000.0, 400.0);
    EXPECT_NEAR(double(AudioFileReader::samples(path, 16000, 0.5, 1.0).size()), 16000.0, 200.0);
    // Only half a second remains after 1.5 s of this two-second tone, so a request for ten gives
    // about 8000 samples.
    EXPECT_NEAR(double(AudioFileReader::samples(path, 16000, 1.5, 10.0).size()), 8000.0, 400.0);
}

TEST(AudioFileWriter, FailuresAreRecordedNotThrownAndLaterBlocksStillWrite) {
    ScratchFolder dir("fail");
    // A file that cannot be created throws from the constructor. Failures during append are stored
    // instead, as the rest of this test shows.
    EXPECT_THROW(AudioFileWriter(dir / "missing-folder" / "x.wav", 16000), platform::PlatformError);
    try {
        AudioFileWriter(dir / "y.wav", 0);
        FAIL();
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::formatUnavailable);
        EXPECT_STREQ(e.what(), "Could not create the 16 kHz mono audio format.");
    }

    // A file-size limit makes writes past 44 + 2000 bytes fail with EFBIG.
    rlimit old{};
    // The limit holds for the whole process, so the old one is kept and put back before the first
    // ASSERT that could leave the test early.
    getrlimit(RLIMIT_FSIZE, &old);
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // writer can record.
    signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without privileges.
    small.rlim_cur = 44 + 2000;
    setrlimit(RLIMIT_FSIZE, &small);
    AudioFileWriter w(dir / "limited.wav", 16000);
    // 44 + 1800 bytes stays below the limit of 2044. The next block would end at 2844 and the
    // 600-sample one at 3044, so both fail. The last 100 samples end exactly at 2044, which works
    // only if the failed blocks left no part of themselves in the file.
    w.append(gridSamples(900, 4));  // fits
    w.append(gridSamples(500, 5));  // fails
    const auto first = w.writeError();
    w.append(gridSamples(600, 6));  // fails again: the second error replaces the first
    w.append(gridSamples(100, 7));  // fits
    setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_TRUE(first);
    ASSERT_TRUE(w.writeError());
    EXPECT_DOUBLE_EQ(w.duration(), 1000.0 / 16000.0);
    // A block that fits after failures does not yet end them: a second of audio must go through.
    EXPECT_TRUE(w.failingWrite());
    // Together with the 100 samples that fitted, this makes 15900 written since the last failure,
    // still short of the 16000 that end the failing state. The next 100 reach it exactly.
    w.append(gridSamples(15800, 8));
    EXPECT_TRUE(w.failingWrite());
    w.append(gridSamples(100, 9));
    EXPECT_FALSE(w.failingWrite());
    // The recorded error outlives the failing state: one says that something was lost, the other
    // whether writing fails now.
    EXPECT_TRUE(w.writeError());
    w.close();
    auto expected = gridSamples(900, 4);
    // Seeds 5 and 6 are absent: a failed block is dropped whole and the later ones follow
    // directly, with no gap.
    for (const auto& more : {gridSamples(100, 7), gridSamples(15800, 8), gridSamples(100, 9)})
        expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(AudioFileReader::samples(dir / "limited.wav", 16000, 0, std::nullopt), expected);
}

TEST(AudioFileReader, GrowingTrackIsReadWhileAWriterAppends) {
    ScratchFolder dir("growing");
    const auto path = dir / "remote.wav";
    AudioFileWriter w(path, 16000);
    const auto block = gridSamples(1600, 9);
    std::atomic<int> written{0};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            w.append(block);
            // Counted only after append returns, so a reader that sees this number may demand at
            // least that many blocks from the file.
            written = i + 1;
        }
    });
    // Every read sees a prefix of what was written: whole blocks, never torn samples.
    int checks = 0;
    // If the writer is done before the first pass, the check count still forces one read of the
    // complete file.
    while (written < 50 || checks < 3) {
        // Taken before the read; a count taken afterwards could include blocks appended since, and
        // the lower bound would fail wrongly.
        const int before = written;
        const auto got = AudioFileReader::growingWAVSamples(path, 16000, 0, 60);
        ASSERT_TRUE(got);
        ASSERT_GE(got->size(), static_cast<std::size_t>(before) * 1600);
        // Every block is the same, so the position modulo 1600 tells which value belongs there.
        for (std::size_t i = 0; i < got->size(); ++i) ASSERT_EQ((*got)[i], block[i % 1600]) << i;
        ++checks;
        if (written == 50) break;
    }
    writer.join();
    // Reads past the end stop at the current end; a start beyond it gives nothing.
    const auto tail = AudioFileReader::growingWAVSamples(path, 16000, 4.9, 1.0);
    ASSERT_TRUE(tail);
    // The track is 50 × 1600 = 80000 samples long and 4.9 s is position 78400, which leaves 1600
    // of the 16000 requested.
    EXPECT_EQ(tail->size(), 1600u);
    // A start past the end is an empty vector inside a filled optional, not the empty optional
    // that stands for an unreadable track.
    EXPECT_TRUE(AudioFileReader::growingWAVSamples(path, 16000, 6.0, 1.0)->empty());
    w.close();
}

TEST(AudioFileReader, GrowingReaderRoundsAndRejectsOtherFormats) {
    ScratchFolder dir("growfmt");
    std::vector<std::int16_t> ramp(100);
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<std::int16_t>(i);
    // The data size says 0 and a chunk of odd length comes before the samples, so the reader must
    // find the data by walking the chunks and take its length from the file.
    writeFile(dir / "ok.wav", wav({.chunksBeforeData = {chunk("LIST", {1, 2, 3})}, .dataSizeField = 0}, pcm16(ramp)));
    // 16000 × 0.00003125 = 0.5 rounds to 1; 16000 × 0.00015625 = 2.5 rounds to 3.
    const auto got = AudioFileReader::growingWAVSamples(dir / "ok.wav", 16000, 0.00003125, 0.00015625);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, (std::vector<float>{1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f}));

    struct Case {
        const char* name;
        WavSpec spec;
    };
    // The samples stay the same 16-bit ramp in each case; the header alone must lead to the
    // refusal, as this reader does not convert.
    for (const Case& c : {Case{"48k", {.rate = 48000}}, Case{"stereo", {.channels = 2}}, Case{"24bit", {.bits = 24}},
                          Case{"float", {.tag = 3, .bits = 32}}}) {
        SCOPED_TRACE(c.name);
        writeFile(dir / c.name, wav(c.spec, pcm16(ramp)));
        EXPECT_FALSE(AudioFileReader::growingWAVSamples(dir / c.name, 16000, 0, 1));
    }
    EXPECT_FALSE(AudioFileReader::growingWAVSamples(dir / "missing.wav", 16000, 0, 1));
}

TEST(AudioFileReader, DataOffsetWalksChunksWithinTheGivenBytes) {
    const auto plain = wav({}, pcm16({1}));
    EXPECT_EQ(AudioFileReader::pcm16DataOffset(plain, 16000), 44);
    EXPECT_FALSE(AudioFileReader::pcm16DataOffset(plain, 22050));
    EXPECT_EQ(AudioFileReader::pcm16DataOffset(plain, 16000.9), 44);  // rate truncated
    const auto odd = wav({.chunksBeforeData = {chunk("odd ", {1, 2, 3})}}, pcm16({1}));
    // The extra chunk takes 8 bytes of header, 3 of content and 1 of padding to an even length, 12
    // in all.
    EXPECT_EQ(AudioFileReader::pcm16DataOffset(odd, 16000), 44 + 12);
    const auto far = wav({.chunksBeforeData = {chunk("JUNK", std::vector<unsigned char>(5000))}}, pcm16({1}));
    // The 5000-byte chunk pushes the data header past the first 4096 bytes, so the offset cannot
    // be known from them.
    EXPECT_FALSE(AudioFileReader::pcm16DataOffset(std::span(far).first(4096), 16000));
    // Eleven bytes are one short of the 12-byte RIFF/WAVE header.
    EXPECT_FALSE(AudioFileReader::pcm16DataOffset(std::span(plain).first(11), 16000));
    auto notRiff = plain;
    notRiff[0] = 'X';
    EXPECT_FALSE(AudioFileReader::pcm16DataOffset(notRiff, 16000));
    // A later "fmt " decides anew.
    std::vector<unsigned char> fmt48;
    // The body of a PCM format chunk: tag, channels, rate, bytes per second (48000 × 2), bytes per
    // frame and bits per sample.
    put16(fmt48, 1);
    put16(fmt48, 1);
    put32(fmt48, 48000);
    put32(fmt48, 96000);
    put16(fmt48, 2);
    put16(fmt48, 16);
    const auto refmt = wav({.chunksBeforeData = {chunk("fmt ", fmt48)}}, pcm16({1}));
    EXPECT_FALSE(AudioFileReader::pcm16DataOffset(refmt, 16000));
    EXPECT_TRUE(AudioFileReader::pcm16DataOffset(refmt, 48000));
}

// A track cut by a kill: its header was last refreshed up to a second before the end of the file.
TEST(AudioFileReader, TrackDurationCountsWhatTheFileHolds) {
    ScratchFolder dir("duration");
    const std::vector<std::int16_t> twoSeconds(32000, 7);
    // The header names 32000 bytes, one second, but the file holds two; the measure must give 2.0.
    writeFile(dir / "cut.wav", wav({.dataSizeField = 16000 * 2}, pcm16(twoSeconds)));
    writeFile(dir / "odd.wav", wav({}, [&] {
                  auto bytes = pcm16(std::vector<std::int16_t>(8000, 1));
                  // The lone byte is not counted: 8000 whole samples give exactly 0.5 s.
                  bytes.push_back(9);  // half a sample
                  return bytes;
              }()));
    writeTone(dir / "stereo48k.wav", 440, 1.5, 48000, 2);
    writeFile(dir / "text.wav", std::vector<unsigned char>(100, 'x'));

    EXPECT_EQ(AudioFileReader::trackDuration(dir / "cut.wav"), 2.0);
    EXPECT_EQ(AudioFileReader::trackDuration(dir / "odd.wav"), 0.5);
    EXPECT_EQ(AudioFileReader::trackDuration(dir / "stereo48k.wav"), 1.5);
    EXPECT_EQ(AudioFileReader::trackDuration(dir / "text.wav"), std::nullopt);
    EXPECT_EQ(AudioFileReader::trackDuration(dir / "missing.wav"), std::nullopt);

    // The launch scan with this measure offers all of the cut call.
    const auto folder = dir / "Recordings" / "m1";
    {
        // The scope closes the database before the scan looks at the folder.
        LorvanCore::MeetingDatabase db(folder, "m1");
        db.createMeeting("Cut call", std::chrono::system_clock::now(), "Me");
    }
    std::filesystem::copy_file(dir / "cut.wav", folder / "remote.wav");
    const auto found = LorvanCore::MeetingRecovery::scan(dir / "Recordings", AudioFileReader::trackDuration);
    ASSERT_EQ(found.size(), 1u);
    // By its header the call would offer only 1000 ms.
    EXPECT_EQ(found[0].availableMs, 2000);
}

TEST(AudioFileReader, SectionsTruncateClampAndConvert) {
    ScratchFolder dir("sections");
    const auto samples = gridSamples(16000, 5);
    {
        AudioFileWriter w(dir / "t.wav", 16000);
        w.append(samples);
    }
    const auto path = dir / "t.wav";
    EXPECT_EQ(AudioFileReader::samples(path, 16000, 0.5, 0.25),
              std::vector<float>(samples.begin() + 8000, samples.begin() + 12000));
    // A negative start is moved to 0 without shortening the request: 0.001 s is still 16 samples.
    EXPECT_EQ(AudioFileReader::samples(path, 16000, -3, 0.001),
              std::vector<float>(samples.begin(), samples.begin() + 16));
    EXPECT_TRUE(AudioFileReader::samples(path, 16000, 2.0, std::nullopt).empty());
    // A length of zero means no audio, whereas an absent length means up to the end.
    EXPECT_TRUE(AudioFileReader::samples(path, 16000, 0.0, 0.0).empty());
    EXPECT_EQ(AudioFileReader::samples(path, 16000, 0.9, 5.0).size(), 1600u);
    try {
        AudioFileReader::samples(path, 0, 0, std::nullopt);
        FAIL();
    } catch (const AudioFileError& e) {
        EXPECT_EQ(e.kind(), AudioFileError::Kind::converterUnavailable);
    }
    EXPECT_THROW(AudioFileReader::samples(dir / "none.wav", 16000, 0, std::nullopt), platform::PlatformError);

    // A 44.1 kHz stereo file comes back at 16 kHz mono with its pitch and length.
    const auto flac =
        std::filesystem::path(MIRAVO_BINARY_DIR) / "platform/audio/tests/fixtures/tone-1k-44100-stereo.flac";
    const auto converted = AudioFileReader::samples(flac, 16000, 0.5, 1.0);
    EXPECT_NEAR(static_cast<double>(converted.size()), 16000, 2);
    EXPECT_NEAR(platform::testing::toneFrequency(converted, 16000, 100), 1000.0, 1.0);
}

TEST(AudioLevel, MeterMapsDecibelsLinearly) {
    EXPECT_EQ(AudioLevel::meter({}), 0.0f);
    EXPECT_EQ(AudioLevel::meter(std::vector<float>(100, 0.0f)), 0.0f);
    // A constant block has its own value as RMS, so 10^(dB/20) sets the level directly. At -56
    // dBFS the block is not silent, yet the meter already shows 0.
    EXPECT_EQ(AudioLevel::meter(std::vector<float>(100, std::pow(10.0f, -56.0f / 20))), 0.0f);
    std::vector<float> square(100);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = i % 2 ? 1.0f : -1.0f;
    EXPECT_EQ(AudioLevel::meter(square), 1.0f);
    // −30.5 dBFS RMS sits halfway.
    EXPECT_NEAR(AudioLevel::meter(std::vector<float>(100, std::pow(10.0f, -30.5f / 20))), 0.5f, 1e-5f);
}

TEST(AudioCompressor, SpeechAACKeepsRateChannelsAndToneAndReplacesTheDestination) {
    ScratchFolder dir("aac");
    const auto wavPath = dir / "remote.wav";
    {
        AudioFileWriter w(wavPath, 16000);
        w.append(platform::testing::sineTone(1000, 16000, 32000, 0.3f));
    }
    const auto aac = dir / "remote.m4a";
    { std::ofstream(aac) << "stale contents"; }
    AudioCompressor::speechAAC(wavPath, aac);
    auto decoded = platform::AudioFileInput::open(aac);
    EXPECT_EQ(decoded->sampleRate(), 16000);
    EXPECT_EQ(decoded->channels(), 1);
    const auto back = AudioFileReader::samples(aac, 16000, 0, std::nullopt);
    // 2048 samples are two AAC frames of 1024.
    EXPECT_NEAR(static_cast<double>(back.size()), 32000, 2048);  // encoder priming and padding
    EXPECT_NEAR(platform::testing::toneFrequency(back, 16000, 4000), 1000.0, 2.0);
    // 16 kbit/s for 2 s is about 4 kB; a PCM copy would be 64 kB.
    EXPECT_LT(std::filesystem::file_size(aac), 12000u);

    EXPECT_THROW(AudioCompressor::speechAAC(dir / "missing.wav", dir / "x.m4a"), platform::PlatformError);
}

TEST(AudioCompressor, AStopEndsTheCompressionOfALongSpeechTrackAndLeavesNoFile) {
    // Without the voices the test fails rather than being skipped.
    ASSERT_TRUE(LorvanAudio::testing::diarizerVoicesAvailable()) << "needs espeak-ng (scripts/bootstrap)";
    ScratchFolder dir("aac-stop");
    const auto wavPath = dir / "local.wav";
    // Twenty minutes of a meeting's speech: seconds of encoding, so the stop lands well inside it.
    const auto speech = LorvanAudio::testing::voiceMeeting(4, 20 * 60).samples;
    {
        AudioFileWriter w(wavPath, 16000);
        w.append(speech);
    }
    const auto aac = dir / "local.m4a";

    // Asked to stop before it starts: nothing is written, and what was there goes as it would anyway.
    { std::ofstream(aac) << "stale contents"; }
    std::stop_source early;
    early.request_stop();
    EXPECT_THROW(AudioCompressor::speechAAC(wavPath, aac, early.get_token()), platform::CancellationError);
    // The next part also needs the file gone, because its stopper takes the file's existence as
    // the sign that encoding has begun.
    EXPECT_FALSE(std::filesystem::exists(aac));

    // Stopped once the copy is being written: it ends without writing the rest, and removes what it wrote.
    std::stop_source stop;
    // speechAAC blocks the test's own thread, so the stop has to come from another one. It polls
    // for the output file, then waits 50 ms more so that the stop falls during the encoding and
    // not at its start.
    std::jthread stopper([&](std::stop_token quit) {
        while (!quit.stop_requested() && !std::filesystem::exists(aac))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    EXPECT_THROW(AudioCompressor::speechAAC(wavPath, aac, stop.get_token()), platform::CancellationError);
    stopper.join();
    EXPECT_FALSE(std::filesystem::exists(aac));
    // Counting the folder's entries also catches a leftover under another name, which the check on
    // the destination would miss.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // the WAV alone
}
