/*
 * Maps each Repo value to its remote name, the path inside the remote repository, the local folder
 * and the revision, and encoder precisions to their text and file names. Nearly everything about a
 * repository derives from one table row, looked up by the enumeration's numeric value. In a row's
 * name the part before the first slash is the remote repository and the rest a folder within it,
 * which remotePath() and subPath() take apart.
 */
#include "DuzudAdeve/ModelHub/Repo.h"

#include <stdexcept>

namespace DuzudAdeve {

namespace {

constexpr std::string_view kOrganisation = "VirelInference/";

// One repository's entry in kRows. Adding or moving an enumerator means making the same change at
// the same position in the table, or later values would pick up their neighbour's names.
struct Row {
    std::string_view name;
    // Only where the folder does not follow the rule: `name` without any "-coreml".
    std::string_view fixedFolderName;
};

// Indexed by the enumeration; the order is the declaration order.
constexpr std::array<Row, 45> kRows = {{
    {"cua-s1-forms-coreml", {}},
    {"silero-vad-coreml", {}},
    {"parakeet-tdt-0.6b-v3-coreml", {}},
    {"parakeet-redux-coreml", {}},
    {"parakeet-ultra-coreml", {}},
    {"parakeet-tdt-0.6b-v2-coreml", {}},
    {"parakeet-ctc-110m-coreml", "parakeet-ctc-110m-coreml"},
    {"parakeet-ctc-0.6b-coreml", "parakeet-ctc-0.6b-coreml"},
    {"sensevoice-small-coreml", {}},
    {"campplus-coreml", {}},
    {"fsmn-vad-coreml", {}},
    {"paraformer-large-zh-coreml", {}},
    {"parakeet-0.6b-ja-coreml", "parakeet-ja"},
    {"parakeet-realtime-eou-120m-coreml/160ms", "parakeet-eou-streaming/160ms"},
    {"parakeet-realtime-eou-120m-coreml/320ms", "parakeet-eou-streaming/320ms"},
    {"parakeet-realtime-eou-120m-coreml/1280ms", "parakeet-eou-streaming/1280ms"},
    {"nemotron-speech-streaming-en-0.6b-coreml/2240ms", "nemotron-streaming/2240ms"},
    {"nemotron-speech-streaming-en-0.6b-coreml/1120ms", "nemotron-streaming/1120ms"},
    {"nemotron-speech-streaming-en-0.6b-coreml/560ms", "nemotron-streaming/560ms"},
    {"parakeet-unified-en-0.6b-coreml", {}},
    {"Nemotron-3.5-ASR-Streaming-Multilingual-0.6b-CoreML", "nemotron-multilingual"},
    {"speaker-diarization-coreml", {}},
    {"kokoro-82m-coreml", "kokoro"},
    {"kokoro-82m-coreml/ANE", "kokoro-82m-coreml/ANE"},
    {"kokoro-82m-coreml/ANE-zh", "kokoro-82m-coreml/ANE-zh"},
    {"kokoro-82m-coreml/ANE-ja", "kokoro-82m-coreml/ANE-ja"},
    {"diar-streaming-sortformer-coreml", "sortformer"},
    {"nemotron-3-diarization-coreml", {}},
    {"ls-eend-coreml/optimized/ami", "ls-eend/ami"},
    {"ls-eend-coreml/optimized/ch", "ls-eend/ch"},
    {"ls-eend-coreml/optimized/dih2", "ls-eend/dih2"},
    {"ls-eend-coreml/optimized/dih3", "ls-eend/dih3"},
    {"pocket-tts-coreml", {}},
    {"charsiu-g2p-byt5-coreml", {}},
    {"parakeet-tdt-ctc-110m-coreml", {}},
    {"cohere-transcribe-03-2026-coreml/q8", "cohere-transcribe/q8"},
    {"canary-1b-v2-coreml", {}},
    {"StyleTTS-2-coreml/iteration_3/compiled", "styletts2"},
    {"supertonic-3-coreml", {}},
    {"neutts-2e-coreml", {}},
    {"luxtts-coreml", {}},
    {"inflect-v2-coreml/micro", "inflect-v2-coreml/micro"},
    {"inflect-v2-coreml/nano", "inflect-v2-coreml/nano"},
    {"chatterbox-multilingual-coreml", {}},
    {"chatterbox-nano-coreml", {}},
}};

// A value cast from outside the enumeration throws instead of reading past the table; a negative
// one turns into a huge index and is refused too.
const Row& row(Repo repo) {
    const auto index = static_cast<std::size_t>(repo);
    if (index >= kRows.size()) throw std::invalid_argument("unknown repository");
    return kRows[index];
}

// Removes every occurrence, not just one at the end, and is case-sensitive.
// "inflect-v2-coreml/micro" would become "inflect-v2/micro", which is why that row fixes its
// folder name.
std::string withoutCoremlSuffix(std::string_view text) {
    constexpr std::string_view suffix = "-coreml";
    std::string result;
    std::size_t start = 0;
    for (std::size_t at = text.find(suffix); at != std::string_view::npos; at = text.find(suffix, start)) {
        result.append(text.substr(start, at - start));
        start = at + suffix.size();
    }
    result.append(text.substr(start));
    return result;
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view name(Repo repo) {
    return row(repo).name;
}

// Keeps any folder part of the name; remotePath() is the one that cuts it off.
std::string rawValue(Repo repo) {
    return std::string(kOrganisation) + std::string(name(repo));
}

std::string remotePath(Repo repo) {
    const std::string_view n = name(repo);
    // Without a slash, find() returns npos and substr() keeps the whole name.
    // "ls-eend-coreml/optimized/ami" leaves "ls-eend-coreml" after the organisation prefix.
    return std::string(kOrganisation) + std::string(n.substr(0, n.find('/')));
}

// Empty when the files are not confined to a subfolder.
std::optional<std::string> subPath(Repo repo) {
    // For these three the remote folder differs from the text after the slash in the table: the
    // row says "2240ms" while the folder is "nemotron_coreml_2240ms". They must be handled before
    // the general rule below.
    switch (repo) {
        case Repo::nemotronStreaming2240:
            return "nemotron_coreml_2240ms";
        case Repo::nemotronStreaming1120:
            return "nemotron_coreml_1120ms";
        case Repo::nemotronStreaming560:
            return "nemotron_coreml_560ms";
        default:
            break;
    }
    const std::string_view n = name(repo);
    const auto slash = n.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    // Splits at the first slash only, so deeper paths survive: "ls-eend-coreml/optimized/ami"
    // gives "optimized/ami".
    return std::string(n.substr(slash + 1));
}

// A fixed name wins; otherwise the rule applies, turning "silero-vad-coreml" into "silero-vad".
// Fixed names may contain slashes and so describe nested folders.
std::string folderName(Repo repo) {
    const Row& r = row(repo);
    if (!r.fixedFolderName.empty()) return std::string(r.fixedFolderName);
    return withoutCoremlSuffix(r.name);
}

std::string_view revision(Repo repo) {
    // The diarizer is held at one fixed revision, so later changes on main do not reach it.
    return repo == Repo::diarizer ? "df2625ac79a7ac6b65ad868fee6d80f320da4232" : "main";
}

std::string_view rawValue(ParakeetEncoderPrecision precision) {
    switch (precision) {
        case ParakeetEncoderPrecision::int8:
            return "int8";
        case ParakeetEncoderPrecision::int8V2:
            return "int8-v2";
        case ParakeetEncoderPrecision::int4:
            return "int4";
    }
    return {};
}

// The plain name belongs to int8, with no precision in it. ASR::requiredModelsV3() puts this
// result straight into its set, so a new precision needs a case here or it would add an empty
// name.
std::string_view encoderFileName(ParakeetEncoderPrecision precision) {
    switch (precision) {
        case ParakeetEncoderPrecision::int8:
            return "Encoder.mlmodelc";
        case ParakeetEncoderPrecision::int8V2:
            return "Encoder_v2.mlmodelc";
        case ParakeetEncoderPrecision::int4:
            return "EncoderInt4.mlmodelc";
    }
    return {};
}

}  // namespace DuzudAdeve
