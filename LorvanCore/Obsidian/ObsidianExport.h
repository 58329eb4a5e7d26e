#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "LorvanCore/Meetings/ObsidianFiling.h"
#include "LorvanCore/Transcript/MeetingTranscript.h"
#include "platform/foundation/Calendar.h"
#include "platform/foundation/LocalizedError.h"

namespace LorvanCore {

// A meeting's notes filed into the user's Obsidian vault: <vault>/<letter>/<customer>/<dd.mm title>.md,
// with German labels. The layout, the note's text, a one-shot writer and the sync that remembers what
// it filed. No state.
struct ObsidianExport {
    ObsidianExport() = delete;

    class ExportError : public platform::LocalizedError {
    public:
        using LocalizedError::LocalizedError;
    };

    struct Filed {
        std::string customer;
        std::filesystem::path url;
        bool operator==(const Filed&) const = default;
    };
    struct Choose {
        std::vector<std::string> suggestions;
        bool operator==(const Choose&) const = default;
    };
    struct Edited {
        std::string customer;
        std::filesystem::path url;
        bool operator==(const Edited&) const = default;
    };
    struct Nothing {
        bool operator==(const Nothing&) const = default;
    };
    // A folder could not be made, or the note could not be written or moved; nothing changed.
    struct Failed {
        std::string reason;
        bool operator==(const Failed&) const = default;
    };
    using Outcome = std::variant<Filed, Choose, Edited, Nothing, Failed>;

    // One safe file or folder name: no separators, no leading dots (so never "." or ".."), single
    // spaces, at most 120 characters and 255 bytes (the file system's limit), cut between characters.
    static std::string clean(std::string_view name);
    static std::string letter(std::string_view customer);
    static std::string fileName(const std::string& title, MeetingTranscript::Date date,
                                const platform::Calendar& calendar);
    static std::optional<std::filesystem::path> destination(const std::filesystem::path& root,
                                                            const std::string& customer, const std::string& title,
                                                            MeetingTranscript::Date date);
    static std::vector<std::string> customers(const std::filesystem::path& root);
    static std::string note(const MeetingTranscript& transcript, const std::string& customer, bool includeTranscript);
    static std::filesystem::path write(const MeetingTranscript& transcript, const std::string& customer,
                                       const std::filesystem::path& root, bool includeTranscript);

    static std::vector<std::string> matches(const std::string& title, const std::vector<std::string>& customers);
    static std::string digest(std::string_view text);
    // One filing pass; updates `filing` in place and never throws. A remembered path outside the
    // vault folder is never read, moved or trashed: it counts as a note that is gone. Only this
    // meeting's own previous note is replaced: where another file holds the note's name, the note
    // takes the name with " (2)", " (3)", … after the title.
    static Outcome sync(const MeetingTranscript& transcript, ObsidianFiling& filing, const std::filesystem::path& root,
                        bool includeTranscript, const std::optional<std::string>& customer, bool replace);
};

}  // namespace LorvanCore
