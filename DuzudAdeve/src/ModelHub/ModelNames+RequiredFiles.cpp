/*
 * Maps a repository and an optional variant text to the set of files that must be present before
 * its models can load. One switch hands each repository to the namespace that owns its names. Many
 * repositories ignore the variant; the others read it as a precision or capacity, a keyword, or a
 * file path, so the same text can mean different things from one case to the next. The download
 * and loading code takes its default file names from here.
 */
#include "DuzudAdeve/ModelHub/ModelNames.h"
#include "DuzudAdeve/src/ModelHub/ModelNamesSupport.h"

namespace DuzudAdeve::ModelNames {

namespace {
// Variant text read as an enumeration's raw value; an absent variant matches nothing.
template <class E>
E caseOr(const std::optional<std::string>& variant, E fallback) {
    // Unrecognised text gives the fallback instead of an error, so a misspelt precision quietly
    // selects the default set.
    return fromRawValue<E>(variant.value_or(std::string())).value_or(fallback);
}

// The keywords must match exactly. "t64", "t128" and "t256" return just the files of that bucket,
// without the base set; "all" returns the base set and every bucket. An absent variant equals none
// of the literals, and like unknown text it gets the base set.
FileSet styleTts2Files(const std::optional<std::string>& variant) {
    if (variant == "all") return StyleTTS2::allModels();
    if (variant == "t64") return StyleTTS2::bucketModels(64);
    if (variant == "t128") return StyleTTS2::bucketModels(128);
    if (variant == "t256") return StyleTTS2::bucketModels(256);
    return StyleTTS2::requiredModels();
}
}  // namespace

FileSet getRequiredModelNames(Repo repo, const std::optional<std::string>& variant) {
    switch (repo) {
        case Repo::cuaS1Forms:
            return CuaS1Forms::requiredModels();
        case Repo::vad:
            return VAD::requiredModels();
        case Repo::parakeetV3:
            return ASR::requiredModelsV3(caseOr(variant, ParakeetEncoderPrecision::int8));
        case Repo::parakeetRedux:
        case Repo::parakeetUltra:
            // These two repositories share one fixed list and leave the variant unread, unlike
            // parakeetV3, where it picks the encoder precision.
            return detail::files({ASR::preprocessorFile, ASR::encoderFile, ASR::decoderFile, ASR::jointV3File});
        case Repo::parakeetV2:
            return ASR::requiredModels();
        case Repo::parakeetCtc110m:
        case Repo::parakeetCtc06b:
            return CTC::requiredModels();
        case Repo::senseVoiceSmall:
            return SenseVoice::requiredModels(variant);
        case Repo::campPlus:
            return CampPlus::requiredModels();
        case Repo::fsmnVad:
            return FsmnVad::requiredModels();
        case Repo::paraformerLargeZh:
            return ParaformerZh::requiredModels();
        case Repo::parakeetJa:
            return TDTJa::requiredModels();
        case Repo::parakeetEou160:
        case Repo::parakeetEou320:
        case Repo::parakeetEou1280:
            return ParakeetEOU::requiredModels();
        case Repo::nemotronStreaming2240:
        case Repo::nemotronStreaming1120:
        case Repo::nemotronStreaming560:
            return NemotronStreaming::requiredModels();
        case Repo::parakeetUnified:
            return ParakeetUnified::requiredModels(variant);
        case Repo::nemotronMultilingual:
            return detail::files({"preprocessor.mlmodelc", "encoder.mlmodelc", "decoder.mlmodelc", "joint.mlmodelc",
                                  "decoder_joint.mlmodelc", "decoder_joint_noencproj.mlmodelc",
                                  "joint_noencproj_batched.mlmodelc"});
        case Repo::diarizer:
            // Comparing an optional with a literal is false when it is empty, so no variant means
            // the plain Diarizer set.
            return variant == "offline" ? OfflineDiarizer::requiredModels() : Diarizer::requiredModels();
        case Repo::kokoro:
            return G2P::requiredModels();
        case Repo::kokoroAne:
            return KokoroAne::requiredModels();
        case Repo::kokoroAneZh:
            return KokoroAne::requiredModelsZh();
        case Repo::kokoroAneJa:
            return KokoroAne::requiredModelsJa();
        case Repo::sortformer:
            // The variant is taken as a complete relative path, extension included, such as the
            // result of Sortformer::fileName. It replaces the default set, so just that one bundle
            // is required.
            return variant ? FileSet{*variant} : Sortformer::requiredModels();
        case Repo::nemotron3Diarization:
            // As for sortformer, the given path stands alone: the two asset files are then not
            // part of the result and must be requested separately if needed.
            return variant ? FileSet{*variant} : Nemotron3::requiredAssets();
        case Repo::lseendAmi:
        case Repo::lseendCallHome:
        case Repo::lseendDihard2:
        case Repo::lseendDihard3:
            // Here the extension is added, so the variant must come without it:
            // "500ms/ls_eend_ami_500ms" becomes "500ms/ls_eend_ami_500ms.mlmodelc". Passing a full
            // file name would double the extension.
            return variant ? FileSet{*variant + ".mlmodelc"} : LSEEND::requiredModels();
        case Repo::pocketTts:
            return PocketTTS::requiredModels();
        case Repo::multilingualG2p:
            return MultilingualG2P::requiredModels();
        case Repo::parakeetTdtCtc110m:
            return ASR::requiredModelsFused();
        case Repo::cohereTranscribeCoreml:
            return CohereTranscribe::requiredModels();
        case Repo::canary1bV2:
            return Canary::requiredModels(caseOr(variant, CanaryPrecision::int4));
        case Repo::styletts2:
            return styleTts2Files(variant);
        case Repo::supertonic3:
            return Supertonic3::requiredFiles(variant);
        case Repo::neuTts:
            return NeuTts::requiredModels();
        case Repo::luxtts:
            return LuxTts::requiredFiles(variant);
        case Repo::inflectMicro:
        case Repo::inflectNano:
            return Inflect::requiredModels();
        case Repo::chatterbox:
            return Chatterbox::requiredModels();
        case Repo::chatterboxNano:
            return ChatterboxNano::requiredModels(caseOr(variant, ChatterboxNanoOutputCapacity::standard));
    }
    // A value outside the enumeration yields an empty set, which callers see as nothing required.
    return {};
}

}  // namespace DuzudAdeve::ModelNames
