/*
 * Builds the relative paths and required file sets for speaker-related models. Fixed sets are
 * function-local statics, built on first use and handed out by reference, while Sortformer and
 * LSEEND assemble theirs on each call from their variant enumerations. In those two, the path
 * builders feed the required sets, so a changed name or directory reaches both the lookups and the
 * downloads.
 */
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ModelHub/ModelNamesSupport.h"

namespace DuzudAdeve::ModelNames {

using detail::files;

namespace Diarizer {
const FileSet& requiredModels() {
    static const FileSet set = files({segmentationFile, embeddingFile});
    return set;
}
}  // namespace Diarizer

namespace OfflineDiarizer {
const FileSet& requiredModels() {
    static const FileSet set = files({segmentationFile, fbankFile, embeddingFile, pldaRhoFile, pldaParameters});
    return set;
}
}  // namespace OfflineDiarizer

namespace CampPlus {
const FileSet& requiredModels() {
    static const FileSet set = files({preprocessorFile, modelFile});
    return set;
}
}  // namespace CampPlus

namespace Nemotron3 {
const FileSet& requiredAssets() {
    static const FileSet set = files({silenceEmbeddingFile, preEncodeProjectionFile});
    return set;
}
}  // namespace Nemotron3

namespace Sortformer {
std::string_view rawValue(ModelPrecision precision) {
    return precision == ModelPrecision::fp16 ? "fp16" : "palettized";
}

std::string_view subdirectory(ModelPrecision precision) {
    return precision == ModelPrecision::fp16 ? "v3/fp16" : "v3/palettized";
}

std::string_view name(Variant variant) {
    switch (variant) {
        case Variant::fastV2:
            return "Sortformer_v2";
        case Variant::fastV2_1:
            return "Sortformer_v2.1";
        case Variant::balancedV2:
            return "SortformerNvidiaLow_v2";
        case Variant::balancedV2_1:
            return "SortformerNvidiaLow_v2.1";
        case Variant::highContextV2:
            return "SortformerNvidiaHigh_v2";
        case Variant::highContextV2_1:
            return "SortformerNvidiaHigh_v2.1";
        case Variant::efficientV2_1:
            return "SortformerEfficient_v2.1";
    }
    // Reached just for a value outside the enumeration; fileName would then yield a path with an
    // empty model name.
    return {};
}

// Joins directory, name and extension: balancedV2_1 at fp16 gives
// "v3/fp16/SortformerNvidiaLow_v2.1.mlmodelc". The result is a path relative to the repository
// folder, not a bare file name.
std::string fileName(Variant variant, ModelPrecision precision) {
    return std::string(subdirectory(precision)) + "/" + std::string(name(variant)) + ".mlmodelc";
}

std::string bundle(Variant variant, ModelPrecision precision) {
    return fileName(variant, precision);
}

std::string offlineBundle(ModelPrecision precision) {
    return std::string(subdirectory(precision)) + "/" + std::string(offlineModelName) + ".mlmodelc";
}

// Holds one bundle per variant, with no precision passed to fileName, so just the default
// precision is required. The offlineBundle path is not added.
FileSet requiredModels() {
    FileSet set;
    for (Variant variant : allCases<Variant>()) set.insert(fileName(variant));
    return set;
}
}  // namespace Sortformer

namespace LSEEND {
std::string_view description(Variant variant) {
    switch (variant) {
        case Variant::ami:
            return "ls_eend_ami";
        case Variant::callhome:
            return "ls_eend_ch";
        case Variant::dihard2:
            return "ls_eend_dih2";
        case Variant::dihard3:
            return "ls_eend_dih3";
    }
    return {};
}

Repo repo(Variant variant) {
    switch (variant) {
        case Variant::ami:
            return Repo::lseendAmi;
        case Variant::callhome:
            return Repo::lseendCallHome;
        case Variant::dihard2:
            return Repo::lseendDihard2;
        case Variant::dihard3:
            return Repo::lseendDihard3;
    }
    // There is no neutral repository to return, so a value outside the enumeration ends up at
    // lseendDihard3.
    return Repo::lseendDihard3;
}

// The raw value counts steps of 100 ms: a raw value of 5 gives "500ms". The text serves both as
// directory and as name suffix.
std::string description(StepSize step) {
    return std::to_string(rawValue(step) * 100) + "ms";
}

std::string name(Variant variant, StepSize step) {
    return std::string(description(variant)) + "_" + description(step);
}

// For ami and a raw step value of 5 this gives "500ms/ls_eend_ami_500ms.mlmodelc"; the step
// appears twice, so both places must change together.
std::string fileName(Variant variant, StepSize step) {
    return description(step) + "/" + name(variant, step) + ".mlmodelc";
}

std::vector<std::string> bundle(Variant variant, StepSize step) {
    return {fileName(variant, step)};
}

std::vector<std::string> defaultBundle() {
    return bundle(defaultVariant, defaultStep);
}

// Covers every pairing of variant and step, although repo maps each variant to its own repository.
// Pass a variant to getRequiredModelNames to get a single bundle.
FileSet requiredModels() {
    FileSet set;
    for (Variant variant : allCases<Variant>()) {
        for (StepSize step : allCases<StepSize>()) set.insert(fileName(variant, step));
    }
    return set;
}
}  // namespace LSEEND

}  // namespace DuzudAdeve::ModelNames
