// Loading the encoder, one decoder variant and the vocabulary; token ids back to text.
#include <charconv>
#include <limits>

#include "DuzudAdeve/ASR/Cohere/CohereAsrError.h"
#include "DuzudAdeve/Shared/TextValue.h"
#include "DuzudAdeve/src/ASR/Cohere/CohereInternals.h"
#include "DuzudAdeve/src/Shared/FileBytes.h"
#include "platform/foundation/JsonLibrary.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Trimming.h"

namespace DuzudAdeve {

namespace {

// One character but three bytes in UTF-8, so replacing it with a space shortens the text by two
// bytes.
constexpr std::string_view wordStart = "\u2581";

// substr clamps to the end of the text, so a text shorter than the prefix compares unequal instead
// of throwing.
bool startsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

std::string_view compiledFileName(CohereDecoderVariant variant) {
    return variant == CohereDecoderVariant::v2 ? "cohere_decoder_cache_external_v2.mlmodelc"
                                               : "cohere_decoder_cache_external.mlmodelc";
}

// Must match the decoder file chosen by compiledFileName, since the pipeline passes this flag to
// the decoder loop to select the kind of self-attention mask.
bool usesStaticSelfMask(CohereDecoderVariant variant) { return variant == CohereDecoderVariant::v2; }

std::string_view caseName(CohereDecoderVariant variant) { return variant == CohereDecoderVariant::v2 ? "v2" : "v1"; }

const AppLogger& CohereInternals::logger() {
    // Built on first use, which C++ makes thread-safe, so it does not depend on the order in which
    // static objects are initialised.
    static const AppLogger log("CoherePipeline");
    return log;
}

// Assembles models that are already open and skips the checks of loadModels: neither the decoder's
// inputs nor the vocabulary is examined.
CohereLoadedModels CohereInternals::makeLoadedModels(std::shared_ptr<const platform::NeuralModel> encoder,
                                                     std::shared_ptr<const platform::NeuralModel> decoder,
                                                     std::map<int, std::string> vocabulary,
                                                     CohereDecoderVariant variant) {
    return CohereLoadedModels(std::move(encoder), std::move(decoder), std::move(vocabulary), variant);
}

CohereLoadedModels CoherePipeline::loadModels(const std::filesystem::path& encoderDir,
                                              const std::filesystem::path& decoderDir,
                                              const std::filesystem::path& vocabDir, DecoderVariant variant,
                                              platform::ComputeUnits computeUnits) {
    return CohereInternals::loadModels(encoderDir, decoderDir, vocabDir, variant, computeUnits,
                                       [](const std::filesystem::path& bundle,
                                          const platform::ModelConfiguration& configuration) {
                                           return std::shared_ptr<const platform::NeuralModel>(
                                               platform::loadModel(bundle, configuration));
                                       });
}

// Checks the cheapest condition first: a missing decoder file is reported before the encoder is
// opened. The vocabulary is read last, so if it fails, both models have been loaded and are
// released as the exception unwinds.
CohereLoadedModels CohereInternals::loadModels(const std::filesystem::path& encoderDir,
                                               const std::filesystem::path& decoderDir,
                                               const std::filesystem::path& vocabDir, CohereDecoderVariant variant,
                                               platform::ComputeUnits computeUnits, const Loader& loader) {
    platform::ModelConfiguration configuration;
    configuration.computeUnits = computeUnits;
    const auto encoderPath = encoderDir / "cohere_encoder.mlmodelc";
    const auto decoderPath = decoderDir / compiledFileName(variant);
    // The overload with an error code does not throw on a file system error but returns false, so
    // an unreadable path is reported as a missing decoder.
    std::error_code ignored;
    if (!std::filesystem::exists(decoderPath, ignored)) {
        throw CohereAsrError::modelNotFound("Decoder not found at " + decoderPath.string() +
                                            " (variant: " + std::string(caseName(variant)) + ").");
    }
    logger().info("Loading encoder from " + encoderPath.string());
    auto encoder = loader(encoderPath, configuration);
    logger().info("Loading decoder from " + decoderPath.string());
    auto decoder = loader(decoderPath, configuration);
    // Rejects a decoder of another kind at load time, where the message can name the file, rather
    // than during the first transcription.
    if (!decoder->description().input("k_cache_0")) {
        throw CohereAsrError::decodingFailed("Decoder " + decoderPath.string() +
                                             " is not cache-external (missing k_cache_0).");
    }
    auto vocabulary = loadVocabulary(vocabDir);
    return CohereLoadedModels(std::move(encoder), std::move(decoder), std::move(vocabulary), variant);
}

std::map<int, std::string> CohereInternals::loadVocabulary(const std::filesystem::path& vocabDir) {
    // Malformed JSON throws the JSON library's own exception here; the errors below cover
    // well-formed documents of the wrong shape.
    const auto document = nlohmann::json::parse(readFileBytes(vocabDir / "vocab.json"));
    if (!document.is_object()) throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    // Checks every value before building the map, including those whose key is later skipped, so
    // one value that is not a string rejects the whole vocabulary.
    for (const auto& [name, value] : document.items()) {
        if (!value.is_string()) throw CohereAsrError::modelNotFound("Invalid vocab.json format");
    }
    std::map<int, std::string> vocabulary;
    for (const auto& [name, value] : document.items()) {
        const auto id = TextValue::parseInteger(name);
        // JSON keys are strings, so ids have to be parsed. Keys that are not integers or do not
        // fit an int are skipped without an error.
        if (!id || *id < std::numeric_limits<int>::min() || *id > std::numeric_limits<int>::max()) continue;
        vocabulary[static_cast<int>(*id)] = value.get<std::string>();
    }
    logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens");
    return vocabulary;
}

std::optional<std::uint8_t> CohereInternals::parseByteFallback(std::string_view piece) {
    // Accepts exactly the form <0xHH>: "<0x41>" is six characters long and yields 65.
    if (piece.size() != 6 || !startsWith(piece, "<0x") || piece.back() != '>') return std::nullopt;
    unsigned value = 0;
    const char* first = piece.data() + 3;
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    // Both digits must be consumed: for "<0x4G>" parsing stops after the 4, and the piece is then
    // treated as ordinary text.
    if (error != std::errc() || end != first + 2) return std::nullopt;
    return static_cast<std::uint8_t>(value);
}

// Byte pieces collect in pending until an ordinary piece or the end of the tokens flushes them,
// because one character may span several tokens: <0xC3> followed by <0xA9> becomes a single "é".
// Word marks turn into spaces at the end, so pieces "▁Hello", "▁wor" and "ld" give "Hello world"
// once the leading space is trimmed.
std::string CohereInternals::convertTokensToText(std::span<const int> tokens,
                                                 const std::map<int, std::string>& vocabulary) {
    if (tokens.empty()) return {};
    std::string text;
    std::string pending;
    const auto flush = [&] {
        text += platform::text::withValidUTF8(pending);
        pending.clear();
    };
    for (const int id : tokens) {
        // Ids up to and including the start token are dropped before the lookup, even if the
        // vocabulary has text for them.
        if (id <= CohereAsrConfig::SpecialTokens::startToken) continue;
        const auto found = vocabulary.find(id);
        if (found == vocabulary.end() || found->second.empty()) continue;
        const std::string& piece = found->second;
        // Skipped pieces do not flush, so bytes on either side of one still join into a character.
        if (startsWith(piece, "<|")) continue;
        if (const auto byte = parseByteFallback(piece)) {
            pending.push_back(static_cast<char>(*byte));
            continue;
        }
        // Must come before the append; otherwise the collected bytes would land after the text
        // that follows them.
        flush();
        text += piece;
    }
    flush();
    for (std::size_t at = text.find(wordStart); at != std::string::npos; at = text.find(wordStart, at + 1))
        text.replace(at, wordStart.size(), " ");
    return platform::text::trimmingSpacesAndTabs(text);
}

}  // namespace DuzudAdeve
