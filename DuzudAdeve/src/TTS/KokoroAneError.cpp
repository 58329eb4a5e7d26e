/*
 * Builds each Kokoro error through a named factory that pairs a kind with a full sentence for
 * people. Callers branch on the kind, while text_ keeps the one detail that matters for it, be it
 * a name, a path, a message or a count. Errors tied to a model stage also fill stage_, and some
 * fill output_, after construction.
 */
#include "DuzudAdeve/TTS/KokoroAneError.h"

#include "platform/foundation/PlatformWording.h"

namespace DuzudAdeve {

// Must stay non-explicit: the factories return braced lists, which cannot use an explicit
// constructor.
KokoroAneError::KokoroAneError(Kind kind, std::string text, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)) {}

KokoroAneError KokoroAneError::modelNotLoaded(const std::string& name) {
    return {Kind::modelNotLoaded, name, "KokoroAne model '" + name + "' not loaded. Call initialize() first."};
}
KokoroAneError KokoroAneError::downloadFailed(const std::string& message) {
    return {Kind::downloadFailed, message, "KokoroAne download failed: " + message};
}
KokoroAneError KokoroAneError::vocabMissing(const std::filesystem::path& file) {
    return {Kind::vocabMissing, file.string(), "KokoroAne vocab.json not found at " + file.string() + "."};
}
// Here text_ holds the parse message, unlike vocabMissing(), where it holds the path. The path
// appears only in the description.
KokoroAneError KokoroAneError::vocabParseFailed(const std::filesystem::path& file, const std::string& message) {
    return {Kind::vocabParseFailed, message,
            "KokoroAne vocab.json at " + file.string() + " is malformed: " + message};
}
KokoroAneError KokoroAneError::voicePackMissing(const std::filesystem::path& file) {
    return {Kind::voicePackMissing, file.string(), "KokoroAne voice pack not found at " + file.string() + "."};
}
KokoroAneError KokoroAneError::voiceNotFound(const std::string& voice, const std::string& variant,
                                             const std::vector<std::string>& available) {
    std::string list;
    // Names are joined with ", " in the order given; an empty list leaves nothing after
    // "Available: ".
    for (const auto& name : available) list += (list.empty() ? "" : ", ") + name;
    return {Kind::voiceNotFound, voice,
            "KokoroAne voice '" + voice + "' is not available for the " +
                variant + " variant. Available: " + list};
}
KokoroAneError KokoroAneError::invalidVoicePack(const std::string& message) {
    return {Kind::invalidVoicePack, message, "KokoroAne voice pack is invalid: " + message};
}
// The count is kept in text_ as decimal digits, so code that needs the number has to parse it
// back. The 510 in the sentence is written out and must be changed together with
// KokoroAneConstants::maxPhonemeLength, which encode() checks.
KokoroAneError KokoroAneError::phonemeSequenceTooLong(long long count) {
    return {Kind::phonemeSequenceTooLong, std::to_string(count),
            "KokoroAne phoneme sequence has " + std::to_string(count) + " characters (max 510)."};
}
KokoroAneError KokoroAneError::inputProcessingFailed(const std::string& message) {
    return {Kind::inputProcessingFailed, message, "KokoroAne input processing failed: " + message};
}
// The cap comes from the caller, so the sentence follows the limit that was applied; only the
// actual frame count is kept in text_.
KokoroAneError KokoroAneError::acousticFramesExceedCap(long long have, long long cap) {
    return {Kind::acousticFramesExceedCap, std::to_string(have),
            "KokoroAne PostAlbert produced T_a=" + std::to_string(have) + " frames > MAX_FRAMES=" +
                std::to_string(cap) + ". Chunk the input."};
}
// A named object is needed because the constructor does not take a stage. text_ carries the
// underlying description alone, without the stage prefix of the full sentence.
KokoroAneError KokoroAneError::predictionFailed(const std::string& stage, const std::string& underlyingDescription) {
    KokoroAneError error{Kind::predictionFailed, underlyingDescription,
                         "KokoroAne stage '" + stage + "' failed: " + underlyingDescription};
    error.stage_ = stage;
    return error;
}
// What was expected goes to text_ and what was received to output_. For an output missing
// altogether, synthesize()'s helper passes "nil" as the latter.
KokoroAneError KokoroAneError::unexpectedOutputShape(const std::string& stage, const std::string& expected,
                                                     const std::string& got) {
    KokoroAneError error{Kind::unexpectedOutputShape, expected,
                         "KokoroAne stage '" + stage + "' returned unexpected shape (expected " + expected + ", got " +
                             got + ")."};
    error.stage_ = stage;
    error.output_ = got;
    return error;
}
// The output's name is stored in both text_ and output_. Only the fixed end of the sentence goes
// through PlatformWording, so the stage and output names appear just as the caller gave them.
KokoroAneError KokoroAneError::nonFiniteModelOutput(const std::string& stage, const std::string& output) {
    KokoroAneError error{
        Kind::nonFiniteModelOutput, output,
        "KokoroAne stage '" + stage + "' returned non-finite values in '" + output +
            std::string(platform::PlatformWording::text(
                "'. The CoreML runtime mis-executed the model on this OS (seen on iOS 27 betas, see DuzudAdeve "
                "issue #738)."))};
    error.stage_ = stage;
    error.output_ = output;
    return error;
}
KokoroAneError KokoroAneError::audioConversionFailed(const std::string& message) {
    return {Kind::audioConversionFailed, message, "KokoroAne audio conversion failed: " + message};
}

}  // namespace DuzudAdeve
