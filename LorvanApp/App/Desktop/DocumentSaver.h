#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "LorvanCore/Export/MeetingExport.h"

namespace platform {
class UserDefaults;
}

namespace LorvanApp {

// The save panel and the alert the export shows, as an interface: the saver's rules are tested without
// a window, and the application gives its desktop's dialogs.
class SaveDialogs {
public:
    struct Request {
        std::string title;      // "Export as PDF"
        std::string fileName;   // the proposed name, with its extension
        std::string extension;  // "pdf" or "md"
        bool offersTranscript = false;
        bool transcriptTicked = true;
        bool operator==(const Request&) const = default;
    };
    struct Answer {
        std::filesystem::path path;
        bool includeTranscript = false;  // the check box, when there was one
    };
    // Nothing when the user cancels. The answer may come after `save` has returned (the desktop's own
    // dialog runs in another process), so nothing it needs may live on the caller's stack.
    using Answered = std::function<void(std::optional<Answer>)>;
    virtual ~SaveDialogs() = default;
    virtual void save(const Request& request, Answered answered) = 0;
    virtual void alert(const std::string& message, const std::string& detail) = 0;
};

// A meeting's export written where the user says: the save panel (with "Include the transcript" when
// offered, its last state remembered), then Markdown written atomically or the HTML rendering printed
// into a paginated PDF on the locale's paper.
struct DocumentSaver {
    DocumentSaver() = delete;
    using Format = LorvanCore::MeetingExport::Format;
    using Document = LorvanCore::MeetingExport::Document;

    // Not one of the settings: the check box's last state, ticked when absent.
    static constexpr const char* includeTranscriptKey = "export.includeTranscript";
    static constexpr const char* failed = "The file could not be saved";

    // `document` is called at most once, and only after the user confirmed, which may be after this has
    // returned: it holds what it reads by value, and `dialogs` and `defaults` outlive the answer.
    static void save(const std::string& name, Format format, bool offersTranscript,
                     std::function<Document(bool includeTranscript)> document, SaveDialogs& dialogs,
                     platform::UserDefaults& defaults);
    // Throws the file system's error; an export counts only when the file exists afterwards.
    static void write(const Document& document, Format format, const std::filesystem::path& path);

    struct Paper {
        double width = 0, height = 0;  // points
        bool operator==(const Paper&) const = default;
    };
    // US Letter where the locale measures in the US system, else A4.
    static Paper paper(bool usMeasurement);
    static bool usMeasurement();
    // Prints the HTML into a hidden file beside `path` and puts it in place only once it is complete, so
    // a failure leaves an earlier file as it was. Throws on failure.
    static void pdf(const std::string& html, const std::filesystem::path& path, const Paper& paper);
};

}  // namespace LorvanApp
