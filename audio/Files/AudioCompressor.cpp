/*
 * Encodes a track to AAC at a fixed bit rate, after clearing the destination.
 */
#include "audio/Files/AudioCompressor.h"

#include <system_error>

#include "platform/audio/AacEncoder.h"
#include "platform/audio/AudioFileInput.h"

namespace LorvanAudio {

void AudioCompressor::speechAAC(const std::filesystem::path& source, const std::filesystem::path& destination,
                                std::stop_token stop) {
    auto input = platform::AudioFileInput::open(source);
    // The source is already open here, so one that cannot be opened leaves the earlier copy
    // untouched.
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    platform::encodeAAC(*input, destination, bitRate, stop);
}

}  // namespace LorvanAudio
