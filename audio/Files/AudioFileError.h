/*
 * Pairs each failure kind with its message and, for an unreadable recording, the path. The
 * constructor is private, so outside code builds errors through the named factories, which keep
 * kind, message and path in agreement.
 */
#pragma once
#include <string>

#include "platform/foundation/LocalizedError.h"

namespace LorvanAudio {

// Failures of the audio file operations that are not the platform's own.
class AudioFileError : public platform::LocalizedError {
public:
    enum class Kind { unreadable, formatUnavailable, converterUnavailable };

    static AudioFileError unreadable(const std::string& path) {
        return {Kind::unreadable, "Could not read the recording at " + path + ".", path};
    }
    static AudioFileError formatUnavailable() {
        return {Kind::formatUnavailable, "Could not create the 16 kHz mono audio format.", {}};
    }
    static AudioFileError converterUnavailable() {
        return {Kind::converterUnavailable, "Could not create an audio converter.", {}};
    }

    Kind kind() const { return kind_; }
    // Empty for the two kinds that concern no particular file.
    const std::string& path() const { return path_; }

private:
    AudioFileError(Kind kind, const std::string& description, std::string path)
        : LocalizedError(description), kind_(kind), path_(std::move(path)) {}

    Kind kind_;
    std::string path_;
};

}  // namespace LorvanAudio
