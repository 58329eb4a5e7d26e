#pragma once
#include <array>
#include <string_view>

namespace DuzudAdeve::NeuTtsConstants {

inline constexpr int sampleRate = 24000;
inline constexpr int hopLength = 480;         // audio samples per codec code, 50 codes a second
inline constexpr int codebookSize = 65536;    // codes 0 to 65535
inline constexpr int prefillLength = 768;     // the longest prompt
inline constexpr int maxContext = 2048;
inline constexpr int maxCodecCodes = 2000;    // codes decoded at once
inline constexpr int minNewTokens = 50;       // tokens drawn before the end token may be
inline constexpr int layerCount = 28;
inline constexpr int kvHeads = 4;
inline constexpr int headDim = 128;           // a layer's key (or value) cache: 4 × 2048 × 128 = 1,048,576 values

// The standard request values; every synthesis is given its own.
inline constexpr float temperature = 1.0f;
inline constexpr int topK = 50;
inline constexpr std::string_view defaultSpeaker = "emily";
inline constexpr std::string_view defaultEmotion = "neutral";  // the one emotion without a prompt token

inline constexpr std::array<std::string_view, 4> speakers = {"emily", "paul", "sophie", "steven"};
inline constexpr std::array<std::string_view, 7> emotions = {"angry", "disgusted", "fearful", "happy",
                                                             "neutral", "sad", "surprised"};

}  // namespace DuzudAdeve::NeuTtsConstants
