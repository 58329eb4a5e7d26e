#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LorvanCore/Live/TranscriptionResult.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanApp {

// Failures of the command line's audio reader that are not the file's own.
class AudioLoadError : public platform::LocalizedError {
public:
    enum class Kind { cannotOpen = 0, converter = 1, outputBuffer = 2 };
    AudioLoadError(Kind kind, const std::string& description) : LocalizedError(description), kind_(kind) {}
    Kind kind() const { return kind_; }
    int code() const { return static_cast<int>(kind_); }

private:
    Kind kind_;
};

// The recogniser the file job drives: the Whisper engine, or a fake in tests.
class FileTranscribing {
public:
    virtual ~FileTranscribing() = default;
    virtual void load() = 0;
    virtual bool isMultilingual() const = 0;
    virtual LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples,
                                                       LorvanCore::TranscriptionLanguage language,
                                                       bool wordTimestamps) = 0;
};

// What the file job takes from its surroundings; the defaults are the application's own.
struct TranscribeSetup {
    std::function<std::filesystem::path()> dictationModelURL;
    std::function<std::unique_ptr<FileTranscribing>(const std::filesystem::path&)> makeEngine;
};

namespace CLI {

// Every sample of any audio file FFmpeg reads, as 16 kHz mono float.
std::vector<float> loadWAV(const std::string& path);

// The Whisper model file the dictation setting resolves to.
std::filesystem::path dictationModelURL();
TranscribeSetup defaultTranscribeSetup();

// `--transcribe`: prints the text with per-stage timings; returns the exit status. The job runs on
// a worker thread while the calling thread waits.
int runTranscribe(const std::string& path, LorvanCore::TranscriptionLanguage language, std::ostream& out,
                  std::ostream& err, const TranscribeSetup& setup = defaultTranscribeSetup());

}  // namespace CLI
}  // namespace LorvanApp
