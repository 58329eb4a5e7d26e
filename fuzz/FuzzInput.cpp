/*
 * Keeps the process's scratch folder and cuts raw input into pieces for the targets. The pieces
 * are views into the caller's bytes, so they last only as long as the input does.
 */
#include "fuzz/FuzzInput.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzzinput {

namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::error_code error;
        auto base = std::filesystem::temp_directory_path(error);
        if (error) base = "/tmp";
        path = base / ("miravo-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& folder() {
    static const Folder folder;
    return folder.path;
}

std::filesystem::path file(std::string_view bytes, std::string_view name) {
    const auto path = folder() / std::string(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

// Empty input still gives one empty part, so callers may read parts[0] unasked; "a,b," cut at the
// comma gives "a", "b" and "".
std::vector<std::string_view> parts(std::string_view bytes, char separator) {
    std::vector<std::string_view> out;
    for (;;) {
        const auto at = bytes.find(separator);
        out.push_back(bytes.substr(0, at));
        if (at == std::string_view::npos) return out;
        bytes.remove_prefix(at + 1);
    }
}

// A first byte of 7 with three branches picks 1, and that byte is not part of `rest`.
Choice choose(std::string_view bytes, std::size_t count) {
    if (bytes.empty() || count == 0) return {0, bytes};
    return {static_cast<unsigned char>(bytes.front()) % count, bytes.substr(1)};
}

}  // namespace fuzzinput
