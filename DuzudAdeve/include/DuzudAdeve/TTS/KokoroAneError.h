#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/LocalizedError.h"

namespace DuzudAdeve {

// The errors of the Kokoro voices and of the phonemizers that feed them. text() is the case's main
// value (a name, a reason or a path); stage() and output() are set by the chain's cases.
class KokoroAneError : public platform::LocalizedError {
public:
    enum class Kind {
        modelNotLoaded,
        downloadFailed,
        vocabMissing,
        vocabParseFailed,
        voicePackMissing,
        voiceNotFound,
        invalidVoicePack,
        phonemeSequenceTooLong,
        inputProcessingFailed,
        acousticFramesExceedCap,
        predictionFailed,
        unexpectedOutputShape,
        nonFiniteModelOutput,
        audioConversionFailed,
    };

    // `name` is the missing item, or a sentence about a damaged file.
    static KokoroAneError modelNotLoaded(const std::string& name);
    static KokoroAneError downloadFailed(const std::string& message);
    static KokoroAneError vocabMissing(const std::filesystem::path& file);
    static KokoroAneError vocabParseFailed(const std::filesystem::path& file, const std::string& message);
    static KokoroAneError voicePackMissing(const std::filesystem::path& file);
    // `variant` is the variant's raw value ("english", ...).
    static KokoroAneError voiceNotFound(const std::string& voice, const std::string& variant,
                                        const std::vector<std::string>& available);
    static KokoroAneError invalidVoicePack(const std::string& message);
    static KokoroAneError phonemeSequenceTooLong(long long count);
    static KokoroAneError inputProcessingFailed(const std::string& message);
    static KokoroAneError acousticFramesExceedCap(long long have, long long cap);
    static KokoroAneError predictionFailed(const std::string& stage, const std::string& underlyingDescription);
    static KokoroAneError unexpectedOutputShape(const std::string& stage, const std::string& expected,
                                                const std::string& got);
    static KokoroAneError nonFiniteModelOutput(const std::string& stage, const std::string& output);
    static KokoroAneError audioConversionFailed(const std::string& message);

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    const std::string& stage() const { return stage_; }
    const std::string& output() const { return output_; }

private:
    KokoroAneError(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
    std::string stage_;
    std::string output_;
};

}  // namespace DuzudAdeve
