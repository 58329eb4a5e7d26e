/*
 * Reads WAV files straight from a file descriptor and hands out frames as planar floats.
 * openIfSupported() walks the chunks until it reaches the samples, filling in the format, the data
 * offset and the length in frames that read() and seek() then rely on. The reads use pread with
 * explicit offsets, so the only cursor is position_, counted in frames. A file of another kind
 * gives null, while a failing system call throws.
 */
#include "platform/audio/WavFileInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/audio/LittleEndian.h"
#include "platform/foundation/PlatformError.h"

namespace platform {

namespace {

using le::read16;
using le::read32;

// Reads exactly n bytes at an offset unless the file ends first; returns the count read.
std::int64_t preadFully(int fd, void* buffer, std::size_t n, std::int64_t offset, const std::string& path) {
    std::size_t done = 0;
    auto* out = static_cast<unsigned char*>(buffer);
    while (done < n) {
        // pread may return fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from what is done; only a return of 0 means the end of the file.
        const ssize_t r = ::pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            throw PlatformError::fromErrno(errno, "read " + path);
        }
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
    }
    return static_cast<std::int64_t>(done);
}

// Whether a chunk header (an id of letters, digits and spaces, and a size that fits) starts at `offset`.
bool chunkFollows(int fd, std::int64_t offset, std::int64_t fileSize, const std::filesystem::path& path) {
    // This also accepts a last chunk of odd size whose padding byte was left out: the offset is
    // then one past the end.
    if (offset >= fileSize) return true;  // the size ends exactly at the end: nothing more to take
    unsigned char header[8];
    if (offset + 8 > fileSize || preadFully(fd, header, 8, offset, path.string()) < 8) return false;
    for (int i = 0; i < 4; ++i)
        if (!std::isalnum(header[i]) && header[i] != ' ') return false;
    // The chunk has to fit as well: a header at offset 100 with size 20 needs a file of at least
    // 128 bytes. This makes it less likely that samples which happen to look like an id pass for a
    // chunk.
    return offset + 8 + std::int64_t(read32(header + 4)) <= fileSize;
}

}  // namespace

std::unique_ptr<WavFileInput> WavFileInput::openIfSupported(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PlatformError::fromErrno(errno, "open " + path.string());
    std::unique_ptr<WavFileInput> input(new WavFileInput(path));
    // From here the object owns the descriptor, so the early returns and throws below close it
    // through the destructor.
    input->fd_ = fd;

    struct stat st {};
    if (::fstat(fd, &st) != 0) throw PlatformError::fromErrno(errno, "stat " + path.string());
    const std::int64_t fileSize = st.st_size;

    unsigned char header[12];
    if (preadFully(fd, header, 12, 0, path.string()) < 12) return nullptr;
    if (std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0) return nullptr;

    bool haveFormat = false;
    std::int64_t offset = 12;
    while (offset + 8 <= fileSize) {
        unsigned char chunk[8];
        if (preadFully(fd, chunk, 8, offset, path.string()) < 8) return nullptr;
        const std::uint32_t size = read32(chunk + 4);
        const std::int64_t body = offset + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) return nullptr;
            unsigned char fmt[40] = {};
            // Reads at most the 40 bytes of the extensible layout; a longer chunk is still skipped
            // by its full size below.
            const auto got = preadFully(fd, fmt, std::min<std::uint32_t>(size, 40), body, path.string());
            if (got < 16) return nullptr;
            std::uint16_t tag = read16(fmt);
            // The extensible wrapper keeps the real coding at the start of the sub-format GUID, at
            // byte 24, so at least 26 bytes must have been read.
            if (tag == 0xFFFE) {
                if (got < 26) return nullptr;
                tag = read16(fmt + 24);  // first two bytes of the sub-format GUID
            }
            input->channels_ = read16(fmt + 2);
            input->sampleRate_ = read32(fmt + 4);
            input->blockAlign_ = read16(fmt + 12);
            input->bitsPerSample_ = read16(fmt + 14);
            const int bits = input->bitsPerSample_;
            if (tag == 1 && bits == 8) input->coding_ = Coding::unsignedInt;
            else if (tag == 1 && (bits == 16 || bits == 24 || bits == 32)) input->coding_ = Coding::signedInt;
            else if (tag == 3 && (bits == 32 || bits == 64)) input->coding_ = Coding::floatingPoint;
            else return nullptr;
            // read() finds a sample at channel times sample size within a frame, so frames must be
            // packed: 24-bit stereo has to have a block align of 6. The check also keeps
            // blockAlign_ above zero for the divisions below.
            if (input->channels_ < 1 || input->sampleRate_ <= 0 || input->blockAlign_ != input->channels_ * bits / 8)
                return nullptr;
            checkSampleRate(input->sampleRate_, path);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The length in frames cannot be worked out without the block align, so a data chunk
            // ahead of the format is refused.
            if (!haveFormat) return nullptr;
            input->dataOffset_ = body;
            // A size of 0 or one past the end belongs to a track still being written (or left by a
            // crash): the samples end where the file ends now. So does a size that ends before the
            // file when nothing that looks like a chunk follows: a writer killed between two updates of
            // its header leaves the last samples after the size it wrote.
            std::int64_t available = std::max<std::int64_t>(0, fileSize - body);
            // In a 10044-byte file with samples from byte 44 and a stated size of 8000, the check
            // looks at byte 8044. If audio goes on there instead of a chunk, available stays
            // 10000.
            if (size != 0 && size <= available && chunkFollows(fd, body + size + (size & 1), fileSize, path))
                available = size;
            // Rounds down, so an incomplete last frame is left out.
            input->length_ = available / input->blockAlign_;
            return input;
        }
        // Chunks start at even offsets: a body of odd size is followed by one padding byte that
        // its size does not count.
        offset = body + size + (size & 1);
    }
    return nullptr;
}

WavFileInput::~WavFileInput() {
    if (fd_ >= 0) ::close(fd_);
}

void WavFileInput::seek(std::int64_t frame) {
    // Seeking past either end is not an error; at length_ the next read gives an empty block.
    position_ = std::clamp<std::int64_t>(frame, 0, length_);
}

PcmBlock WavFileInput::read(std::int64_t maxFrames) {
    const std::int64_t frames = std::max<std::int64_t>(0, std::min(maxFrames, length_ - position_));
    PcmBlock block = PcmBlock::make(processingFormat(), frames);
    if (frames == 0) return block;
    scratch_.resize(static_cast<std::size_t>(frames) * blockAlign_);
    const auto got =
        preadFully(fd_, scratch_.data(), scratch_.size(), dataOffset_ + position_ * blockAlign_, path().string());
    // Only complete frames count when the file ends early.
    const std::int64_t whole = got / blockAlign_;
    if (whole < frames) block = PcmBlock::make(processingFormat(), whole);  // the file shrank meanwhile
    float* out = block.data<float>();
    const int bytes = bitsPerSample_ / 8;
    const auto n = static_cast<std::size_t>(whole);
    for (int c = 0; c < channels_; ++c) {
        // The output is planar: channel c fills n floats from c * n, while the source is
        // interleaved. n must therefore be the frame count of the block as it was last made.
        float* dst = out + static_cast<std::size_t>(c) * n;
        const unsigned char* src = scratch_.data() + c * bytes;
        for (std::size_t f = 0; f < n; ++f, src += blockAlign_) {
            switch (coding_) {
                case Coding::unsignedInt:
                    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1, 128
                    // becomes 0 and 255 becomes 0.9921875.
                    dst[f] = (static_cast<float>(src[0]) - 128.0f) / 128.0f;
                    break;
                case Coding::signedInt:
                    if (bytes == 2) {
                        dst[f] = static_cast<float>(static_cast<std::int16_t>(read16(src))) / 32768.0f;
                    } else if (bytes == 3) {
                        // The three bytes go into the top of the word so that the shift back down
                        // extends the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                        const std::int32_t s =
                            static_cast<std::int32_t>((std::uint32_t(src[0]) << 8) | (std::uint32_t(src[1]) << 16) |
                                                      (std::uint32_t(src[2]) << 24));
                        dst[f] = static_cast<float>(s >> 8) / 8388608.0f;
                    } else {
                        dst[f] = static_cast<float>(static_cast<std::int32_t>(read32(src))) / 2147483648.0f;
                    }
                    break;
                case Coding::floatingPoint:
                    if (bytes == 4) {
                        std::uint32_t bitsValue = read32(src);
                        float v;
                        std::memcpy(&v, &bitsValue, 4);
                        dst[f] = v;
                    } else {
                        double v;
                        std::memcpy(&v, src, 8);  // little-endian hosts only, as every target here
                        dst[f] = static_cast<float>(v);
                    }
                    break;
            }
        }
    }
    // Moves on by the frames really read, so after a short read the position matches what the
    // caller got.
    position_ += whole;
    return block;
}

}  // namespace platform
