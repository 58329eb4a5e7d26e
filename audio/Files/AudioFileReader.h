#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace LorvanAudio {

// Reads sections of audio files as mono 32-bit float at a requested rate.
struct AudioFileReader {
    AudioFileReader() = delete;

    // `duration` seconds (none: to the end) from `start` seconds, converted from the file's own rate
    // and channels. Start and count are taken in the file's frames, truncated toward zero.
    // Throws the platform's error when the file cannot be opened or read, and
    // AudioFileError::converterUnavailable for a rate no conversion can reach.
    static std::vector<float> samples(const std::filesystem::path& url, double sampleRate, double start,
                                      std::optional<double> duration);
    // The same, appended to `out`: a caller that puts more around a long section reserves room for it
    // once, instead of copying the section into a larger buffer.
    static void appendSamples(const std::filesystem::path& url, double sampleRate, double start,
                              std::optional<double> duration, std::vector<float>& out);

    // The same section straight from the 16-bit data of a mono WAV track at exactly `sampleRate`
    // that may still be growing: size fields are ignored, the file's current length is the end.
    // Start and count are rounded (halves away from zero). Nothing when the file is no such track.
    static std::optional<std::vector<float>> growingWAVSamples(const std::filesystem::path& url, double sampleRate,
                                                               double start, double duration);

    // Seconds of audio in a meeting's track file, as the launch scan measures it. A 16 kHz mono
    // 16-bit WAV (our own tracks) counts by its length on disk: its header is refreshed about once a
    // second while recording, so after a crash it may claim less than the file holds. Any other audio
    // file counts its frames at its own rate. Nothing when the file cannot be opened as audio.
    static std::optional<double> trackDuration(const std::filesystem::path& url);

    // Byte offset of the first sample of a mono 16-bit PCM WAV at exactly that rate, found in the
    // given leading bytes of the file.
    static std::optional<std::int64_t> pcm16DataOffset(std::span<const unsigned char> data, double sampleRate);
};

// Meter level of a block: −55 dBFS RMS and below is 0, −6 dBFS and above is 1, linear in dB between.
struct AudioLevel {
    AudioLevel() = delete;
    static float meter(std::span<const float> samples);
};

}  // namespace LorvanAudio
