#pragma once
#include <string>

namespace platform::text {

// A number as the platform prints it: the shortest decimal that reads back to the same value, with
// ".0" on whole numbers ("3600.0", "0.1", "1e+20"); "nan", "inf" and "-inf" otherwise.
std::string shortestDecimal(double value);

}  // namespace platform::text
