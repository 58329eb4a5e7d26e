#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/foundation/PlatformError.h"

namespace LorvanAudio {

// Writes one mono track as 16-bit PCM WAV while audio arrives. Appends come from real-time threads
// and the close from a controller; every field is guarded by one lock, so an append after close()
// writes nothing. The header's size fields are refreshed about once a second, so a track cut short
// by a crash is still a valid file up to its last refresh, and readers of a growing track rely on
// the file's length anyway.
class AudioFileWriter {
public:
    // Throws AudioFileError::formatUnavailable for a rate a WAV header cannot carry, or the
    // platform's error when the file cannot be created.
    AudioFileWriter(std::filesystem::path url, double sampleRate);
    ~AudioFileWriter();
    AudioFileWriter(const AudioFileWriter&) = delete;
    AudioFileWriter& operator=(const AudioFileWriter&) = delete;

    // Never throws: a failed write is kept in writeError(), logged, and not counted.
    void append(std::span<const float> samples);
    void close();

    double duration() const;
    // The newest write that failed, if any did.
    std::optional<platform::PlatformError> writeError() const;
    // The error of the newest failed write while writes fail (a full disk); none once a second of
    // audio went through after it. A nearly full disk takes the odd block into a file's last page.
    std::optional<platform::PlatformError> failingWrite() const;
    const std::filesystem::path& url() const { return url_; }
    double sampleRate() const { return sampleRate_; }

private:
    void writeSizes();  // under the lock
    void failed();      // under the lock, with errno of the failed write

    const std::filesystem::path url_;
    const double sampleRate_;
    mutable std::mutex lock_;
    int fd_ = -1;
    std::int64_t frameCount_ = 0;
    std::int64_t framesAtLastHeader_ = 0;
    bool closed_ = false;
    std::optional<platform::PlatformError> failure_;
    std::optional<platform::PlatformError> failing_;
    std::int64_t framesSinceFailure_ = 0;
    std::vector<std::int16_t> scratch_;
};

}  // namespace LorvanAudio
