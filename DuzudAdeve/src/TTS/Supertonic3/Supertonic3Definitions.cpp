// The family's values: its error texts, the model configuration, the voices, the voice-style files and
// the vector-estimator options.
#include <fstream>
#include <sstream>

#include "platform/foundation/JsonLibrary.h"

#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Config.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Constants.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Error.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VectorEstimator.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3Voice.h"
#include "DuzudAdeve/TTS/Supertonic3/Supertonic3VoiceStyle.h"
#include "platform/foundation/Text.h"

namespace DuzudAdeve {

using nlohmann::json;

// Formats {1, 50, 256} as "[1, 50, 256]" and an empty list as "[]"; the shape mismatch error uses
// it for both its message and its stored value.
std::string supertonic3ArrayText(const std::vector<int>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
    return text + "]";
}

// The full message goes to the base class, while `text` and `underlying` keep the raw parts. What
// those two hold depends on the kind, as set by the factories below.
Supertonic3Error::Supertonic3Error(Kind kind, std::string text, std::string underlying, const std::string& description)
    : platform::LocalizedError(description), kind_(kind), text_(std::move(text)), underlying_(std::move(underlying)) {}

Supertonic3Error Supertonic3Error::modelFileNotFound(const std::string& file) {
    return {Kind::modelFileNotFound, file, {}, "Supertonic3 model file not found: " + file};
}
Supertonic3Error Supertonic3Error::corruptedModel(const std::string& name, const std::string& underlying) {
    return {Kind::corruptedModel, name, underlying,
            "Supertonic3 model appears corrupted: " + name + " (" + underlying + ")"};
}
Supertonic3Error Supertonic3Error::downloadFailed(const std::string& detail) {
    return {Kind::downloadFailed, detail, {}, "Supertonic3 download failed: " + detail};
}
// The list of languages is built from the constants table, so the message follows whatever that
// table accepts.
Supertonic3Error Supertonic3Error::unsupportedLanguage(const std::string& language) {
    std::string available;
    for (auto code : Supertonic3Constants::availableLanguages) {
        available += (available.empty() ? "" : ", ") + std::string(code);
    }
    return {Kind::unsupportedLanguage, language, {},
            "Supertonic3 unsupported language '" + language + "'. Available: " + available};
}
Supertonic3Error Supertonic3Error::voiceStyleLoadFailed(const std::string& path, const std::string& underlying) {
    return {Kind::voiceStyleLoadFailed, path, underlying,
            "Supertonic3 voice style load failed at " + path + ": " + underlying};
}
// Only the shape that was found is stored, as text; the expected one appears in the message alone.
Supertonic3Error Supertonic3Error::voiceStyleShapeMismatch(const std::string& component,
                                                           const std::vector<int>& expected,
                                                           const std::vector<int>& got) {
    return {Kind::voiceStyleShapeMismatch, component, supertonic3ArrayText(got),
            "Supertonic3 voice style " + component + " shape mismatch: expected " + supertonic3ArrayText(expected) +
                ", got " + supertonic3ArrayText(got)};
}
Supertonic3Error Supertonic3Error::unicodeIndexerLoadFailed(const std::string& detail) {
    return {Kind::unicodeIndexerLoadFailed, detail, {}, "Supertonic3 unicode_indexer.json load failed: " + detail};
}
Supertonic3Error Supertonic3Error::configLoadFailed(const std::string& detail) {
    return {Kind::configLoadFailed, detail, {}, "Supertonic3 tts.json load failed: " + detail};
}
// Both numbers are stored as decimal text, the actual count in `text` and the limit in
// `underlying`.
Supertonic3Error Supertonic3Error::textTooLong(long long charCount, long long maxLength) {
    return {Kind::textTooLong, std::to_string(charCount), std::to_string(maxLength),
            "Supertonic3 input chunk has " + std::to_string(charCount) + " chars; max chunk length is " +
                std::to_string(maxLength) + "."};
}
Supertonic3Error Supertonic3Error::inferenceFailed(const std::string& stage, const std::string& underlying) {
    return {Kind::inferenceFailed, stage, underlying, "Supertonic3 " + stage + " inference failed: " + underlying};
}
Supertonic3Error Supertonic3Error::invalidTensorShape(const std::string& stage, const std::string& expected,
                                                      const std::string& got) {
    return {Kind::invalidTensorShape, stage, got,
            "Supertonic3 " + stage + " tensor shape mismatch: expected " + expected + ", got " + got};
}
Supertonic3Error Supertonic3Error::notInitialized() {
    return {Kind::notInitialized, {}, {}, "Supertonic3 manager has not been initialized. Call initialize() first."};
}
Supertonic3Error Supertonic3Error::emptyText() {
    return {Kind::emptyText, {}, {}, "Supertonic3 received empty text after normalization."};
}

// ---- configuration

namespace {

// at() throws a json exception when the key is missing. The explicit type test is needed because
// get<int>() would quietly convert a fractional number, turning 512.5 into 512.
int requiredInteger(const json& object, const char* key) {
    const auto& value = object.at(key);
    if (!value.is_number_integer()) {
        throw std::runtime_error(std::string("value of '") + key + "' is not an integer");
    }
    return value.get<int>();
}

}  // namespace

// Reads four integers and ignores other keys. Their sign is not examined here: a zero or negative
// value decodes normally and is rejected by validate().
Supertonic3Config Supertonic3Config::decode(std::string_view text) {
    try {
        const auto root = json::parse(text);
        const auto& ae = root.at("ae");
        const auto& ttl = root.at("ttl");
        Supertonic3Config config;
        config.ae = {requiredInteger(ae, "sample_rate"), requiredInteger(ae, "base_chunk_size")};
        config.ttl = {requiredInteger(ttl, "chunk_compress_factor"), requiredInteger(ttl, "latent_dim")};
        return config;
    } catch (const json::exception& error) {
        // Two handlers are needed because json::exception derives from std::exception, not from
        // std::runtime_error, which requiredInteger() throws for a value of the wrong type.
        throw Supertonic3Error::configLoadFailed(error.what());
    } catch (const std::runtime_error& error) {
        throw Supertonic3Error::configLoadFailed(error.what());
    }
}

// Writes just the four values decode() reads, under the same keys, so the two must change together
// for a configuration to survive a round trip.
std::string Supertonic3Config::encode() const {
    return json{{"ae", {{"sample_rate", ae.sampleRate}, {"base_chunk_size", ae.baseChunkSize}}},
                {"ttl", {{"chunk_compress_factor", ttl.chunkCompressFactor}, {"latent_dim", ttl.latentDim}}}}
        .dump();
}

// Stops at the first value that is not positive, in the order of the table. A base chunk size of
// 0, for example, gives "ae.base_chunk_size must be positive, got 0".
void Supertonic3Config::validate() const {
    const std::pair<const char*, int> values[] = {{"ae.sample_rate", ae.sampleRate},
                                                  {"ae.base_chunk_size", ae.baseChunkSize},
                                                  {"ttl.chunk_compress_factor", ttl.chunkCompressFactor},
                                                  {"ttl.latent_dim", ttl.latentDim}};
    for (const auto& [name, value] : values) {
        if (value <= 0) throw Supertonic3Error::configLoadFailed(std::string(name) + " must be positive, got " +
                                                                 std::to_string(value));
    }
}

// ---- voices

std::string_view Supertonic3Voices::rawValue(Supertonic3Voice voice) {
    // Indexed by the enumerator's numeric value without a range check, so the order here must
    // match the order of the enumeration, and a new voice needs its entry at the matching
    // position.
    static constexpr std::string_view names[] = {"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"};
    return names[static_cast<int>(voice)];
}

// Gives a relative path with forward slashes, such as "voice_styles/F1.json" for the voice whose
// raw value is "F1".
std::string Supertonic3Voices::fileName(Supertonic3Voice voice) {
    return "voice_styles/" + std::string(rawValue(voice)) + ".json";
}

// The match is exact and case-sensitive, so "f1" finds nothing here; fromName() is the lenient
// entrance.
std::optional<Supertonic3Voice> Supertonic3Voices::fromRawValue(std::string_view raw) {
    for (auto voice : allCases) {
        if (rawValue(voice) == raw) return voice;
    }
    return std::nullopt;
}

// Uppercasing first lets "m3" find "M3". It works because the raw values contain no lowercase
// letters.
std::optional<Supertonic3Voice> Supertonic3Voices::fromName(std::string_view name) {
    return fromRawValue(platform::text::uppercased(name));
}

// ---- voice styles

namespace {

// A missing key or a value of the wrong type raises a json exception, which decode() translates.
// `dims` is taken as the file states it and is not compared with the nesting of `data`.
Supertonic3VoiceStyleData::Component decodedComponent(const json& object) {
    Supertonic3VoiceStyleData::Component out;
    out.data = object.at("data").get<std::vector<std::vector<std::vector<float>>>>();
    out.dims = object.at("dims").get<std::vector<int>>();
    out.type = object.at("type").get<std::string>();
    return out;
}

json encodedComponent(const Supertonic3VoiceStyleData::Component& component) {
    return {{"data", component.data}, {"dims", component.dims}, {"type", component.type}};
}

// Joins the nested arrays in row-major order: the rows of the first plane, then those of the next.
// The result's length comes from `data`; `dims` only sizes the reservation, so {1, 2, 3} reserves
// 6 floats.
std::vector<float> flattenedValues(const Supertonic3VoiceStyleData::Component& component) {
    std::size_t product = 1;
    // A negative dimension counts as 0, since converting it straight to size_t would ask reserve()
    // for an enormous amount.
    for (int d : component.dims) product *= static_cast<std::size_t>(d > 0 ? d : 0);
    std::vector<float> values;
    values.reserve(product);
    for (const auto& plane : component.data) {
        for (const auto& row : plane) values.insert(values.end(), row.begin(), row.end());
    }
    return values;
}

}  // namespace

// Library exceptions are turned into std::runtime_error because load() catches that type, and a
// json::exception would slip past its handler.
Supertonic3VoiceStyleData Supertonic3VoiceStyleData::decode(std::string_view text) {
    try {
        const auto root = json::parse(text);
        return {decodedComponent(root.at("style_ttl")), decodedComponent(root.at("style_dp"))};
    } catch (const json::exception& error) {
        throw std::runtime_error(error.what());
    }
}

std::string Supertonic3VoiceStyleData::encode() const {
    return json{{"style_ttl", encodedComponent(styleTtl)}, {"style_dp", encodedComponent(styleDp)}}.dump();
}

// Reads the file, decodes it, checks both shapes and only then flattens the values. Each failure
// becomes a Supertonic3Error that carries either the path or the name of the component at fault.
Supertonic3VoiceStyle Supertonic3VoiceStyle::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    if (in) bytes << in.rdbuf();
    // An empty file passes this check, because inserting no characters sets the fail bit on
    // `bytes` and not on `in`. It is then reported as a decode error.
    if (!in || in.bad()) {
        std::error_code error(errno, std::generic_category());
        throw Supertonic3Error::voiceStyleLoadFailed(file.string(), "cannot read the file: " + error.message());
    }
    Supertonic3VoiceStyleData data;
    try {
        data = Supertonic3VoiceStyleData::decode(bytes.str());
    } catch (const std::runtime_error& error) {
        throw Supertonic3Error::voiceStyleLoadFailed(file.string(), std::string("decode: ") + error.what());
    }
    // The declared dimensions must equal these exactly, including the leading 1. style_ttl is
    // compared first, so when both components are wrong only that one is reported.
    const std::vector<int> ttlShape{1, Supertonic3Constants::ttlStyleTokens, Supertonic3Constants::ttlStyleDim};
    const std::vector<int> dpShape{1, Supertonic3Constants::dpStyleTokens, Supertonic3Constants::dpStyleDim};
    if (data.styleTtl.dims != ttlShape) {
        throw Supertonic3Error::voiceStyleShapeMismatch("style_ttl", ttlShape, data.styleTtl.dims);
    }
    if (data.styleDp.dims != dpShape) {
        throw Supertonic3Error::voiceStyleShapeMismatch("style_dp", dpShape, data.styleDp.dims);
    }
    // The style is named after the file without its extension: "voice_styles/F1.json" gives "F1".
    return {file.stem().string(), flattenedValues(data.styleTtl), data.styleTtl.dims, flattenedValues(data.styleDp),
            data.styleDp.dims};
}

// ---- vector-estimator options

std::string_view Supertonic3Quantizations::rawValue(Supertonic3Quantization quantization) {
    switch (quantization) {
        case Supertonic3Quantization::int8: return "int8";
        case Supertonic3Quantization::int6: return "int6";
        case Supertonic3Quantization::int4: return "int4";
    }
    // Reached only by a value outside the enumeration; the switch has no default, which lets
    // compilers warn when a new enumerator is not handled.
    return "int8";
}

std::optional<Supertonic3Quantization> Supertonic3Quantizations::fromRawValue(std::string_view raw) {
    for (auto quantization : allCases) {
        if (rawValue(quantization) == raw) return quantization;
    }
    return std::nullopt;
}

// Builds names such as "ane-int4" from kind and quantization. The fp16 kind has no variant name,
// and its quantization plays no part in the result.
std::optional<std::string> Supertonic3VectorEstimator::downloadVariant() const {
    const std::string quantization(Supertonic3Quantizations::rawValue(quantization_));
    switch (kind_) {
        case Kind::dynamic: return "dyn-" + quantization;
        case Kind::aneBucketed: return "ane-" + quantization;
        case Kind::fp16Dynamic: return std::nullopt;
    }
    return std::nullopt;
}

// Accepts "fp16" or a four-character prefix followed by a quantization, all case-sensitive.
// "dyn-int6" splits into "dyn-" and "int6"; "abc-int6" gets through the quantization lookup but
// fails on its prefix.
std::optional<Supertonic3VectorEstimator> Supertonic3VectorEstimator::fromName(std::string_view name) {
    if (name == "fp16") return fp16Dynamic();
    // Keeps substr(4) in range, as it throws for a name shorter than four characters, and also
    // turns away a bare prefix such as "dyn-".
    if (name.size() <= 4) return std::nullopt;
    const auto quantization = Supertonic3Quantizations::fromRawValue(name.substr(4));
    if (!quantization) return std::nullopt;
    if (name.starts_with("dyn-")) return dynamic(*quantization);
    if (name.starts_with("ane-")) return aneBucketed(*quantization);
    return std::nullopt;
}

}  // namespace DuzudAdeve
