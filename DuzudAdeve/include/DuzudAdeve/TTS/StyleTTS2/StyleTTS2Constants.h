#pragma once
#include <algorithm>
#include <array>

namespace DuzudAdeve::StyleTTS2Constants {

inline constexpr int sampleRate = 24000;
inline constexpr int hopSamples = 300;
inline constexpr int tailTrimSamples = 50;  // cut from the end of every waveform
// Token lengths of the fixed-shape prosody encoder and style sampler: the default models, then the
// buckets fetched on first need, ascending.
inline constexpr int defaultBertTokens = 57;
inline constexpr std::array<int, 3> bucketTokenSizes{64, 128, 256};
// The longest phoneme chunk handed to the symbol table: one id is the pad.
inline constexpr int maxPhonemeChunkChars =
    std::max(*std::max_element(bucketTokenSizes.begin(), bucketTokenSizes.end()), 64) - 1;

// The reference recording's log-mel: bands built for 16 kHz over audio at 24 kHz.
inline constexpr int melFilterSampleRate = 16000;
inline constexpr int melNFFT = 2048;
inline constexpr int melWinLength = 1200;
inline constexpr int melHopLength = 300;
inline constexpr int melNMels = 80;
inline constexpr float melLogEpsilon = 0.00001f;
inline constexpr float melLogMean = -4.0f;
inline constexpr float melLogStd = 4.0f;

// The schedule the fused style sampler carries inside itself.
inline constexpr int diffusionSteps = 5;
inline constexpr double sigmaMin = 0.0001;
inline constexpr double sigmaMax = 3.0;
inline constexpr double rhoSchedule = 9.0;

// The usual weights of the predicted acoustic (alpha) and prosodic (beta) style against the reference's.
inline constexpr float defaultAlpha = 0.3f;
inline constexpr float defaultBeta = 0.7f;
inline constexpr int styleDim = 256;
inline constexpr int refSplit = 128;  // acoustic part first, prosodic part after
inline constexpr bool applyHifiganAsrShift = true;

}  // namespace DuzudAdeve::StyleTTS2Constants
