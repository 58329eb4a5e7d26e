#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace DuzudAdeve {

// A voice-style file as stored: two components, each a three-level array of values, its dims and an
// element-type label (carried, never interpreted).
struct Supertonic3VoiceStyleData {
    struct Component {
        std::vector<std::vector<std::vector<float>>> data;
        std::vector<int> dims;
        std::string type;
        bool operator==(const Component&) const = default;
    };
    Component styleTtl;  // "style_ttl": fed to the text encoder and the vector estimator
    Component styleDp;   // "style_dp": fed to the duration predictor

    // All five keys of each component are required, other keys ignored; a malformed text throws
    // std::runtime_error with the decoder's description.
    static Supertonic3VoiceStyleData decode(std::string_view json);
    std::string encode() const;
    bool operator==(const Supertonic3VoiceStyleData&) const = default;
};

// A voice style as the synthesizer takes it: both components flattened row-major with their dims.
struct Supertonic3VoiceStyle {
    std::string name;  // the file's name without folder and extension ("F1")
    std::vector<float> ttlValues;
    std::vector<int> ttlDims;
    std::vector<float> dpValues;
    std::vector<int> dpDims;

    // Reads a voice-style file. Throws Supertonic3Error::voiceStyleLoadFailed when it cannot be read
    // or decoded ("decode: " + the decoder's text), and voiceStyleShapeMismatch when "style_ttl" is not
    // [1, 50, 256] or "style_dp" not [1, 8, 16] (style_ttl checked first). The value count is checked
    // later, when the synthesizer builds the tensors.
    static Supertonic3VoiceStyle load(const std::filesystem::path& file);
};

}  // namespace DuzudAdeve
