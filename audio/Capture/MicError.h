#pragma once
#include <exception>
#include <string>

#include "platform/audio/AudioBackend.h"
#include "platform/foundation/ErrorDescription.h"
#include "platform/foundation/PlatformWording.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanAudio {

class MicError : public platform::LocalizedError {
public:
    // noDevice: the server shows no microphone at all, which is no failure of the engine.
    enum class Kind { engineFailed, deviceUnavailable, permissionDenied, converterUnavailable, serverNotAnswering, noDevice };

    static MicError engineFailed(const std::string& reason) {
        return {Kind::engineFailed, "Audio engine failed: " + reason};
    }
    // The sound server is there but did not build the capture in time; asking again later may work.
    static MicError serverNotAnswering(const std::string& reason) {
        return {Kind::serverNotAnswering, "Audio engine failed: " + reason};
    }
    // In the words the sidebar and the permissions say a missing microphone with.
    static MicError noDevice() {
        return {Kind::noDevice, platform::microphoneProblem(platform::MicrophoneAccess::noDevice)};
    }
    static MicError deviceUnavailable(const std::string& name) {
        return {Kind::deviceUnavailable,
                "Microphone \"" + name + "\" is not connected. Falling back to the system default."};
    }
    static MicError permissionDenied() {
        return {Kind::permissionDenied,
                std::string(platform::PlatformWording::text(
                    "Microphone access denied. Grant it in System Settings > Privacy & Security > Microphone."))};
    }
    static MicError converterUnavailable() {
        return {Kind::converterUnavailable, "Could not create a 16 kHz mono audio converter."};
    }

    Kind kind() const { return kind_; }

private:
    MicError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind_;
};

// The user-facing description of a stored error; empty when there is none.
inline std::string describe(const std::exception_ptr& error) {
    if (!error) return {};
    return platform::describe(error, "Unknown error.");
}

}  // namespace LorvanAudio
