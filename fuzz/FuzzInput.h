#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// What every fuzz target shares: the input as text or as a file, and a way to cut it into parts.
namespace fuzzinput {

inline std::string_view text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A folder of this process's own, made once and removed at exit.
const std::filesystem::path& folder();

// The bytes written to a file named `name` in that folder; the same path every time, so a run leaves
// one file behind at most.
std::filesystem::path file(std::string_view bytes, std::string_view name);

// The input cut at each occurrence of `separator` (a line feed, a NUL); the last part runs to the end.
std::vector<std::string_view> parts(std::string_view bytes, char separator);

// The first byte picks one of `count` branches (0 for an empty input); `rest` is the input after it.
struct Choice {
    std::size_t branch = 0;
    std::string_view rest;
};
Choice choose(std::string_view bytes, std::size_t count);

}  // namespace fuzzinput
