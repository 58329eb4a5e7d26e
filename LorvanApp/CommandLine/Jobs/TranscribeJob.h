#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LorvanCore/Live/TranscriptionResult.h"

namespace LorvanApp {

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

// What the file job takes from its surroundings; the composition root gives the application's own.
struct TranscribeSetup {
    // The dictation model's file name as the settings resolve it, read when the job runs.
    std::function<std::string()> dictationModelFile;
    std::filesystem::path modelsDirectory;
    std::function<std::unique_ptr<FileTranscribing>(const std::filesystem::path&)> makeEngine;
    // The file the user chose, before the settings resolve it ("ggml-tiny.bin"); unset: the resolved one.
    // Missing along with what it resolves to, it is the one the job names.
    std::function<std::string()> chosenModelFile;
};

namespace CLI {

// The Whisper engine behind the file job.
std::unique_ptr<FileTranscribing> makeWhisperTranscriber(const std::filesystem::path& model);

// `--transcribe`: prints the text with per-stage timings; returns the exit status. The job runs on
// a worker thread while the calling thread waits. The model file is looked for before the audio is
// read, so a missing one is reported at once.
int runTranscribe(const std::string& path, LorvanCore::TranscriptionLanguage language, std::ostream& out,
                  std::ostream& err, const TranscribeSetup& setup);

}  // namespace CLI
}  // namespace LorvanApp
