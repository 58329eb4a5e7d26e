#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LorvanApp/Controllers/Dictation/DictationServices.h"

namespace platform {
class ThreadPool;
}

namespace LorvanApp {

// The real desktop behind the dictation controller: the PipeWire microphone, the X11 key listener and
// paste, the Whisper and Parakeet engines, the speech endpoint, the polishers and the sounds.
struct DictationDesktop {
    DictationDesktop() = delete;

    // What only the application's shell knows.
    struct Hooks {
        std::function<void(DictationServices::Job)> mainQueue;
        std::function<bool()> setupShowing;
        std::function<void()> showMainWindow;
        std::function<bool(const std::string& message, const std::string& informative)> confirmDownload;
        // The random key of the local text model's server (empty while none runs).
        std::function<std::string()> localTextKey;
        std::function<void()> meetingDictationBegan;
        std::function<void()> meetingDictationEnded;
    };

    static DictationServices services(Hooks hooks);

    // The token the polisher sends: the local server's own key for the local text endpoint, else the
    // token saved for the endpoint's host (none for another program listening on this computer).
    static std::string textToken(const LorvanCore::CloudEndpoint& endpoint,
                                 const std::function<std::string()>& localKey);
};

// Three short sounds of our own (start, finish, cancel), written once as WAV files into the cache
// folder and played through PipeWire's player; without the player nothing is played. The player is
// started from a thread of the sounds' own: forking the application on the main thread at every press
// and release would hold the key's handling for as long as copying its memory map takes.
class DictationSounds {
public:
    explicit DictationSounds(std::filesystem::path folder);
    ~DictationSounds();
    void play(DictationSound sound);
    // The sound's 16-bit mono WAV file content.
    static std::string wav(DictationSound sound);

private:
    void playNow(DictationSound sound);

    std::filesystem::path folder_;
    std::unique_ptr<platform::ThreadPool> player_;
};

}  // namespace LorvanApp
