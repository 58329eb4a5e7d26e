#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace LorvanCore {
class AppSettings;
}

namespace LorvanApp {

// A modal chooser of one folder (new folders allowed).
class FolderChooser {
public:
    struct Request {
        std::string prompt;           // the default button's title
        std::string message;          // what the folder is for
        std::filesystem::path start;  // empty: wherever the chooser likes
        bool operator==(const Request&) const = default;
    };
    // Nothing when the user cancels; the answer may come after `chooseFolder` has returned.
    using Answered = std::function<void(std::optional<std::filesystem::path>)>;
    virtual ~FolderChooser() = default;
    virtual void chooseFolder(const Request& request, Answered answered) = 0;
};

// The vault folder the meeting notes are filed into, chosen by the user.
struct ObsidianFolder {
    ObsidianFolder() = delete;
    static constexpr const char* prompt = "Choose";
    static constexpr const char* message = "The folder in your Obsidian vault that holds your customers.";
    // Starts in the current folder when one is set; a cancelled chooser changes nothing. `settings`
    // outlives the answer.
    static void choose(LorvanCore::AppSettings& settings, FolderChooser& chooser);
};

}  // namespace LorvanApp
