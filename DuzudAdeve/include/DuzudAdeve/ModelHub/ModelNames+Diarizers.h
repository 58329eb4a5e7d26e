#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DuzudAdeve/ModelHub/ModelNames.h"

// Model files of the diarizers and speaker models.
namespace DuzudAdeve::ModelNames {

// Chunked diarizer: segmentation and speaker embedding.
namespace Diarizer {
inline constexpr std::string_view segmentation = "pyannote_segmentation";
inline constexpr std::string_view segmentationFile = "pyannote_segmentation.mlmodelc";
inline constexpr std::string_view embedding = "wespeaker_v2";
inline constexpr std::string_view embeddingFile = "wespeaker_v2.mlmodelc";
const FileSet& requiredModels();
}  // namespace Diarizer

// Whole-recording diarizer with PLDA scoring (same repository as the chunked diarizer).
namespace OfflineDiarizer {
inline constexpr std::string_view segmentation = "Segmentation";
inline constexpr std::string_view segmentationFile = "Segmentation.mlmodelc";
inline constexpr std::string_view segmentationPath = "Segmentation.mlmodelc";
inline constexpr std::string_view fbank = "FBank";
inline constexpr std::string_view fbankFile = "FBank.mlmodelc";
inline constexpr std::string_view fbankPath = "FBank.mlmodelc";
inline constexpr std::string_view embedding = "Embedding";
inline constexpr std::string_view embeddingFile = "Embedding.mlmodelc";
inline constexpr std::string_view embeddingPath = "Embedding.mlmodelc";
inline constexpr std::string_view pldaRho = "PldaRho";
inline constexpr std::string_view pldaRhoFile = "PldaRho.mlmodelc";
inline constexpr std::string_view pldaRhoPath = "PldaRho.mlmodelc";
inline constexpr std::string_view pldaParameters = "plda-parameters.json";
const FileSet& requiredModels();
}  // namespace OfflineDiarizer

// CAM++ speaker embedding.
namespace CampPlus {
inline constexpr std::string_view preprocessor = "CamPlusPreprocessor";
inline constexpr std::string_view preprocessorFile = "CamPlusPreprocessor.mlmodelc";
inline constexpr std::string_view model = "CamPlusPlus";
inline constexpr std::string_view modelFile = "CamPlusPlus.mlmodelc";
const FileSet& requiredModels();
}  // namespace CampPlus

// Side assets of the Nemotron 3 diarizer and the release marker of its cached copy.
namespace Nemotron3 {
inline constexpr std::string_view silenceEmbeddingFile = "learnable_sil_emb.bin";
inline constexpr std::string_view preEncodeProjectionFile = "pre_encode_proj_t.bin";
inline constexpr std::string_view weightsVersion = "ga-2026-09-23";
inline constexpr std::string_view weightsVersionFile = ".duzudadeve-nemotron3-weights";
const FileSet& requiredAssets();
}  // namespace Nemotron3

// Streaming Sortformer diarizer: several variants and precisions in one repository.
namespace Sortformer {
enum class ModelPrecision { fp16, palettized };
std::string_view rawValue(ModelPrecision precision);
std::string_view subdirectory(ModelPrecision precision);

enum class Variant { fastV2, fastV2_1, balancedV2, balancedV2_1, highContextV2, highContextV2_1, efficientV2_1 };
std::string_view name(Variant variant);  // the bundle's base name
std::string fileName(Variant variant, ModelPrecision precision = ModelPrecision::fp16);

inline constexpr std::string_view modelsSubdirectory = "v3/fp16";
inline constexpr Variant defaultVariant = Variant::fastV2_1;
inline constexpr std::string_view defaultBundle = "v3/fp16/Sortformer_v2.1.mlmodelc";
inline constexpr std::string_view offlineModelName = "SortformerOffline_v2.1";

std::string bundle(Variant variant, ModelPrecision precision = ModelPrecision::fp16);
// The configuration presets that go with these names are declared with SortformerConfig.
std::string offlineBundle(ModelPrecision precision);
FileSet requiredModels();  // the fp16 bundle of every variant
}  // namespace Sortformer

// LS-EEND diarizer: one repository per variant, one bundle per step size.
namespace LSEEND {
enum class Variant { ami, callhome, dihard2, dihard3 };
std::string_view description(Variant variant);  // also its name
Repo repo(Variant variant);

enum class StepSize { step100ms = 1, step200ms = 2, step300ms = 3, step400ms = 4, step500ms = 5 };
constexpr int rawValue(StepSize step) {
    return static_cast<int>(step);
}
std::string description(StepSize step);  // "100ms"

std::string name(Variant variant, StepSize step);      // "ls_eend_ami_300ms"
std::string fileName(Variant variant, StepSize step);  // "300ms/ls_eend_ami_300ms.mlmodelc"
std::vector<std::string> bundle(Variant variant, StepSize step);

inline constexpr Variant defaultVariant = Variant::dihard3;
inline constexpr StepSize defaultStep = StepSize::step100ms;
std::vector<std::string> defaultBundle();
FileSet requiredModels();  // every variant at every step size
}  // namespace LSEEND

}  // namespace DuzudAdeve::ModelNames

namespace DuzudAdeve {

template <>
struct EnumCases<ModelNames::Sortformer::ModelPrecision> {
    using E = ModelNames::Sortformer::ModelPrecision;
    static constexpr std::array values = {E::fp16, E::palettized};
};

template <>
struct EnumCases<ModelNames::Sortformer::Variant> {
    using E = ModelNames::Sortformer::Variant;
    static constexpr std::array values = {E::fastV2,        E::fastV2_1,        E::balancedV2,   E::balancedV2_1,
                                          E::highContextV2, E::highContextV2_1, E::efficientV2_1};
};

template <>
struct EnumCases<ModelNames::LSEEND::Variant> {
    using E = ModelNames::LSEEND::Variant;
    static constexpr std::array values = {E::ami, E::callhome, E::dihard2, E::dihard3};
};

template <>
struct EnumCases<ModelNames::LSEEND::StepSize> {
    using E = ModelNames::LSEEND::StepSize;
    static constexpr std::array values = {E::step100ms, E::step200ms, E::step300ms, E::step400ms, E::step500ms};
};

}  // namespace DuzudAdeve
