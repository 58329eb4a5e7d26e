/*
 * Reads audio as mono floats by two routes and measures tracks and levels. The general route
 * decodes through the platform in blocks, resampling where the rates differ. The direct route
 * finds the PCM data in a WAV header and reads by byte position up to the file's present length,
 * so it works on a track still being written. Duration tries the direct route first and falls back
 * to the platform; both direct uses depend on the same header check.
 */
#include "audio/Files/AudioFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "audio/Files/AudioFileError.h"
#include "LorvanCore/Services/Log.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/audio/FfmpegMessages.h"
#include "platform/audio/LittleEndian.h"
#include "platform/audio/Resampler.h"

namespace LorvanAudio {

namespace {

// Bounds the memory of one read: at 48 kHz a block is about a third of a second.
constexpr std::int64_t kReadBlockFrames = 16384;

using platform::le::read16;
using platform::le::read32;

// Closes on every path; an error while closing is of no interest to a reader.
struct ReadOnlyFile {
    // Negative when the open failed; callers check it before reading.
    int fd;
    explicit ReadOnlyFile(const std::filesystem::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd >= 0) ::close(fd);
    }
    // Reads up to n bytes at an offset; nothing on a read error.
    std::optional<std::size_t> readAt(unsigned char* out, std::size_t n, off_t offset) const {
        std::size_t done = 0;
        while (done < n) {
            const ssize_t r = ::pread(fd, out + done, n - done, offset + static_cast<off_t>(done));
            if (r < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            // End of file is not an error: the count returned is then simply smaller than n.
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }
};

// FFmpeg's complaints about a file belong in the audio log, not on the terminal.
[[maybe_unused]] const bool ffmpegMessagesLogged = [] {
    // The constant exists for its initialiser, which installs the sink during static
    // initialisation.
    platform::ffmpeg::setMessageSink(
        [](std::string_view message) { LorvanCore::Log::audio().error("FFmpeg: " + std::string(message)); });
    return true;
}();

}  // namespace

std::vector<float> AudioFileReader::samples(const std::filesystem::path& url, double sampleRate, double start,
                                            std::optional<double> duration) {
    std::vector<float> out;
    appendSamples(url, sampleRate, start, duration, out);
    return out;
}

void AudioFileReader::appendSamples(const std::filesystem::path& url, double sampleRate, double start,
                                    std::optional<double> duration, std::vector<float>& out) {
    auto file = platform::AudioFileInput::open(url);
    // Written as a negated condition so that NaN is refused along with infinity, zero and negative
    // rates.
    if (!(std::isfinite(sampleRate) && sampleRate > 0)) throw AudioFileError::converterUnavailable();
    const double r = file->sampleRate();
    // The container's length is a hint: a stream recorded live (a browser's WebM) may give none, or
    // a wrong one. Reading goes on to the asked duration or to the end of the audio, whichever is first.
    const std::int64_t first = std::max<std::int64_t>(0, static_cast<std::int64_t>(start * r));
    file->seek(first);
    // Without a duration the count is practically unlimited, and the end of the audio stops the
    // loop.
    std::int64_t count = std::numeric_limits<std::int64_t>::max();
    if (duration) count = std::max<std::int64_t>(0, static_cast<std::int64_t>(*duration * r));
    // A duration shorter than one frame also ends here: 0.00001 s at 44100 Hz truncates to 0
    // frames, and `out` stays as it was.
    if (count < 1) return;
    // Room for what the hint believably promises; the rest grows as it is read. An hour-long track is so
    // read into a buffer of its own size, not one grown by doubling past it.
    const std::int64_t expected = std::min(count, std::max<std::int64_t>(0, file->believableLength() - first));

    // Stays null when the rates are equal, so no conversion of rate takes place.
    std::unique_ptr<platform::Resampler> resampler;
    if (r != sampleRate) {
        try {
            resampler = std::make_unique<platform::Resampler>(r, sampleRate);
        } catch (const std::exception&) {
            throw AudioFileError::converterUnavailable();
        }
    }
    try {
        // Ten seconds going from 48 to 16 kHz expect 480000 frames and so reserve room for about
        // 160000 samples, plus 4096 spare, on top of what `out` already holds.
        out.reserve(out.size() + static_cast<std::size_t>(sampleRate / r * static_cast<double>(expected)) + 4096);
    } catch (const std::bad_alloc&) {
        throw AudioFileError::unreadable(url.string());
    }
    std::vector<float> mono;
    std::int64_t remaining = count;
    while (remaining > 0) {
        const auto block = file->read(std::min(remaining, kReadBlockFrames));
        if (block.frames == 0) break;
        remaining -= block.frames;
        platform::appendMonoConverted(block, resampler.get(), mono, out);
    }
    // Must follow the last block, whether the asked count or the end of the audio ended the loop.
    if (resampler) resampler->finish(out);
}

std::optional<std::vector<float>> AudioFileReader::growingWAVSamples(const std::filesystem::path& url,
                                                                     double sampleRate, double start, double duration) {
    const ReadOnlyFile file(url);
    if (file.fd < 0) return std::nullopt;
    unsigned char head[4096];
    // The data chunk's header has to lie within these leading bytes, or the file is treated as no
    // such track.
    const auto headCount = file.readAt(head, sizeof head, 0);
    if (!headCount) return std::nullopt;
    const auto offset = pcm16DataOffset({head, *headCount}, sampleRate);
    if (!offset) return std::nullopt;
    // The length is taken once; samples appended after this point are left for a later call.
    const off_t end = ::lseek(file.fd, 0, SEEK_END);
    if (end < 0) return std::nullopt;

    const auto startSample = static_cast<std::int64_t>(std::round(sampleRate * start));
    const auto sampleCount = static_cast<std::int64_t>(std::round(sampleRate * duration));
    // At 16 kHz a start of 0.5 s is sample 8000, so with data at byte 44 reading begins at byte
    // 16044. A negative start becomes 0 without shortening the count.
    const std::int64_t firstByte = *offset + 2 * std::max<std::int64_t>(0, startSample);
    // A start beyond the present end gives an empty result, not nullopt: the track is valid but
    // holds nothing there yet.
    if (firstByte >= end) return std::vector<float>{};
    const std::int64_t byteCount = std::min<std::int64_t>(2 * std::max<std::int64_t>(0, sampleCount), end - firstByte);
    if (byteCount < 2) return std::vector<float>{};

    // Clearing the lowest bit drops half a sample caught in mid-write: 2001 bytes become 2000.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(byteCount & ~std::int64_t{1}));
    const auto got = file.readAt(bytes.data(), bytes.size(), static_cast<off_t>(firstByte));
    if (!got) return std::nullopt;
    // Sized by what was really read, which may be less than asked.
    std::vector<float> out(*got / 2);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(static_cast<std::int16_t>(read16(&bytes[2 * i]))) / 32768.0f;
    return out;
}

std::optional<double> AudioFileReader::trackDuration(const std::filesystem::path& url) {
    constexpr double trackRate = 16000;
    {
        // The block's scope closes this descriptor before the platform opens the file.
        const ReadOnlyFile file(url);
        if (file.fd < 0) return std::nullopt;
        unsigned char head[4096];
        const auto headCount = file.readAt(head, sizeof head, 0);
        const auto offset = headCount ? pcm16DataOffset({head, *headCount}, trackRate) : std::nullopt;
        const off_t end = offset ? ::lseek(file.fd, 0, SEEK_END) : -1;
        // Integer division ignores an odd last byte: 32045 bytes with data at 44 leave 32001,
        // which is 16000 samples or 1 second.
        if (offset && end >= 0) return static_cast<double>(std::max<std::int64_t>(0, end - *offset) / 2) / trackRate;
    }
    try {
        const auto file = platform::AudioFileInput::open(url);
        return static_cast<double>(std::max<std::int64_t>(0, file->length())) / file->sampleRate();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Walks the RIFF chunks from byte 12 until it meets the data chunk. The format chunk must come
// first and match, since the flag it sets is tested on arrival there.
std::optional<std::int64_t> AudioFileReader::pcm16DataOffset(std::span<const unsigned char> data, double sampleRate) {
    if (data.size() < 12) return std::nullopt;
    if (std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "WAVE", 4) != 0) return std::nullopt;
    if (data.size() < 20) return std::nullopt;
    // Drops any fraction, as the header stores a whole rate.
    const auto wantedRate = static_cast<std::int64_t>(sampleRate);
    bool formatMatches = false;
    std::size_t chunk = 12;
    while (chunk + 8 <= data.size()) {
        const unsigned char* id = data.data() + chunk;
        const std::uint32_t size = read32(id + 4);
        const std::size_t body = chunk + 8;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (body + 16 > data.size()) return std::nullopt;
            const unsigned char* f = data.data() + body;
            const std::uint16_t tag = read16(f);
            // Tag 1 is plain PCM and 0xFFFE the extensible form; the other fields are the channel
            // count, sample rate and bits per sample.
            formatMatches = (tag == 1 || tag == 0xFFFE) && read16(f + 2) == 1 &&
                            static_cast<std::int64_t>(read32(f + 4)) == wantedRate && read16(f + 14) == 16;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!formatMatches) return std::nullopt;
            return static_cast<std::int64_t>(body);
        }
        // RIFF pads odd chunks to an even length: a chunk at 12 with size 5 has its body at 20 and
        // its successor at 26. A size reaching past the given bytes ends the loop.
        chunk = body + size + (size & 1u);
    }
    return std::nullopt;
}

float AudioLevel::meter(std::span<const float> samples) {
    if (samples.empty()) return 0.0f;
    float sum = 0.0f;
    for (const float s : samples) sum += s * s;
    const float m = sum / static_cast<float>(samples.size());
    // Keeps silence away from the logarithm; a NaN mean also gives 0.
    if (!(m > 0.0f)) return 0.0f;
    // An RMS of 0.1 is -20 dB, giving (55 - 20) / 49, about 0.71.
    const float level = (20.0f * std::log10(std::sqrt(m)) + 55.0f) / 49.0f;
    return std::clamp(level, 0.0f, 1.0f);
}

}  // namespace LorvanAudio
