/*
 * Builds, for one model family after another, the set of bundle and data file names that family
 * needs. Fixed lists sit in function-local statics, built once on the first call and handed out by
 * reference. Lists that depend on a precision or variant are built afresh and returned by value.
 * The sets go through files(), and the file-name constants resolve inside each family's own
 * namespace, so the same identifier may stand for different files in two families.
 */
#include "DuzudAdeve/ModelHub/ModelNames.h"

#include "DuzudAdeve/src/ModelHub/ModelNamesSupport.h"

namespace DuzudAdeve::ModelNames {

using detail::files;

namespace ASR {
const FileSet& requiredModels() {
    // Initialisation of a local static is thread-safe, so concurrent first callers see one
    // finished set; callers may keep the reference but cannot change the set.
    static const FileSet set = files({preprocessorFile, encoderFile, decoderFile, jointFile});
    return set;
}
const FileSet& requiredModelsFused() {
    // Differs from requiredModels() in leaving out encoderFile.
    static const FileSet set = files({preprocessorFile, decoderFile, jointFile});
    return set;
}
// Returned by value because the encoder entry varies: int4, for instance, puts
// EncoderInt4.mlmodelc in the set.
FileSet requiredModelsV3(ParakeetEncoderPrecision precision) {
    return files({preprocessorFile, encoderFileName(precision), decoderFile, jointV3File});
}
std::string_view vocabulary(Repo) {
    return vocabularyFile;
}
}  // namespace ASR

namespace CTC {
const FileSet& requiredModels() {
    static const FileSet set = files({melSpectrogramPath, audioEncoderPath});
    return set;
}
}  // namespace CTC

namespace TDTJa {
const FileSet& requiredModels() {
    static const FileSet set = files({preprocessorFile, encoderFile, decoderFile, jointFile});
    return set;
}
}  // namespace TDTJa

namespace ParakeetEOU {
const FileSet& requiredModels() {
    static const FileSet set = files({encoderFile, decoderFile, jointFile, vocab});
    return set;
}
}  // namespace ParakeetEOU

namespace NemotronStreaming {
const FileSet& requiredModels() {
    static const FileSet set =
        files({preprocessorFile, encoderInt8File, decoderFile, jointFile, decoderJointFile, tokenizer, metadata});
    return set;
}
}  // namespace NemotronStreaming

namespace ParakeetUnified {
// With int8 and the suffix "abc" this gives
// "parakeet_unified_encoder_streaming_abc_int8.mlmodelc"; fp16 drops only the "_int8" part.
std::string streamingEncoderFile(UnifiedEncoderPrecision precision, std::string_view contextSuffix) {
    const std::string_view ending = precision == UnifiedEncoderPrecision::int8 ? "_int8.mlmodelc" : ".mlmodelc";
    return "parakeet_unified_encoder_streaming_" + std::string(contextSuffix) + std::string(ending);
}
std::string_view offlineEncoderFile(UnifiedEncoderPrecision precision) {
    return precision == UnifiedEncoderPrecision::int8 ? offlineEncoderInt8File : offlineEncoderFp16File;
}
// The four shared files are always listed. An encoder is added just for offline variants, so
// without a variant, or with a streaming one, the result names no encoder.
FileSet requiredModels(const std::optional<std::string>& variant) {
    FileSet set = files({decoderFile, jointDecisionFile, vocab, metadata});
    if (variant && variant->starts_with("offline")) {
        // "offline-fp16" selects the fp16 encoder; an offline variant with another ending, or
        // plain "offline", falls back to int8.
        set.emplace(offlineEncoderFile(variant->ends_with("fp16") ? UnifiedEncoderPrecision::fp16
                                                                  : UnifiedEncoderPrecision::int8));
    }
    return set;
}
}  // namespace ParakeetUnified

namespace SenseVoice {
const FileSet& requiredModels() {
    static const FileSet set = files({preprocessorFile, encoderFile});
    return set;
}
FileSet requiredModels(const std::optional<std::string>& precision) {
    // An absent or unrecognised precision keeps this default, because an empty optional never
    // compares equal to a string.
    std::string_view encoderBundle = encoderFile;
    if (precision == "int8") encoderBundle = encoderInt8File;
    if (precision == "fp32") encoderBundle = encoderFp32File;
    return files({preprocessorFile, encoderBundle});
}
}  // namespace SenseVoice

namespace ParaformerZh {
const FileSet& requiredModels() {
    static const FileSet set =
        files({preprocessorFile, encoderFile, encoderInt8File, cifAlphasFile, decoderFile, decoderInt8File});
    return set;
}
}  // namespace ParaformerZh

namespace Canary {
FileSet requiredModels(CanaryPrecision precision) {
    // int4 is the starting choice that the two tests below replace; encoder and decoder must
    // change together so that their precisions match.
    std::string_view encoderName = encoderInt4;
    std::string_view decoderName = decoderInt4;
    if (precision == CanaryPrecision::fp16) encoderName = encoder, decoderName = decoder;
    if (precision == CanaryPrecision::int8) encoderName = encoderInt8, decoderName = decoderInt8;
    FileSet set = files({preprocessorFile, projectionFile, vocabularyFile});
    // The names chosen above carry no extension, so it is appended here, unlike the entries passed
    // to files().
    set.insert(std::string(encoderName) + ".mlmodelc");
    set.insert(std::string(decoderName) + ".mlmodelc");
    return set;
}
}  // namespace Canary

namespace CohereTranscribe {
const FileSet& requiredModels() {
    static const FileSet set = files({encoderCompiledFile, decoderCacheExternalV2CompiledFile, vocab});
    return set;
}
const FileSet& requiredModelsLegacy() {
    static const FileSet set = files({encoderCompiledFile, decoderCacheExternalCompiledFile, vocab});
    return set;
}
}  // namespace CohereTranscribe

namespace CuaS1Forms {
const FileSet& requiredModels() {
    static const FileSet set = files({modelFile});
    return set;
}
}  // namespace CuaS1Forms

namespace VAD {
const FileSet& requiredModels() {
    static const FileSet set = files({sileroVadFile});
    return set;
}
}  // namespace VAD

namespace FsmnVad {
const FileSet& requiredModels() {
    static const FileSet set = files({preprocessorFile, scorerFile});
    return set;
}
}  // namespace FsmnVad

}  // namespace DuzudAdeve::ModelNames
