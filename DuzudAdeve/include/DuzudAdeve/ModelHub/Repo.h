#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "DuzudAdeve/Shared/EnumCases.h"

namespace DuzudAdeve {

// Every model repository the package fetches from the model hub and keeps in its model cache.
// The raw value is the repository id: "VirelInference/" + name(repo).
enum class Repo {
    cuaS1Forms,
    vad,
    parakeetV3,
    parakeetRedux,
    parakeetUltra,
    parakeetV2,
    parakeetCtc110m,
    parakeetCtc06b,
    senseVoiceSmall,
    campPlus,
    fsmnVad,
    paraformerLargeZh,
    parakeetJa,
    parakeetEou160,
    parakeetEou320,
    parakeetEou1280,
    nemotronStreaming2240,
    nemotronStreaming1120,
    nemotronStreaming560,
    parakeetUnified,
    nemotronMultilingual,
    diarizer,
    kokoro,
    kokoroAne,
    kokoroAneZh,
    kokoroAneJa,
    sortformer,
    nemotron3Diarization,
    lseendAmi,
    lseendCallHome,
    lseendDihard2,
    lseendDihard3,
    pocketTts,
    multilingualG2p,
    parakeetTdtCtc110m,
    cohereTranscribeCoreml,
    canary1bV2,
    styletts2,
    supertonic3,
    neuTts,
    luxtts,
    inflectMicro,
    inflectNano,
    chatterbox,
    chatterboxNano,
};

std::string rawValue(Repo repo);
// The repository name, with a variant suffix after a "/" for variant repositories.
std::string_view name(Repo repo);
// The hub repository id used in hub addresses (variant repositories share their parent's).
std::string remotePath(Repo repo);
// The folder inside the hub repository holding this repository's files; none at the root.
std::optional<std::string> subPath(Repo repo);
// The folder inside the local models directory; may contain one "/".
std::string folderName(Repo repo);
std::string_view revision(Repo repo);

// Which encoder bundle of the Parakeet TDT v3 repository is used.
enum class ParakeetEncoderPrecision { int8, int8V2, int4 };
std::string_view rawValue(ParakeetEncoderPrecision precision);
std::string_view encoderFileName(ParakeetEncoderPrecision precision);

template <>
struct EnumCases<Repo> {
    static constexpr std::array values = {
        Repo::cuaS1Forms,
        Repo::vad,
        Repo::parakeetV3,
        Repo::parakeetRedux,
        Repo::parakeetUltra,
        Repo::parakeetV2,
        Repo::parakeetCtc110m,
        Repo::parakeetCtc06b,
        Repo::senseVoiceSmall,
        Repo::campPlus,
        Repo::fsmnVad,
        Repo::paraformerLargeZh,
        Repo::parakeetJa,
        Repo::parakeetEou160,
        Repo::parakeetEou320,
        Repo::parakeetEou1280,
        Repo::nemotronStreaming2240,
        Repo::nemotronStreaming1120,
        Repo::nemotronStreaming560,
        Repo::parakeetUnified,
        Repo::nemotronMultilingual,
        Repo::diarizer,
        Repo::kokoro,
        Repo::kokoroAne,
        Repo::kokoroAneZh,
        Repo::kokoroAneJa,
        Repo::sortformer,
        Repo::nemotron3Diarization,
        Repo::lseendAmi,
        Repo::lseendCallHome,
        Repo::lseendDihard2,
        Repo::lseendDihard3,
        Repo::pocketTts,
        Repo::multilingualG2p,
        Repo::parakeetTdtCtc110m,
        Repo::cohereTranscribeCoreml,
        Repo::canary1bV2,
        Repo::styletts2,
        Repo::supertonic3,
        Repo::neuTts,
        Repo::luxtts,
        Repo::inflectMicro,
        Repo::inflectNano,
        Repo::chatterbox,
        Repo::chatterboxNano,
    };
};

template <>
struct EnumCases<ParakeetEncoderPrecision> {
    static constexpr std::array values = {ParakeetEncoderPrecision::int8, ParakeetEncoderPrecision::int8V2,
                                          ParakeetEncoderPrecision::int4};
};

}  // namespace DuzudAdeve
