#pragma once
#include <array>
#include <string_view>

namespace DuzudAdeve::Supertonic3Constants {

inline constexpr int sampleRate = 44100;
inline constexpr int baseChunkSize = 512;       // audio samples per autoencoder frame
inline constexpr int chunkCompressFactor = 6;   // autoencoder frames in one latent frame
inline constexpr int latentDim = 24;            // latent channels per autoencoder frame
inline constexpr int ttlStyleTokens = 50;
inline constexpr int ttlStyleDim = 256;
inline constexpr int dpStyleTokens = 8;
inline constexpr int dpStyleDim = 16;
inline constexpr int textEmbDim = 256;
inline constexpr int textTFixed = 128;  // text positions of every text input
inline constexpr int defaultTotalSteps = 8;
inline constexpr float defaultSpeed = 1.05f;
inline constexpr float defaultSilenceDuration = 0.05f;
inline constexpr int maxChunkLengthLatin = 70;
inline constexpr int maxChunkLengthCJK = 57;

// In this order, which the unsupported-language message shows.
inline constexpr std::array<std::string_view, 32> availableLanguages{
    "en", "ko", "ja", "ar", "bg", "cs", "da", "de", "el", "es", "et", "fi", "fr", "hi", "hr", "hu",
    "id", "it", "lt", "lv", "nl", "pl", "pt", "ro", "ru", "sk", "sl", "sv", "tr", "uk", "vi", "na"};
// The languages that get the shorter chunk limit.
inline constexpr std::array<std::string_view, 2> cjkLanguages{"ko", "ja"};

constexpr bool isAvailableLanguage(std::string_view code) {
    for (auto language : availableLanguages) {
        if (language == code) return true;
    }
    return false;
}

constexpr bool isCJKLanguage(std::string_view code) {
    return code == cjkLanguages[0] || code == cjkLanguages[1];
}

}  // namespace DuzudAdeve::Supertonic3Constants
