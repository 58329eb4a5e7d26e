#include "LorvanApp/CommandLine/CLI.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "DuzudAdeve/Audio/AudioConverter.h"
#include "LorvanCore/Services/Stopwatch.h"
#include "LorvanCore/Settings/AppSettings.h"
#include "platform/audio/AudioFileInput.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace fs = std::filesystem;
using LorvanCore::TranscriptionLanguage;

namespace {

AudioLoadError converterError() {
    return {AudioLoadError::Kind::converter, "Could not build audio converter."};
}

AudioLoadError outputBufferError() {
    return {AudioLoadError::Kind::outputBuffer, "Could not allocate output buffer."};
}

class WhisperFileTranscriber : public FileTranscribing {
public:
    explicit WhisperFileTranscriber(const fs::path& model) : engine_(model) {}
    void load() override { engine_.load(); }
    bool isMultilingual() const override { return engine_.isMultilingual(); }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                               bool wordTimestamps) override {
        return engine_.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language,
                                  wordTimestamps);
    }

private:
    LorvanCore::WhisperEngine engine_;
};

std::string format(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

}  // namespace

std::vector<float> loadWAV(const std::string& path) {
    std::unique_ptr<platform::AudioFileInput> file;
    try {
        file = platform::AudioFileInput::open(path);
    } catch (const std::exception& e) {
        std::string reason = e.what();
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        throw AudioLoadError(AudioLoadError::Kind::cannotOpen, "The file \u201c" + fs::path(path).filename().string() +
                                                                   "\u201d couldn\u2019t be opened: " + reason + ".");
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

fs::path dictationModelURL() {
    auto& settings = LorvanCore::AppSettings::shared();
    return settings.modelURL(settings.effectiveDictationModelFile());
}

TranscribeSetup defaultTranscribeSetup() {
    return {dictationModelURL,
            [](const fs::path& model) { return std::make_unique<WhisperFileTranscriber>(model); }};
}

int runTranscribe(const std::string& path, TranscriptionLanguage language, std::ostream& out, std::ostream& err,
                  const TranscribeSetup& setup) {
    int status = 0;
    std::thread job([&] {
        auto fail = [&](const std::exception& e) {
            err << "error: " << e.what() << "\n" << std::flush;
            status = 1;
        };
        LorvanCore::Stopwatch stopwatch;
        std::vector<float> samples;
        try {
            samples = loadWAV(path);
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("load");
        const fs::path model = setup.dictationModelURL();
        out << "model:    " << model.filename().string() << "\n";
        out << "request:  " << LorvanCore::TranscriptionLanguages::rawValue(language) << "\n";
        std::unique_ptr<FileTranscribing> engine;
        try {
            engine = setup.makeEngine(model);
            engine->load();
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("model-load");
        out << "multilingual: " << (engine->isMultilingual() ? "true" : "false") << "\n";
        const char* wordTimes = std::getenv("LORVAN_WORD_TIMES");
        const bool words = wordTimes && std::string_view(wordTimes) == "1";
        LorvanCore::TranscriptionResult result;
        try {
            result = engine->transcribe(samples, language, words);
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("stt");
        if (words)
            for (const auto& word : result.words)
                out << format("  %7.2f-%7.2f  ", word.start, word.end) << word.text << "\n";
        out << "polish:   Whisper only\n";
        stopwatch.mark("polish");
        const auto text = result.text();
        out << "detected: " << result.detectedLanguage.value_or("?") << "\n";
        out << "raw:      " << text << "\n";
        out << "polished: " << text << "\n";
        out << "timings:  " << stopwatch.summary() << "\n";
        out << format("audio:    %.2fs", static_cast<double>(samples.size()) / 16000.0) << "\n";
        out << std::flush;
    });
    job.join();
    return status;
}

}  // namespace LorvanApp::CLI
