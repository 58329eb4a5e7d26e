/*
 * Checks random access to audio samples held in memory or in a mapped scratch file, and the life
 * of those scratch files. A conversion writes raw float32 samples to the cache folder, which each
 * factory test redirects to its own scratch folder through the environment. The source returned
 * reads from that file until cleanup removes it. The remaining cases decide which leftover files a
 * sweep may delete, by owning process, age, lock and name.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "DuzudAdeve/Audio/AudioSampleSource.h"
#include "platform/audio/testing/WavBytes.h"
#include "platform/dsp/testing/Tones.h"
#include "platform/foundation/testing/ScratchFolder.h"
#include "platform/foundation/testing/TestPaths.h"

using namespace DuzudAdeve;

namespace {

// Sample i has the value i, so a copied value also tells where it was read from.
std::vector<float> ramp(int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i);
    return v;
}

// Points the package's cache folder at a scratch folder for the test's lifetime.
class CacheHome {
public:
    // The environment belongs to the whole process, so tests using this can't share a process at
    // the same time. Declare it after the ScratchFolder: it is then destroyed first and the
    // variable never points at a removed folder.
    explicit CacheHome(const std::filesystem::path& p) {
        if (const char* old = getenv("XDG_CACHE_HOME")) old_ = old;
        setenv("XDG_CACHE_HOME", p.c_str(), 1);
    }
    ~CacheHome() {
        // An unset variable and one set to an empty string are different states, and the optional
        // keeps them apart so that each is restored as it was.
        if (old_) setenv("XDG_CACHE_HOME", old_->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
    }

private:
    std::optional<std::string> old_;
};

// Counts direct entries of any kind, without descending. A folder that was never created counts as
// empty, since iterating over it would throw.
std::size_t filesIn(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder)) return 0;
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace

TEST(AudioSampleSource, CopyRulesAtTheEdges) {
    const ArrayAudioSampleSource source(ramp(100));
    struct Case {
        std::int64_t offset, count;
        std::vector<float> expected;  // destination of 10 slots preset to -1
    };
    auto filled = [](std::vector<float> head) {
        head.resize(10, -1.0f);
        return head;
    };
    // A negative offset is moved to 0 without shortening the count: -5 with 10 copies samples 0 to
    // 9, not 0 to 4. Past the end the copy is cut: 95 with 10 writes five values and leaves five
    // slots at -1. A count of zero or less writes nothing.
    const std::vector<Case> cases = {
        {-5, 10, filled({0, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
        {95, 10, filled({95, 96, 97, 98, 99})},
        {100, 10, filled({})},
        {3, 0, filled({})},
        {3, -2, filled({})},
        {10, 2, filled({10, 11})},
    };
    const std::vector<float> samples = ramp(100);
    const BorrowedAudioSampleSource borrowed(samples);
    for (const auto& c : cases) {
        // Folds both numbers into one label: offset 95 with count 10 shows as 95010.
        SCOPED_TRACE(c.offset * 1000 + c.count);
        for (const AudioSampleSource* each :
             {static_cast<const AudioSampleSource*>(&source), static_cast<const AudioSampleSource*>(&borrowed)}) {
            // A fresh destination for each source, so values left by the first can't hide a
            // missing write by the second.
            std::vector<float> dst(10, -1.0f);
            each->copySamples(dst.data(), c.offset, c.count);
            EXPECT_EQ(dst, c.expected);
        }
    }
    const ArrayAudioSampleSource empty({});
    std::vector<float> dst(3, -1.0f);
    // Asking an empty source for samples leaves the destination as it was; it is not filled with
    // zeros.
    empty.copySamples(dst.data(), 0, 3);
    EXPECT_EQ(dst, std::vector<float>(3, -1.0f));
}

TEST(AudioSourceFactory, StreamsAFileToAMappedMonoSourceAtTheTargetRate) {
    platform::testing::ScratchFolder dir("disk");
    CacheHome cache(dir.path());
    AudioSourceFactory factory;
    const auto flac = std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-44100-stereo.flac";
    auto made = factory.makeDiskBackedSource(flac, 16000);
    // A reference into made, which therefore has to stay alive for the rest of the test.
    const auto& source = made.source;
    EXPECT_GE(made.loadDuration, 0.0);
    EXPECT_NEAR(static_cast<double>(source.sampleCount()), 32000, 2);
    EXPECT_EQ(source.fileURL().parent_path(), AudioSourceFactory::temporaryFolder());
    EXPECT_EQ(source.fileURL().filename().string().rfind("duzudadeve-streaming-", 0), 0u);
    // Four bytes a sample and no header: the file is nothing but mono float32 values.
    EXPECT_EQ(std::filesystem::file_size(source.fileURL()), static_cast<std::uintmax_t>(source.sampleCount()) * 4);
    std::vector<float> window(8000);
    source.copySamples(window.data(), 12000, 8000);
    // Also proves that the rate was converted: the 44.1 kHz samples read as 16 kHz would put the
    // tone near 363 Hz, as 1000 * 16000 / 44100.
    EXPECT_NEAR(platform::testing::toneFrequency(window, 16000), 1000.0, 1.0);

    // Two sources from one file use two files; cleaning one leaves the other readable.
    auto second = factory.makeDiskBackedSource(flac, 16000);
    EXPECT_NE(second.source.fileURL(), source.fileURL());
    source.cleanup();
    source.cleanup();  // already gone: ignored
    EXPECT_FALSE(std::filesystem::exists(source.fileURL()));
    std::vector<float> again(8000);
    second.source.copySamples(again.data(), 12000, 8000);
    EXPECT_EQ(again, window);
    // Removing a file on a POSIX system only takes away its name; the pages stay readable while
    // they are mapped.
    source.copySamples(again.data(), 12000, 8000);  // the mapping outlives the file
    EXPECT_EQ(again, window);
    second.source.cleanup();
}

// Scratch files a crashed process left behind are removed by the next process that converts.
TEST(AudioSourceFactory, ScratchFilesOfGoneProcessesAreSweptAtTheFirstConversion) {
    platform::testing::ScratchFolder dir("sweep");
    CacheHome cache(dir.path());
    const auto folder = AudioSourceFactory::temporaryFolder();
    std::filesystem::create_directories(folder);
    const auto gone = folder / "duzudadeve-streaming-999999999-0A1B.raw";  // beyond any pid: no such process
    // Carries this process's own id, so the sweep has to see its owner as running and leave it.
    const auto live = folder / ("duzudadeve-streaming-" + std::to_string(getpid()) + "-0A1B.raw");
    // No decimal process id after the prefix, so the owner can't be looked up and age has to
    // decide: this one is made 48 hours old, the next stays new.
    const auto oldFormat = folder / "duzudadeve-streaming-0A1B-2C3D.raw";
    const auto recentOldFormat = folder / "duzudadeve-streaming-4E5F-6A7B.raw";
    const auto other = folder / "unrelated.raw";
    for (const auto& p : {gone, live, oldFormat, recentOldFormat, other}) wavtest::writeFile(p, {1, 2, 3, 4});
    // Has to follow the writes above, which set the modification time to now.
    std::filesystem::last_write_time(oldFormat, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));

    AudioSourceFactory factory;
    auto made =
        factory.makeDiskBackedSource(std::filesystem::path(AUDIO_FIXTURES) / "tone-1k-44100-stereo.flac", 16000);
    // This file was written a moment ago, so it goes because its process doesn't exist and not
    // because of its age.
    EXPECT_FALSE(std::filesystem::exists(gone));
    EXPECT_FALSE(std::filesystem::exists(oldFormat));
    EXPECT_TRUE(std::filesystem::exists(live));
    EXPECT_TRUE(std::filesystem::exists(recentOldFormat));
    EXPECT_TRUE(std::filesystem::exists(other));
    made.source.cleanup();
}

TEST(AudioSourceFactory, EmptyFilesAndFailuresLeaveNoTemporaryFiles) {
    platform::testing::ScratchFolder dir("diskfail");
    CacheHome cache(dir.path());
    AudioSourceFactory factory;
    wavtest::writeFile(dir / "empty.wav", wavtest::wav({}, {}));
    auto empty = factory.makeDiskBackedSource(dir / "empty.wav", 16000);
    // mmap refuses a length of zero, so a source without samples is a case of its own. Its file
    // still exists and still needs cleanup.
    EXPECT_EQ(empty.source.sampleCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(empty.source.fileURL()));
    empty.source.cleanup();

    try {
        factory.makeDiskBackedSource(dir / "missing.wav", 16000);
        FAIL();
    } catch (const AudioSourceError& e) {
        // rfind with position 0 tests for a prefix. Only the prefix is fixed here; what() puts
        // "Processing failed: " in front of the same message.
        EXPECT_EQ(e.message().rfind("Streaming audio source creation failed: ", 0), 0u);
        EXPECT_EQ(std::string(e.what()).rfind("Processing failed: Streaming audio source creation failed: ", 0), 0u);
    }
    wavtest::writeFile(dir / "ok.wav", wavtest::wav({}, wavtest::pcm16({1, 2, 3})));
    try {
        // The file itself is readable, so the failure comes from the target rate of 0. The message
        // names the format of the input, not the rate that was asked for.
        factory.makeDiskBackedSource(dir / "ok.wav", 0);
        FAIL();
    } catch (const AudioSourceError& e) {
        EXPECT_EQ(e.message(),
                  "Unsupported audio format <1 ch, 16000.0 Hz, Float32, deinterleaved>; failed to create converter");
    }
    // Neither failure may leave a partial file, and the empty source was cleaned above, so the
    // folder is empty or was never made.
    EXPECT_EQ(filesIn(AudioSourceFactory::temporaryFolder()), 0u);
}

// What a killed process left in the folder goes; a file a conversion is still writing, a fresh one
// and other files stay.
TEST(AudioSourceFactory, SweepsAbandonedTemporaryFiles) {
    platform::testing::ScratchFolder folder("sweep");
    namespace fs = std::filesystem;
    // The stream is a temporary that closes at the end of its statement, so a late flush can't
    // overwrite the back-dated time set next.
    const auto make = [&](const std::string& name, bool old) {
        std::ofstream(folder / name) << "samples";
        if (old) fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(2));
        return folder / name;
    };
    make("duzudadeve-streaming-abandoned.raw", true);
    const fs::path writing = make("duzudadeve-streaming-writing.raw", true);
    make("duzudadeve-streaming-fresh.raw", false);
    make("notes.raw", true);
    // Opened without truncating and never written to, so the file keeps its two-hour age and the
    // lock alone protects it.
    const int held = ::open(writing.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file, not to the process, so a sweep in this same process that
    // opens the file again still meets the lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_EQ(AudioSourceFactory::sweepAbandoned(folder.path()), 1);
    EXPECT_FALSE(fs::exists(folder / "duzudadeve-streaming-abandoned.raw"));
    EXPECT_TRUE(fs::exists(writing));
    EXPECT_TRUE(fs::exists(folder / "duzudadeve-streaming-fresh.raw"));
    EXPECT_TRUE(fs::exists(folder / "notes.raw"));
    ::close(held);
    // Closing the descriptor dropped the lock, so the file that survived the first sweep is now
    // removed. A folder that doesn't exist counts as nothing to sweep.
    EXPECT_EQ(AudioSourceFactory::sweepAbandoned(folder.path()), 1);
    EXPECT_EQ(AudioSourceFactory::sweepAbandoned(folder / "missing"), 0);
}
