#pragma once
#include "platform/neural/MultiArray.h"

namespace DuzudAdeve {

// Sets every element to `value` (one block fill when the array is dense).
void resetData(const platform::MultiArray& array, double value);
// Copies `source`'s elements into `destination` in row-major order: one block when both share type,
// shape and layout and the destination is dense; element by element (converting types) otherwise.
// A source with fewer elements throws std::out_of_range instead of being read past its end.
void copyData(const platform::MultiArray& destination, const platform::MultiArray& source);
// Touches the first and last element so their pages are resident before a prediction.
void prefetchToNeuralEngine(const platform::MultiArray& array);

}  // namespace DuzudAdeve
