#pragma once
#include <string>
#include <vector>

#include "DuzudAdeve/src/TTS/Chatterbox/ChatterboxTables.h"
#include "DuzudAdeve/src/TTS/SplitMix64.h"
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// What one synthesis of either engine returns.
struct ChatterboxSynthesisResult {
    std::vector<float> samples;
    int tokenCount = 0;  // speech tokens given to the flow model
    double prefillSeconds = 0;
    double decodeSeconds = 0;
    int decodeSteps = 0;  // tokens drawn, the end token included
    double flowSeconds = 0;
    double vocoderSeconds = 0;
};

}  // namespace DuzudAdeve

namespace DuzudAdeve::ChatterboxFlowStage {

// The managers' line for a synthesis at 24 kHz: "Synthesized 8.00s (200 tokens): prefill 85ms,
// decode 24.6ms/token, flow 310ms, vocoder 140ms" (the per-token time over the tokens drawn).
std::string timingLine(const ChatterboxSynthesisResult& result);

// The fixed lengths of one flow and vocoder pair: tokens of the flow input, mel frames of the flow
// output and the vocoder input (twice the tokens).
struct Buckets {
    int tokens;
    int melFrames;
};

// The flow model's mel for the voice's prompt tokens followed by `speechTokens` (P + S <= tokens),
// with Gaussian noise in the first 2 (P + S) frames of each of the 80 rows.
platform::MultiArray runFlow(const platform::NeuralModel& flow, const ChatterboxTables::Voice& voice,
                             const std::vector<int>& speechTokens, Buckets buckets, SplitMix64& rng);

// The vocoder's samples for the `melFrames` frames of the flow mel after the voice prompt's 2P, cut to
// melFrames × 480 samples, silent for the first 480 and faded in over the next 480. Flow outputs
// smaller than 80 × buckets.melFrames are refused (ChatterboxError::processingFailed naming them).
std::vector<float> runVocoder(const platform::NeuralModel& vocoder, const platform::MultiArray& flowMel,
                              int promptTokens, int melFrames, Buckets buckets, SplitMix64& rng);

// The output as floats into `values`, refused when it holds fewer than the reads after it take.
const std::vector<float>& outputValues(const platform::MultiArray& array, const std::string& what,
                                       std::int64_t needed, std::vector<float>& values);
// Row `row` of a table of `width` columns; a table too small for it is a damaged model set, never a
// read past it (ChatterboxError::processingFailed naming `name`).
const float* tableRow(const ChatterboxTable& table, std::int64_t row, int width, const char* name);
// The named output of a prediction, none when the model did not give it.
const platform::MultiArray* findOutput(const platform::DictionaryFeatureProvider& result, const char* name);

}  // namespace DuzudAdeve::ChatterboxFlowStage
