#pragma once
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "DuzudAdeve/Shared/AppLogger.h"
#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The package's one rule for samples that are not numbers or are infinite (a corrupt file or block):
// they are silence, as the voice detector takes them. Replaces each with 0 in place; every window a
// model sees passes through here.
inline void silenceNonFiniteSamples(std::span<float> samples) {
    // Stored unconditionally so the loop vectorises: every window of a long recording passes here.
    for (float& sample : samples) sample = std::isfinite(sample) ? sample : 0.0f;
}

// Any range of mono float samples on request, for consumers that walk long audio window by window.
class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    virtual std::int64_t sampleCount() const = 0;
    // Copies min(count, sampleCount − offset) samples from `offset` (a negative offset reads from 0,
    // still into slot 0) into destination slots 0 …; slots past the data keep their contents.
    virtual void copySamples(float* destination, std::int64_t offset, std::int64_t count) const = 0;
};

// Samples already in memory. Copies share the array.
class ArrayAudioSampleSource final : public AudioSampleSource {
public:
    explicit ArrayAudioSampleSource(std::vector<float> samples)
        : samples_(std::make_shared<const std::vector<float>>(std::move(samples))) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_->size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;
    const std::vector<float>& samples() const { return *samples_; }

private:
    std::shared_ptr<const std::vector<float>> samples_;
};

// Samples in memory that the caller owns and keeps alive, unchanged, for the source's whole life:
// long in-memory audio is read where it lies, never copied whole.
class BorrowedAudioSampleSource final : public AudioSampleSource {
public:
    explicit BorrowedAudioSampleSource(std::span<const float> samples) : samples_(samples) {}
    std::int64_t sampleCount() const override { return static_cast<std::int64_t>(samples_.size()); }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;

private:
    std::span<const float> samples_;
};

// A memory-mapped raw file of native-endian 32-bit floats, made by AudioSourceFactory. Copies share
// one mapping, released with the last copy; the file stays until cleanup().
class DiskBackedAudioSampleSource final : public AudioSampleSource {
public:
    std::int64_t sampleCount() const override { return sampleCount_; }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;
    const std::filesystem::path& fileURL() const { return fileURL_; }
    // Deletes the file; failures (already deleted) are ignored. The mapping stays readable.
    void cleanup() const;

private:
    friend struct AudioSourceFactory;
    struct Mapping;
    DiskBackedAudioSampleSource(std::shared_ptr<const Mapping> mapping, std::filesystem::path fileURL);

    std::shared_ptr<const Mapping> mappedData_;
    std::filesystem::path fileURL_;
    std::int64_t sampleCount_ = 0;
};

class AudioSourceError : public platform::LocalizedError {
public:
    enum class Kind { processingFailed };
    static AudioSourceError processingFailed(const std::string& message) { return AudioSourceError(message); }
    Kind kind() const { return Kind::processingFailed; }
    const std::string& message() const { return message_; }

private:
    explicit AudioSourceError(const std::string& message)
        : LocalizedError("Processing failed: " + message), message_(message) {}
    std::string message_;
};

// Converts any decodable audio file block by block to mono float at a rate and streams it into a
// temporary raw file under the package's cache folder, so a recording of any length costs bounded
// working memory. A failed conversion removes its temporary file.
struct AudioSourceFactory {
    AppLogger logger{"AudioSourceFactory"};

    struct DiskBackedSource {
        DiskBackedAudioSampleSource source;
        double loadDuration;  // seconds the whole preparation took
    };

    // A stop request ends the conversion with a CancellationError and removes the file. The first
    // call of a process first removes the files earlier processes left behind (sweepAbandoned).
    DiskBackedSource makeDiskBackedSource(const std::filesystem::path& url, int targetSampleRate,
                                          std::stop_token stop = {}) const;

    // Where the temporary files go: $XDG_CACHE_HOME/DuzudAdeve/Streaming (large scratch audio never
    // goes to a memory-backed /tmp).
    static std::filesystem::path temporaryFolder();
    // Removes the temporary files in `folder` that no conversion is writing (a conversion holds a
    // lock on its file) and that were last written before `idle` ago: what a crashed or killed
    // process left. A file another process has already mapped may go too: its mapping stays
    // readable until it is released. Returns how many went; errors are ignored.
    static int sweepAbandoned(const std::filesystem::path& folder,
                              std::chrono::seconds idle = std::chrono::seconds(60));
};

// Where a live stream comes from.
enum class AudioSource { microphone, system };

}  // namespace DuzudAdeve
