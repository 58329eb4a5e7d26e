#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/AttributedText.h"

namespace LorvanCore {

// The two links the application writes into notes, answers and weekly reviews: a note link opens a
// stored meeting ("miravo://note?id=<id>", also read with the older scheme), a time link seeks the
// recording ("miravo://time?t=<whole seconds>"). Links are URL texts. Pure functions: what they
// cannot read they answer with none, what they cannot handle they leave unchanged.
struct MeetingNoteLinks {
    MeetingNoteLinks() = delete;

    using KnownIDs = std::set<std::string>;

    static std::string url(std::string_view meetingID);
    // The meeting a note link names, when it is one of `known` (a deleted meeting is no link).
    static std::optional<std::string> id(std::string_view url, const KnownIDs& known);
    // The second a time link names; none for a negative, fractional or missing value.
    static std::optional<double> seconds(std::string_view url);
    static std::string timeURL(double seconds);
    // Bracketed time stamps ("[12:34]", "[1:02:03]") that are not yet a link's text become time links.
    static std::string linkingTimes(std::string_view markdown);
    // The known meetings the note links to, each once, in order of first appearance.
    static std::vector<std::string> referencedIDs(const platform::AttributedText& note, const KnownIDs& known);
    // A copy whose whole-word mentions of the titles (meeting id → title) link to their meetings: longer
    // titles first; a title two meetings share ignoring case is never linked; existing links stay.
    static platform::AttributedText annotate(const platform::AttributedText& note,
                                             const std::map<std::string, std::string>& titles);

    // `annotate` for many notes over the same titles: the titles are read once.
    class Annotator {
    public:
        explicit Annotator(const std::map<std::string, std::string>& titles);
        platform::AttributedText annotate(const platform::AttributedText& note) const;

    private:
        struct Candidate {
            std::string id;
            std::string title;  // case-folded
            std::size_t characters;
        };
        std::vector<Candidate> candidates_;
    };
};

}  // namespace LorvanCore
