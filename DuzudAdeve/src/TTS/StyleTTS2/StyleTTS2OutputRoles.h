#pragma once
// The three stages with several outputs read them by ascending name; a model converted with generated
// names ("var_1001" sorts before "var_999") would hand each role another's tensor without an error. The
// declared shapes tell the roles apart, so a set whose order does not fit them is refused at load.
#include "platform/neural/NeuralModel.h"

namespace DuzudAdeve {

// Throws StyleTTS2Error::invalidTensorShape naming the stage and its outputs in the order they are read
// when a declared shape does not fit its role: the BERT's [1, T, C] durations then [1, C, T] d_en for its
// `tokens` length T; the duration predictor's [1, N, D] features (D the pitch stage's "en" channels) then
// its [1, N, bins] logits; the pitch stage's [1, F] f0 and n then its [1, 1, H] harmonic source. Sizes
// chosen at run time, and models that declare no outputs, fit any role.
void checkBertOutputRoles(const platform::NeuralModel& bert, int tokens);
void checkOutputRoles(const platform::NeuralModel& bert, int tokens, const platform::NeuralModel& durationPredictor,
                      const platform::NeuralModel& f0nHarSource);

}  // namespace DuzudAdeve
