/*
 * Writes float samples to a WAV file as 16-bit PCM, keeping the header usable along the way. The
 * frame count alone fixes where the next block goes and what the size fields say, and it moves
 * only after a complete write. Failures pass through one place that records them, and closing
 * writes the final sizes before syncing.
 */
#include "audio/Files/AudioFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "LorvanCore/Services/Log.h"
#include "audio/Files/AudioFileError.h"
#include "platform/audio/LittleEndian.h"
#include "platform/audio/WavFormat.h"

namespace LorvanAudio {

namespace {

// Continues after partial and interrupted writes; on false, errno holds the reason, which the
// callers turn into an error.
bool writeAllAt(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t w = ::pwrite(fd, p, size, offset);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            // A write of zero bytes sets no errno, so one is supplied for the error built from it.
            errno = ENOSPC;
            return false;
        }
        p += w;
        size -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

}  // namespace

AudioFileWriter::AudioFileWriter(std::filesystem::path url, double sampleRate)
    : url_(std::move(url)), sampleRate_(sampleRate) {
    // The upper limit is the largest value of the header's 32-bit rate field; the negation also
    // refuses NaN.
    if (!(std::isfinite(sampleRate) && sampleRate >= 1 && sampleRate <= 4294967295.0))
        throw AudioFileError::formatUnavailable();
    fd_ = ::open(url_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) throw platform::PlatformError::fromErrno(errno, "create " + url_.string(), true);
    // A track stores its rate whole, its byte rate twice that.
    const auto header = platform::wav::header(std::trunc(sampleRate_), 0);
    if (!writeAllAt(fd_, header.data(), header.size(), 0)) {
        // Saved first because close may overwrite errno. The descriptor must be closed here, as no
        // destructor runs when a constructor throws.
        const int err = errno;
        ::close(fd_);
        fd_ = -1;
        throw platform::PlatformError::fromErrno(err, "write " + url_.string(), true);
    }
}

AudioFileWriter::~AudioFileWriter() {
    close();
}

void AudioFileWriter::append(std::span<const float> samples) {
    if (samples.empty()) return;
    std::lock_guard guard(lock_);
    if (closed_ || fd_ < 0) return;
    scratch_.resize(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) scratch_[i] = platform::wav::pcm16Rounded(samples[i]);
    // Each block goes to the position its frames belong at, so a failed write leaves no torn
    // sample behind for the next block to misalign.
    const off_t offset = static_cast<off_t>(platform::wav::headerSize + frameCount_ * 2);
    // Returning before the count moves makes the next block overwrite whatever part of this one
    // arrived.
    if (!writeAllAt(fd_, scratch_.data(), scratch_.size() * 2, offset)) return failed();
    framesSinceFailure_ += static_cast<std::int64_t>(samples.size());
    if (framesSinceFailure_ >= static_cast<std::int64_t>(sampleRate_)) failing_.reset();
    frameCount_ += static_cast<std::int64_t>(samples.size());
    // At 16 kHz with blocks of 160 samples, every 100th append refreshes the header.
    if (frameCount_ - framesAtLastHeader_ >= static_cast<std::int64_t>(sampleRate_)) writeSizes();
}

void AudioFileWriter::writeSizes() {
    unsigned char riff[4], data[4];
    const auto sizes = platform::wav::sizeFields(frameCount_ * 2);
    platform::le::write32(riff, sizes.riff);
    platform::le::write32(data, sizes.data);
    // Bytes 4 and 40 hold the RIFF and data sizes. If either write fails, the mark below stays put
    // and the next successful append tries again.
    if (!writeAllAt(fd_, riff, 4, 4) || !writeAllAt(fd_, data, 4, 40)) return failed();
    framesAtLastHeader_ = frameCount_;
}

// Logged once per stretch of failing writes: a full disk refuses every block, a hundred a second.
void AudioFileWriter::failed() {
    // Reads errno before logging can change it.
    auto error = platform::PlatformError::fromErrno(errno, "write " + url_.string(), true);
    if (!failing_) LorvanCore::Log::audio().error(std::string("Could not write audio: ") + error.what());
    // Copied before the move below; this one is kept even after writes recover.
    failure_ = error;
    failing_ = std::move(error);
    framesSinceFailure_ = 0;
}

void AudioFileWriter::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    // Makes a second close harmless, which the destructor relies on after an explicit one.
    if (fd_ < 0) return;
    writeSizes();
    // The track is the meeting's record: make it durable before it counts as finished.
    ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
}

double AudioFileWriter::duration() const {
    std::lock_guard guard(lock_);
    return static_cast<double>(frameCount_) / sampleRate_;
}

std::optional<platform::PlatformError> AudioFileWriter::writeError() const {
    std::lock_guard guard(lock_);
    return failure_;
}

std::optional<platform::PlatformError> AudioFileWriter::failingWrite() const {
    std::lock_guard guard(lock_);
    return failing_;
}

}  // namespace LorvanAudio
