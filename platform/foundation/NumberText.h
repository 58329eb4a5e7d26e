#pragma once
#include <cstdint>
#include <string>

namespace platform::text {

// A number as the platform prints it: the shortest decimal that reads back to the same value, with
// ".0" on whole numbers ("3600.0", "0.1", "1e+20"); "nan", "inf" and "-inf" otherwise.
std::string shortestDecimal(double value);

// A byte count as the platform's file-size style writes it: decimal multiples of 1000, whole
// kilobytes, one decimal for megabytes and two from gigabytes on, trailing zeros dropped ("630 MB").
std::string fileSizeText(std::int64_t bytes);

}  // namespace platform::text
