#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the desktop does with links, folders and files the application hands it: web pages and mails
// go to the user's handlers through xdg-open, a file is shown selected in the file manager
// (org.freedesktop.FileManager1), else its folder is opened. Every call returns at once; the programs
// run on their own, with no shell between (the paths and links are single arguments), reading nothing and
// printing nothing where the user sees it: what they print goes to `Said`, or nowhere.
struct DesktopServices {
    DesktopServices() = delete;

    // Told whether the desktop took the link: false when no opener could be started or it gave up
    // (xdg-open exits non-zero when no handler is set up or the one it found failed). Called on a
    // thread of its own once the opener has ended, or at once when there is none.
    using Outcome = std::function<void(bool opened)>;
    // One line an opener printed on its standard output or error, with the opener's name ("xdg-open"), on
    // a thread of its own. Openers chatter (xdg-open lists every browser it did not find), so at most
    // `linesSaid` lines of one opener are passed on, each cut at `lineLength` bytes.
    using Said = std::function<void(const std::string& program, const std::string& line)>;
    static constexpr int linesSaid = 40;
    static constexpr std::size_t lineLength = 400;

    // False when the handler could not be started.
    static bool open(const std::string& link, Outcome outcome = {}, Said said = {});
    static bool openFolder(const std::filesystem::path& folder, Outcome outcome = {}, Said said = {});
    // A file that is not there opens the folder it would be in.
    static void reveal(const std::filesystem::path& file, Outcome outcome = {}, Said said = {});

    // The program of that name on PATH.
    static std::optional<std::filesystem::path> findProgram(std::string_view name);
    // A file path as a file:// link, with the bytes outside the unreserved set and "/" percent-encoded.
    static std::string fileLink(const std::filesystem::path& path);
};

}  // namespace platform
