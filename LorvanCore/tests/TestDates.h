#pragma once
#include <chrono>

namespace LorvanCore::testing {

// A moment in UTC, to the minute.
inline std::chrono::system_clock::time_point utc(int y, unsigned m, unsigned d, int h = 0, int mi = 0) {
    return std::chrono::system_clock::time_point{std::chrono::sys_days{std::chrono::year{y} / m / d}} +
           std::chrono::hours{h} + std::chrono::minutes{mi};
}

}  // namespace LorvanCore::testing
