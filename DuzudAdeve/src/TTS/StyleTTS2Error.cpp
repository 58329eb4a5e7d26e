/*
 * Builds the StyleTTS2 errors, one factory per failure kind. The factories write a finished
 * message, which the constructor hands to platform::LocalizedError, and some also store the raw
 * values behind it. A handler can therefore branch on the kind and read the details without
 * parsing the message.
 */
#include "DuzudAdeve/TTS/StyleTTS2Error.h"

namespace DuzudAdeve {

namespace {

// The largest token bucket; the engine's constants live in its own folder, which this shared layer
// does not include, so the value is repeated here and a test holds both equal.
constexpr long long largestBucket = 256;

}  // namespace

StyleTTS2Error::StyleTTS2Error(Kind kind, std::string text, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)) {}

StyleTTS2Error StyleTTS2Error::modelFileNotFound(const std::string& file) {
    // The braced list converts through the three-argument constructor, so making that constructor
    // explicit would stop this from compiling.
    return {Kind::modelFileNotFound, file, "StyleTTS2 model file not found: " + file};
}
StyleTTS2Error StyleTTS2Error::corruptedModel(const std::string& model, const std::string& underlying) {
    // A named object is needed here because the cause is stored after construction; the
    // constructor takes only kind, text and message.
    StyleTTS2Error error(Kind::corruptedModel, model,
                         "StyleTTS2 model appears corrupted: " + model + " (" + underlying + ")");
    error.underlying_ = underlying;
    return error;
}
StyleTTS2Error StyleTTS2Error::downloadFailed(const std::string& detail) {
    return {Kind::downloadFailed, detail, "StyleTTS2 download failed: " + detail};
}
StyleTTS2Error StyleTTS2Error::unsupportedReferenceAudio(const std::string& detail) {
    return {Kind::unsupportedReferenceAudio, detail, "StyleTTS2 reference audio could not be loaded: " + detail};
}
StyleTTS2Error StyleTTS2Error::textTooLong(long long tokenCount, long long maxLength) {
    // The text stays empty, and only the token count is kept as a value. The limit survives in the
    // message alone: 300 and 256 give "Text produced 300 tokens; StyleTTS2 max bucket holds 256."
    StyleTTS2Error error(Kind::textTooLong, {},
                         "Text produced " + std::to_string(tokenCount) + " tokens; StyleTTS2 max bucket holds " +
                             std::to_string(maxLength) + ".");
    error.count_ = tokenCount;
    return error;
}
StyleTTS2Error StyleTTS2Error::noBucketAvailable(long long tokenCount) {
    StyleTTS2Error error(Kind::noBucketAvailable, {},
                         "No StyleTTS2 token-axis bucket fits " + std::to_string(tokenCount) +
                             " tokens (max bucket = " + std::to_string(largestBucket) + ").");
    // Stored in the same field as for textTooLong, so the kind must be checked to know which limit
    // was exceeded.
    error.count_ = tokenCount;
    return error;
}
StyleTTS2Error StyleTTS2Error::phonemizationFailed(const std::string& detail) {
    return {Kind::phonemizationFailed, detail, "StyleTTS2 phonemization failed: " + detail};
}
StyleTTS2Error StyleTTS2Error::inferenceFailed(const std::string& stage, const std::string& underlying) {
    // Here the text field holds the stage, not the cause; the cause goes into its own field below.
    StyleTTS2Error error(Kind::inferenceFailed, stage, "StyleTTS2 " + stage + " inference failed: " + underlying);
    error.underlying_ = underlying;
    return error;
}
StyleTTS2Error StyleTTS2Error::invalidTensorShape(const std::string& stage, const std::string& expected,
                                                  const std::string& got) {
    StyleTTS2Error error(Kind::invalidTensorShape, stage,
                         "StyleTTS2 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got);
    error.expected_ = expected;
    error.got_ = got;
    return error;
}
StyleTTS2Error StyleTTS2Error::notInitialized() {
    return {Kind::notInitialized, {}, "StyleTTS2 manager has not been initialized. Call initialize() first."};
}

}  // namespace DuzudAdeve
