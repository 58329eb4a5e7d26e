#pragma once
#include <filesystem>
#include <memory>
#include <span>

#include "audio/Files/AudioFileWriter.h"
#include "audio/Buffers/AudioRingBuffer.h"

namespace LorvanAudio {

// Stores each block of the track the transcriber hears both on disk and in the ring. The writer's
// and the ring's locks are taken one after the other, never together.
class TranscriptionAudioSink {
public:
    // Opens a 16 kHz writer at the URL; its error is passed on.
    TranscriptionAudioSink(std::shared_ptr<AudioRingBuffer> ring, const std::filesystem::path& url)
        : ring_(std::move(ring)), writer_(url, 16000) {}

    void append(std::span<const float> samples) {
        writer_.append(samples);
        ring_->append(samples);
    }
    // Closes the file; the ring stays readable and keeps taking appends.
    void close() { writer_.close(); }

    const std::shared_ptr<AudioRingBuffer>& ring() const { return ring_; }
    AudioFileWriter& writer() { return writer_; }

private:
    std::shared_ptr<AudioRingBuffer> ring_;
    AudioFileWriter writer_;
};

}  // namespace LorvanAudio
