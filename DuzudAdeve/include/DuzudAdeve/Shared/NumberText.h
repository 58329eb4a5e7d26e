#pragma once
#include <string>

namespace DuzudAdeve {

// A number as the platform prints it in text: the shortest decimal that reads back to the same value,
// always with a fractional part or an exponent ("0.0", "2.5", "1e-05", "1e+16"), and "inf", "-inf",
// "nan" for the values that are not finite. Fixed notation from 1e-4 up to 2^53 (2^24 for a 32-bit
// float), exponent notation outside. A 32-bit float prints at its own precision ("0.1", not the
// digits of its 64-bit widening).
std::string shortestText(double value);
std::string shortestText(float value);

}  // namespace DuzudAdeve
