/*
 * Transcribes one audio file and prints the text with facts about the model and the time per
 * stage. The work runs in one thread in a fixed order: check the model's name, find its file, load
 * the audio, load the engine, transcribe, print. The first failure reported on that path writes
 * one message to the error stream, sets the status to 1 and skips the rest. The engine comes from
 * the setup's factory and is used only through FileTranscribing.
 */
#include "LorvanApp/CommandLine/Jobs/TranscribeJob.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "LorvanApp/CommandLine/CLI.h"
#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/Stopwatch.h"
#include "platform/foundation/LocalizedError.h"
#include "platform/foundation/PlatformError.h"
#include "LorvanCore/Models/ModelFileName.h"
#include "stt/WhisperEngine.h"

namespace LorvanApp::CLI {

namespace fs = std::filesystem;
using LorvanCore::TranscriptionLanguage;

namespace {

// Fits the Whisper engine to the small interface the job uses; the calls are passed straight on.
class WhisperFileTranscriber : public FileTranscribing {
public:
    explicit WhisperFileTranscriber(const fs::path& model) : engine_(model) {}
    void load() override { engine_.load(); }
    bool isMultilingual() const override { return engine_.isMultilingual(); }
    LorvanCore::TranscriptionResult transcribe(const std::vector<float>& samples, TranscriptionLanguage language,
                                               bool wordTimestamps) override {
        // The interface carries no track, so the file's samples go in as the microphone's, with
        // fixed values for the next two arguments as well.
        return engine_.transcribe(samples, LorvanCore::AudioTrack::microphone, 0, std::nullopt, language,
                                  wordTimestamps);
    }

private:
    LorvanSTT::WhisperEngine engine_;
};

// A dictation model setting that is no plain file name (one with "../" would reach outside the
// models folder); refused when used, whatever let it into the settings.
class UnsafeModelNameError : public platform::LocalizedError {
public:
    explicit UnsafeModelNameError(const std::string& name)
        : LocalizedError(
              "The dictation model \u201c" + name +
              "\u201d is not a file name in the models folder. Choose a model under Settings \u2192 Models.") {}
};

// The pattern may take one or two floating-point values; with one, the surplus argument is
// ignored, as printf allows. A result longer than 63 characters is cut, not written past the
// buffer.
std::string formatNumbers(const char* pattern, double a, double b = 0) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// One apostrophe style in a message: the typographic one our own texts use.
std::string withTypographicApostrophes(std::string text) {
    // The new apostrophe takes three bytes in UTF-8, so the search goes on three further. In
    // "don't" the match is at 3, the replacement fills 3 to 5 and the next search starts at the
    // "t", now at 6.
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 3))
        text.replace(at, 1, "\u2019");
    return text;
}

// The model a missing one is reported as: the Whisper file the user chose when it is not there either
// (the settings fall back to the catalogue's default for a chosen file that is missing), else the
// resolved one.
fs::path missingModel(const TranscribeSetup& setup) {
    const fs::path resolved = setup.modelsDirectory / setup.dictationModelFile();
    const std::string chosen = setup.chosenModelFile ? setup.chosenModelFile() : std::string();
    // A chosen name that is empty, has another ending or is unsafe is not joined to the folder;
    // the resolved file is reported instead.
    if (!chosen.ends_with(".bin") || !LorvanCore::isSafeModelFileName(chosen)) return resolved;
    std::error_code ec;
    // If the user chose "ggml-tiny.bin" and it is absent, the error names that file even when the
    // settings resolved to another. The error_code form makes a path that cannot be examined count
    // as missing instead of throwing.
    return fs::is_regular_file(setup.modelsDirectory / chosen, ec) ? resolved : setup.modelsDirectory / chosen;
}

}  // namespace

std::unique_ptr<FileTranscribing> makeWhisperTranscriber(const fs::path& model) {
    return std::make_unique<WhisperFileTranscriber>(model);
}

int runTranscribe(const std::string& path, TranscriptionLanguage language, std::ostream& out, std::ostream& err,
                  const TranscribeSetup& setup) {
    int status = 0;
    // The captures by reference are valid because the function joins the thread before it returns;
    // for the same reason status can be read afterwards without a lock. An exception that left
    // this lambda would end the whole process, so failures of the audio, engine and recognition
    // steps are caught and passed to fail.
    std::thread job([&] {
        // Takes the exception by reference, which keeps its real type for the cast below. It
        // returns nothing, so "return fail(e)" both reports and leaves the job.
        auto fail = [&](const std::exception& e) {
            // The platform's domain and code go to the log; the user reads the plain reason.
            if (const auto* platformError = dynamic_cast<const platform::PlatformError*>(&e))
                LorvanCore::Log::app().error("transcribe failed: " + platformError->logDescription());
            err << "error: " << withTypographicApostrophes(failureText(e)) << "\n" << std::flush;
            status = 1;
        };
        LorvanCore::Stopwatch stopwatch;
        const std::string modelFile = setup.dictationModelFile();
        // Must come before the name is joined to the folder: an absolute path on the right of "/"
        // would replace the models directory altogether.
        if (!LorvanCore::isSafeModelFileName(modelFile)) return fail(UnsafeModelNameError(modelFile));
        const fs::path model = setup.modelsDirectory / modelFile;
        std::error_code ec;
        if (!fs::is_regular_file(model, ec)) return fail(LorvanSTT::WhisperError::modelNotFound(missingModel(setup)));
        std::vector<float> samples;
        try {
            samples = loadWAV(path);
        } catch (const std::exception& e) {
            return fail(e);
        }
        stopwatch.mark("load");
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
        // Only the exact value "1" turns word times on; "true" or an empty value does not. The
        // string_view makes this a comparison of text, not of pointers.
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
                out << formatNumbers("  %7.2f-%7.2f  ", word.start, word.end) << word.text << "\n";
        // No polisher runs in this job, which is why the raw and the polished line below print the
        // same text.
        out << "polish:   Whisper only\n";
        stopwatch.mark("polish");
        const auto text = result.text();
        out << "detected: " << result.detectedLanguage.value_or("?") << "\n";
        out << "raw:      " << text << "\n";
        out << "polished: " << text << "\n";
        out << "timings:  " << stopwatch.summary() << "\n";
        // At 16000 samples to the second, 40000 samples print as 2.50s.
        out << formatNumbers("audio:    %.2fs", static_cast<double>(samples.size()) / 16000.0) << "\n";
        out << std::flush;
    });
    job.join();
    return status;
}

}  // namespace LorvanApp::CLI
