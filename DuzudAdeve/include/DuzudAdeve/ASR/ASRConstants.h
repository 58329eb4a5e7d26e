#pragma once
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

namespace DuzudAdeve::ASRConstants {

// Fixed numbers of the Parakeet transducer recogniser.
inline constexpr int sampleRate = 16000;
inline constexpr double maxDurationSeconds = 15.0;
inline constexpr int maxModelSamples = 240000;  // 15 s x 16000: one model window
inline constexpr double minimumAudioDurationSeconds = 0.3;
inline constexpr int melHopSize = 160;
inline constexpr int encoderSubsampling = 8;
inline constexpr int samplesPerEncoderFrame = 1280;  // 160 x 8
inline constexpr double secondsPerEncoderFrame = 0.08;
inline constexpr int encoderHiddenSize = 1024;
inline constexpr int decoderHiddenSize = 640;
inline constexpr int standardOverlapFrames = 25;
inline constexpr int duplicateFrameTolerance = 25;
inline constexpr double highWERThreshold = 0.15;
inline constexpr float minConfidence = 0.1f;
inline constexpr float maxConfidence = 1.0f;
inline constexpr std::string_view sentencePieceWordBoundary = "\u2581";  // marks a token that starts a word
inline constexpr std::array<int, 3> punctuationTokens = {7883, 7956, 8020};
// ".", "?", "!" and their ideographic / full-width forms.
const std::set<std::string, std::less<>>& sentenceFinalPunctuation();

// Encoder frames covering a sample count: ceil(samples / 1280).
std::int64_t calculateEncoderFrames(std::int64_t samples);
// Samples of the shortest accepted audio at a rate: rate x 0.3, truncated.
std::int64_t minimumRequiredSamples(std::int64_t sampleRate);
// Ids whose piece, after dropping one leading word-boundary mark or space, is sentence-final punctuation.
std::set<int> punctuationTokenIds(const std::unordered_map<int, std::string>& vocabulary);

}  // namespace DuzudAdeve::ASRConstants
