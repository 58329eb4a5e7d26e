#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the desktop does with links, folders and files the application hands it: web pages and mails
// go to the user's handlers through xdg-open, a file is shown selected in the file manager
// (org.freedesktop.FileManager1), else its folder is opened. Every call returns at once; the programs
// run on their own, with no shell between (the paths and links are single arguments).
struct DesktopServices {
    DesktopServices() = delete;

    // False when the handler could not be started.
    static bool open(const std::string& link);
    static bool openFolder(const std::filesystem::path& folder);
    // A file that is not there opens the folder it would be in.
    static void reveal(const std::filesystem::path& file);

    // The program of that name on PATH.
    static std::optional<std::filesystem::path> findProgram(std::string_view name);
    // A file path as a file:// link, with the bytes outside the unreserved set and "/" percent-encoded.
    static std::string fileLink(const std::filesystem::path& path);
};

}  // namespace platform
