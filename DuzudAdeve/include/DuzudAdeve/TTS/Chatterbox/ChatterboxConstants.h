#pragma once
#include <set>
#include <string>

namespace DuzudAdeve::ChatterboxConstants {

// The shapes the multilingual models are built for.
inline constexpr int hiddenSize = 1024;
inline constexpr int layerCount = 30;
inline constexpr int kvHeads = 16;
inline constexpr int headDim = 64;
inline constexpr int prefillLength = 256;  // conditioning, text and two speech-start positions
inline constexpr int maxContext = 1024;    // positions of the decode cache
inline constexpr int condLength = 34;      // published; a synthesis uses the loaded voice's row count
inline constexpr int textVocabSize = 2454;
inline constexpr int outputVocabSize = 8194;
inline constexpr int speechVocabSize = 6561;  // tokens 0 to 6560 are audio codes
inline constexpr int startTextToken = 255;
inline constexpr int stopTextToken = 0;
inline constexpr int startSpeechToken = 6561;
inline constexpr int stopSpeechToken = 6562;
inline constexpr int flowTokenBucket = 500;
inline constexpr int melFrameBucket = 1000;
inline constexpr int hiftHarmonics = 9;

// The output audio.
inline constexpr int sampleRate = 24000;
inline constexpr int samplesPerMelFrame = 480;  // 25 speech tokens per second
inline constexpr int maxNewTokens = 1000;

// The standard sampling values, named as the synthesis parameters they are defaults of.
inline constexpr float cfgWeight = 0.5f;
inline constexpr float temperature = 0.8f;
inline constexpr float repetitionPenalty = 2.0f;
inline constexpr float minP = 0.05f;
inline constexpr float topP = 1.0f;  // 1 switches nucleus filtering off

inline const std::string defaultLanguage = "en";
inline const std::string defaultVoice = "default";

// The 18 language codes a synthesis accepts (lower-case, sorted).
std::set<std::string> supportedLanguages();
// Codes the model family covers but this engine refuses: they need text preparation of their own.
std::set<std::string> unsupportedLanguages();

}  // namespace DuzudAdeve::ChatterboxConstants
