/*
 * Builds the required file sets for text-to-speech and grapheme-to-phoneme models. Sets without
 * parameters are mostly cached in function-local statics and returned by reference; sets that
 * depend on a precision, placement, bucket or variant are put together on each call and returned
 * by value. Larger sets grow from smaller ones through unite or insert on a copy, so the shared
 * statics stay unchanged.
 */
#include <cstdlib>

#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/ModelHub/Variants/InflectConstants.h"
#include "DuzudAdeve/src/ModelHub/ModelNamesSupport.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve::ModelNames {

using detail::files;
using detail::unite;

namespace G2P {
const FileSet& requiredModels() {
    static const FileSet set = files({encoderFile, decoderFile, vocabularyFile});
    return set;
}
}  // namespace G2P

namespace MultilingualG2P {
const FileSet& requiredModels() {
    static const FileSet set = files({encoderFile, decoderFile});
    return set;
}
}  // namespace MultilingualG2P

namespace KokoroAne {
// The seven model bundles are common to all three languages. The functions below add the
// vocabulary and a default voice, and the Chinese set also g2pwModelZh.
const FileSet& requiredCoreMLModels() {
    static const FileSet set = files({albert, postAlbert, alignment, prosody, noise, vocoder, tail});
    return set;
}
FileSet requiredModels() {
    return unite(requiredCoreMLModels(), {vocab, defaultVoiceFile});
}
FileSet requiredModelsZh() {
    return unite(requiredCoreMLModels(), {vocab, defaultVoiceFileZh, g2pwModelZh});
}
FileSet requiredModelsJa() {
    return unite(requiredCoreMLModels(), {vocab, defaultVoiceFileJa});
}
}  // namespace KokoroAne

namespace PocketTTS {
// Just fp16 has its own file name here; any other precision resolves to flowlmStepV2File.
std::string_view flowlmStepFile(PocketTtsPrecision precision) {
    return precision == PocketTtsPrecision::fp16 ? "flowlm_step.mlmodelc" : flowlmStepV2File;
}
// The precision matters for the gpu placement alone. The ane placement swaps in its own prefill
// and step bundles, and aneState lists pocketStateFile in place of the prefill, step and flow
// decoder bundles. The Mimi decoder and the constants directory are needed in all three.
FileSet requiredModels(PocketTtsPrecision precision, PocketTtsModelPlacement placement) {
    switch (placement) {
        case PocketTtsModelPlacement::gpu:
            return files(
                {condPrefillFile, flowlmStepFile(precision), flowDecoderFusedFile, mimiDecoderFile, constantsBinDir});
        case PocketTtsModelPlacement::ane:
            return files(
                {condPrefillAneFile, flowlmStepAneFile, flowDecoderFusedFile, mimiDecoderFile, constantsBinDir});
        case PocketTtsModelPlacement::aneState:
            return files({pocketStateFile, mimiDecoderFile, constantsBinDir});
    }
    return {};
}
FileSet requiredModels(PocketTtsPrecision precision) {
    return requiredModels(precision, PocketTtsModelPlacement::gpu);
}
const FileSet& requiredModels() {
    // Calls the two-argument overload, so the static does not depend on itself while it is being
    // initialised.
    static const FileSet set = requiredModels(PocketTtsPrecision::fp16, PocketTtsModelPlacement::gpu);
    return set;
}
}  // namespace PocketTTS

namespace StyleTTS2 {
const FileSet& requiredModels() {
    static const FileSet set =
        files({textEncoderFile, bertFile, refEncoderFile, fusedDiffusionSamplerFile, durationPredictorFile,
               fusedF0nHarSourceFile, decoderPreFile, decoderUpsampleFile});
    return set;
}
const FileSet& allModels() {
    static const FileSet set =
        unite(requiredModels(), {bertT64File, bertT128File, bertT256File, fusedDiffusionSamplerT64File,
                                 fusedDiffusionSamplerT128File, fusedDiffusionSamplerT256File});
    return set;
}
// Returns just the two bundles specific to a token bucket. Sizes are not rounded: 64 gives two
// files, while 100 matches no case and gives an empty set.
FileSet bucketModels(int tokens) {
    switch (tokens) {
        case 64:
            return files({bertT64File, fusedDiffusionSamplerT64File});
        case 128:
            return files({bertT128File, fusedDiffusionSamplerT128File});
        case 256:
            return files({bertT256File, fusedDiffusionSamplerT256File});
        default:
            return {};
    }
}
}  // namespace StyleTTS2

namespace Supertonic3 {
const FileSet& requiredModels() {
    static const FileSet set = files({textEncoderFile, durationPredictorFile, "VectorEstimator.mlmodelc", vocoderFile});
    return set;
}
const FileSet& requiredFiles() {
    static const FileSet set = unite(requiredModels(), {configFile, unicodeIndexerFile});
    return set;
}
const FileSet& sharedModelFiles() {
    static const FileSet set = files({textEncoderFile, durationPredictorFile, vocoderFile});
    return set;
}
const FileSet& companionFiles() {
    static const FileSet set = files({configFile, unicodeIndexerFile});
    return set;
}
// The bucket goes before the precision: bucket 128 with suffix "int4" appends "_L128_int4" to the
// base name. Either part can be absent.
std::string vectorEstimatorName(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket) {
    std::string name(vectorEstimator);
    if (bucket) name += "_L" + std::to_string(*bucket);
    if (precisionSuffix) name += "_" + *precisionSuffix;
    return name;
}
std::string vectorEstimatorFile(const std::optional<std::string>& precisionSuffix, std::optional<int> bucket) {
    const std::string file = vectorEstimatorName(precisionSuffix, bucket) + ".mlmodelc";
    // The plain estimator lies at the top level; as soon as a precision or a bucket is given, the
    // file is looked for in the variants directory.
    if (!precisionSuffix && !bucket) return file;
    return std::string(variantsSubdir) + "/" + file;
}
FileSet requiredFiles(const std::optional<std::string>& veVariant) {
    // The set is copied, so the inserts below do not alter the static behind sharedModelFiles.
    FileSet set = sharedModelFiles();
    set.insert(companionFiles().begin(), companionFiles().end());
    const std::string variant = veVariant.value_or(std::string());
    // Both prefixes are four characters long, which is what substr(4) strips: "dyn-int8" leaves
    // "int8" and yields one file, VectorEstimator_int8.mlmodelc.
    if (veVariant && variant.starts_with("dyn-")) {
        set.insert(std::string(variantsSubdir) + "/VectorEstimator_" + variant.substr(4) + ".mlmodelc");
    } else if (veVariant && variant.starts_with("ane-")) {
        // The ane form needs one estimator for each bucket in aneBuckets, all with the same
        // precision suffix, so the set grows with that list.
        for (int bucket : aneBuckets) {
            set.insert(std::string(variantsSubdir) + "/" + vectorEstimatorName(variant.substr(4), bucket) +
                       ".mlmodelc");
        }
    } else {
        // An absent variant and text with neither prefix both end here, with the plain top-level
        // estimator.
        set.insert(vectorEstimatorFile());
    }
    return set;
}
}  // namespace Supertonic3

namespace Inflect {
std::string synthesizerFile(int frames) {
    return "synthesizer_f" + std::to_string(frames) + ".mlmodelc";
}
const FileSet& requiredModels() {
    // The lambda runs once, on the first call, and adds one synthesizer per frame bucket to the
    // encoder. A new entry in frameBuckets therefore becomes a required file without a change
    // here; a bucket of 200 would add "synthesizer_f200.mlmodelc".
    static const FileSet set = [] {
        FileSet s = files({encoderFile});
        for (int frames : InflectConstants::frameBuckets) s.insert(synthesizerFile(frames));
        return s;
    }();
    return set;
}
}  // namespace Inflect

namespace LuxTts {
std::optional<std::string> variantOverride() {
    // The environment is read on each call, not cached, so a change made while the program runs
    // affects later calls.
    const char* raw = std::getenv("DUZUDADEVE_LUXTTS_VARIANT");
    if (!raw) return std::nullopt;
    const std::string value = platform::text::lowercased(platform::text::trimmed(raw));
    // Surrounding space and letter case are already removed at this point. Text that names neither
    // variant is treated like an unset variable, so defaultVariant falls back to gpuVariant.
    if (value == gpuVariant || value == aneVariant) return value;
    return std::nullopt;
}
std::string defaultVariant() {
    return variantOverride().value_or(std::string(gpuVariant));
}
std::string textEncoderFile(std::string_view variant) {
    return std::string(variant) + "/TextEncoder.mlmodelc";
}
std::string fmDecoderFile(std::string_view variant) {
    return std::string(variant) + "/FmDecoder.mlmodelc";
}
FileSet requiredFiles(const std::optional<std::string>& variant) {
    // An explicit variant wins over the environment and is used as it stands for the directory
    // name. Just the text encoder and the decoder depend on it; the two vocoders, the tokens and
    // the configuration are the same for both.
    const std::string chosen = variant ? *variant : defaultVariant();
    FileSet set = files({vocoder282File, vocoder555File, tokensFile, configFile});
    set.insert(textEncoderFile(chosen));
    set.insert(fmDecoderFile(chosen));
    return set;
}
}  // namespace LuxTts

namespace NeuTts {
const FileSet& requiredModels() {
    static const FileSet set = files({prefillFile, decodeFile, codecFile});
    return set;
}
}  // namespace NeuTts

namespace Chatterbox {
const FileSet& requiredModels() {
    static const FileSet set = files({prefillFile, decodeFile, flowFile, vocoderFile});
    return set;
}
}  // namespace Chatterbox

namespace ChatterboxNano {
const FileSet& requiredModels() {
    static const FileSet set = files({prefillFile, decodeFile, flowFile, vocoderFile});
    return set;
}
// The extended capacity replaces the flow and vocoder bundles and keeps the same prefill and
// decode files, so switching capacity needs two new bundles, not four.
FileSet requiredModels(ChatterboxNanoOutputCapacity capacity) {
    if (capacity == ChatterboxNanoOutputCapacity::standard) return requiredModels();
    return files({prefillFile, decodeFile, flowFileExtended, vocoderFileExtended});
}
}  // namespace ChatterboxNano

}  // namespace DuzudAdeve::ModelNames
