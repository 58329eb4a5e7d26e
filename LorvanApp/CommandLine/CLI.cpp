#include "LorvanApp/CommandLine/CLI.h"

#include <filesystem>
#include <memory>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "platform/audio/AudioFileInput.h"
#include "platform/foundation/PlatformError.h"

namespace LorvanApp::CLI {

namespace {

AudioLoadError converterError() {
    return {AudioLoadError::Kind::converter, "Could not build audio converter."};
}

AudioLoadError outputBufferError() {
    return {AudioLoadError::Kind::outputBuffer, "Could not allocate output buffer."};
}

// The plain reason a file could not be read, without the platform's domain and code.
std::string reasonOf(const std::exception& e) {
    std::string reason = e.what();
    if (const auto* platformError = dynamic_cast<const platform::PlatformError*>(&e)) reason = platformError->reason();
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

}  // namespace

std::vector<float> loadWAV(const std::string& path) {
    std::unique_ptr<platform::AudioFileInput> file;
    try {
        file = platform::AudioFileInput::open(path);
    } catch (const std::exception& e) {
        throw AudioLoadError(AudioLoadError::Kind::cannotOpen,
                             "The file \u201c" + std::filesystem::path(path).filename().string() +
                                 "\u201d couldn\u2019t be opened: " + reasonOf(e) + ".");
    }
    try {
        // A read error after the first block keeps the audio read so far.
        return DuzudAdeve::AudioConverter().resampleAudioFile(*file);
    } catch (const std::bad_alloc&) {
        throw outputBufferError();
    } catch (const DuzudAdeve::AudioConverterError& e) {
        using Kind = DuzudAdeve::AudioConverterError::Kind;
        if (e.kind() == Kind::failedToCreateConverter || e.kind() == Kind::failedToCreateSourceFormat)
            throw converterError();
        if (e.kind() == Kind::failedToCreateBuffer) throw outputBufferError();
        throw;
    }
}

}  // namespace LorvanApp::CLI
