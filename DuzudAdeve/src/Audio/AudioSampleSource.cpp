/*
 * Serves audio samples from memory or from a memory-mapped scratch file, and makes such files out
 * of audio files. makeDiskBackedSource() reads the input block by block, mixes it to mono,
 * resamples it if the rates differ, writes raw floats to a scratch file and maps that file
 * read-only. The copySamples() methods leave all clamping to copyRange(). Scratch files go through
 * cleanup(), through a failed conversion or through one of two sweeps, which find them by the
 * shared name prefix.
 */
#include "DuzudAdeve/Audio/AudioSampleSource.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>
#include <sstream>

#include "platform/audio/AudioFileInput.h"
#include "platform/audio/Resampler.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PlatformError.h"
#include "platform/foundation/UUID.h"

namespace DuzudAdeve {

namespace {

// Copies only samples that exist and leaves the rest of destination untouched: with 10 samples,
// offset 8 and count 5 copy 2 floats.
void copyRange(const float* data, std::int64_t sampleCount, float* destination, std::int64_t offset,
               std::int64_t count) {
    if (count < 1 || sampleCount == 0) return;
    // A negative offset starts at the first sample without shortening count: offset -3 with count
    // 5 copies samples 0 to 4.
    const std::int64_t start = std::max<std::int64_t>(0, offset);
    if (start >= sampleCount) return;
    const std::int64_t n = std::min(count, sampleCount - start);
    // Nothing to do when destination already is the source range; memmove also copes with a
    // partial overlap.
    if (destination != data + start)
        std::memmove(destination, data + start, static_cast<std::size_t>(n) * sizeof(float));
}

// The default text of a double: "48000.0" for whole numbers.
std::string doubleText(double v) {
    std::ostringstream s;
    s << v;
    if (v == static_cast<double>(static_cast<long long>(v))) s << ".0";
    return s.str();
}

std::string formatDescription(const platform::PcmFormat& f) {
    return "<" + std::to_string(f.channels) + " ch, " + doubleText(f.sampleRate) + " Hz, Float32, deinterleaved>";
}

// write() may take fewer bytes than asked, so the loop advances by what was accepted. An
// interrupting signal (EINTR) leads to a retry, other errors throw.
void writeAll(int fd, const float* data, std::size_t count) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::size_t left = count * sizeof(float);
    while (left > 0) {
        const ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            throw platform::PlatformError::fromErrno(errno, "write", true);
        }
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

// Frames asked for per read. This bounds the memory used per pass and sets how often a stop
// request is noticed: about 0.34 s of audio at 48 kHz.
constexpr std::int64_t kInputFrames = 16384;
constexpr std::string_view kScratchPrefix = "duzudadeve-streaming-";

// Scratch files carry the pid of the process that made them ("duzudadeve-streaming-<pid>-<uuid>.raw").
// One whose process is gone was left by a crash, and nothing else would ever remove it; one without a
// pid in its name (an older build's) goes once it is a day old.
void sweepStaleScratchFiles(const std::filesystem::path& folder) {
    std::error_code ec;
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kScratchPrefix, 0) != 0) continue;
        const std::string rest = name.substr(kScratchPrefix.size());
        const auto dash = rest.find('-');
        long pid = 0;
        // At most nine digits count as a pid, so stol cannot overflow and the value fits pid_t. In
        // "4312-ab.raw" dash is 4 and pid becomes 4312.
        const bool hasPid = dash != std::string::npos && dash > 0 && dash < 10 &&
                            std::all_of(rest.begin(), rest.begin() + std::ptrdiff_t(dash), ::isdigit) &&
                            (pid = std::stol(rest.substr(0, dash))) > 0;
        bool stale;
        if (hasPid) {
            // Signal 0 sends nothing and only tests for the process. ESRCH alone means it is gone;
            // EPERM means it is alive under another user, so its file stays.
            stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
        } else {
            std::error_code timeError;
            const auto written = std::filesystem::last_write_time(entry.path(), timeError);
            // If the time can't be read, the file is kept.
            stale = !timeError && now - written > std::chrono::hours(24);
        }
        if (stale) std::filesystem::remove(entry.path(), ec);
    }
}
const std::string kTemporaryPrefix(kScratchPrefix);

}  // namespace

void BorrowedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    copyRange(samples_.data(), sampleCount(), destination, offset, count);
}

void ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    copyRange(samples_->data(), sampleCount(), destination, offset, count);
}

// Owns one mmap region and unmaps it when the last shared_ptr lets go. Null with zero bytes stands
// for an empty file.
struct DiskBackedAudioSampleSource::Mapping {
    void* address = nullptr;
    std::size_t byteCount = 0;
    ~Mapping() {
        if (address) ::munmap(address, byteCount);
    }
};

// mapping must not be null. sampleCount_ is computed from mappedData_, since the parameter has
// been moved from, so the class must declare mappedData_ first. 64000 bytes give 16000 samples.
DiskBackedAudioSampleSource::DiskBackedAudioSampleSource(std::shared_ptr<const Mapping> mapping,
                                                         std::filesystem::path fileURL)
    : mappedData_(std::move(mapping)),
      fileURL_(std::move(fileURL)),
      sampleCount_(static_cast<std::int64_t>(mappedData_->byteCount / sizeof(float))) {}

void DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
    copyRange(static_cast<const float*>(mappedData_->address), sampleCount_, destination, offset, count);
}

// Removes the file's name but not the mapping: under POSIX the pages stay readable until munmap,
// so copySamples() keeps working. Failures are ignored.
void DiskBackedAudioSampleSource::cleanup() const {
    std::error_code ignored;
    std::filesystem::remove(fileURL_, ignored);
}

std::filesystem::path AudioSourceFactory::temporaryFolder() {
    return platform::folders::cacheHome() / "DuzudAdeve" / "Streaming";
}

// Removes scratch files not written to for at least idle and returns how many went. It judges by
// age and lock, where sweepStaleScratchFiles() goes by pid first. A missing folder sets ec and
// yields 0; trouble with one file skips just that file.
int AudioSourceFactory::sweepAbandoned(const std::filesystem::path& folder, std::chrono::seconds idle) {
    const auto cutoff = std::filesystem::file_time_type::clock::now() - idle;
    int removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(kTemporaryPrefix) || !name.ends_with(".raw")) continue;
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || fileError) continue;
        const auto written = it->last_write_time(fileError);
        if (fileError || written > cutoff) continue;
        // The descriptor is needed only for flock(). LOCK_NB gives up at once instead of waiting
        // for a running conversion, and close() releases the lock again.
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // A conversion still writing holds its lock: its file is not abandoned.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && std::filesystem::remove(it->path(), fileError)) ++removed;
        ::close(fd);
    }
    return removed;
}

// Returns the mapped result together with the seconds the work took. Inside the try block,
// AudioSourceError and CancellationError pass through unchanged and other exceptions are logged
// and wrapped; each handler calls discard() first.
AudioSourceFactory::DiskBackedSource AudioSourceFactory::makeDiskBackedSource(const std::filesystem::path& url,
                                                                              int targetSampleRate,
                                                                              std::stop_token stop) const {
    // Shared by all factories in the process: the first call sweeps, and calls arriving meanwhile
    // wait for it.
    static std::once_flag swept;
    std::call_once(swept, [this] {
        if (const int removed = sweepAbandoned(temporaryFolder()); removed > 0)
            logger.info("Removed " + std::to_string(removed) + " abandoned temporary audio file(s)");
    });
    const auto started = std::chrono::steady_clock::now();
    std::filesystem::path temporary;
    int fd = -1;
    // Used by the catch blocks below. temporary is set only once open() has succeeded, so a failed
    // open never removes a file that this call did not create.
    auto discard = [&] {
        if (fd >= 0) ::close(fd);
        fd = -1;
        if (!temporary.empty()) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
        }
    };
    try {
        auto file = platform::AudioFileInput::open(url);
        const platform::PcmFormat input = file->processingFormat();
        const auto target = platform::PcmFormat::monoFloat(static_cast<double>(targetSampleRate));

        // The error is not checked here; a folder that could not be made shows up as a failed
        // open() below.
        std::error_code folderError;
        std::filesystem::create_directories(temporaryFolder(), folderError);
        {
            // Once per folder and process: the first conversion pays for the look.
            static std::mutex mutex;
            // Hides the once_flag of the same name. The mutex is held during the sweep, so a
            // second conversion waits until it is done.
            static std::set<std::filesystem::path> swept;
            std::lock_guard lock(mutex);
            if (swept.insert(temporaryFolder()).second) sweepStaleScratchFiles(temporaryFolder());
        }
        const auto path = temporaryFolder() / (std::string(kScratchPrefix) + std::to_string(::getpid()) + "-" +
                                               platform::UUID::random().uuidString() + ".raw");
        // O_EXCL refuses an existing name and 0600 limits access to the owner. O_CLOEXEC keeps a
        // program started by exec from inheriting the descriptor, and the lock with it.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw AudioSourceError::processingFailed("Failed to create temporary audio buffer at " + path.string());
        temporary = path;
        ::flock(fd, LOCK_EX);  // held until the file is complete, so no sweep takes it meanwhile

        std::unique_ptr<platform::Resampler> resampler;
        // With equal rates resampler stays null and the mono mix is written as it is.
        if (input.sampleRate != target.sampleRate) {
            try {
                resampler = std::make_unique<platform::Resampler>(input.sampleRate, target.sampleRate);
            } catch (const std::exception&) {
                throw AudioSourceError::processingFailed("Unsupported audio format " + formatDescription(input) +
                                                         "; failed to create converter");
            }
        }
        logger.debug("Streaming conversion " + doubleText(input.sampleRate) + "Hz×" + std::to_string(input.channels) +
                     "ch → " + doubleText(target.sampleRate) + "Hz×1ch");

        std::int64_t total = 0;
        try {
            std::vector<float> mono, converted;
            mono.reserve(kInputFrames);
            for (;;) {
                // Checked before each block, so a stop waits for at most one read, conversion and
                // write.
                if (stop.stop_requested()) throw platform::CancellationError();
                platform::PcmBlock block;
                try {
                    block = file->read(kInputFrames);
                } catch (const std::exception& e) {
                    // Wrapped here so that the outer handler passes this text on without its own
                    // prefix.
                    throw AudioSourceError::processingFailed(std::string("Failed while reading audio: ") + e.what());
                }
                converted.clear();
                // An empty block marks the end of input. finish() can still add samples, so they
                // are written and counted before the loop breaks.
                if (block.frames == 0) {
                    if (resampler) resampler->finish(converted);
                } else if (resampler) {
                    mono.clear();
                    block.appendMonoMix(mono);
                    resampler->process(mono, converted);
                } else {
                    block.appendMonoMix(converted);
                }
                writeAll(fd, converted.data(), converted.size());
                total += static_cast<std::int64_t>(converted.size());
                if (block.frames == 0) break;
            }
        } catch (const platform::CancellationError&) {
            // Caught ahead of the general handler so that a cancellation is not logged as an
            // error.
            throw;
        } catch (const std::exception& e) {
            logger.error(std::string("Streaming conversion failed before file mapping: ") + e.what());
            throw;
        }

        // A scratch file mapped at once needs no trip to the disk first; close() still reports
        // deferred write errors.
        const int closing = ::close(fd);
        // Reset before the check, or discard() would close the same descriptor a second time.
        // Closing has also released the lock.
        fd = -1;
        if (closing != 0) throw platform::PlatformError::fromErrno(errno, "close " + temporary.string(), true);
        struct stat st {};
        if (::stat(temporary.c_str(), &st) != 0)
            throw platform::PlatformError::fromErrno(errno, "stat " + temporary.string());
        logger.debug("Streaming audio temp file size=" + std::to_string(st.st_size) + " bytes");
        logger.debug("Streaming audio total samples=" + std::to_string(total));

        auto mapping = std::make_shared<DiskBackedAudioSampleSource::Mapping>();
        // mmap() rejects a length of zero, so an empty result keeps the null mapping. Its sample
        // count is 0, and copyRange() returns before using the pointer.
        if (st.st_size > 0) {
            const int readFd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
            if (readFd < 0) throw platform::PlatformError::fromErrno(errno, "open " + temporary.string());
            void* address = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_SHARED, readFd, 0);
            // Saved now because close() may overwrite errno. The mapping stays valid without its
            // descriptor.
            const int mapError = errno;
            ::close(readFd);
            if (address == MAP_FAILED) throw platform::PlatformError::fromErrno(mapError, "map " + temporary.string());
            mapping->address = address;
            mapping->byteCount = static_cast<std::size_t>(st.st_size);
        }
        DiskBackedAudioSampleSource source(std::move(mapping), temporary);
        // total counts the samples passed to writeAll(), sampleCount() comes from the file size.
        // On a mismatch the file size is what readers see.
        if (source.sampleCount() != total)
            logger.warning("Mapped sample count mismatch (reported=" + std::to_string(source.sampleCount()) +
                           ", tracked=" + std::to_string(total) + "); continuing");
        const double loadDuration = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return {std::move(source), loadDuration};
    } catch (const AudioSourceError&) {
        discard();
        throw;
    } catch (const platform::CancellationError&) {
        discard();
        throw;
    } catch (const std::exception& e) {
        discard();
        const std::string text = std::string("Streaming audio source creation failed: ") + e.what();
        logger.error(text);
        throw AudioSourceError::processingFailed(text);
    }
}

}  // namespace DuzudAdeve
