#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace LorvanCore {

// Names for speakers told apart only by voice ("Speaker 2"), suggested by a text model and accepted only
// when the transcript itself proves them: a self-introduction, or being named right before answering.
struct SpeakerNaming {
    SpeakerNaming() = delete;

    struct SpokenLine {
        std::string speaker;
        std::string text;
        bool operator==(const SpokenLine&) const = default;
    };

    static bool isNumbered(std::string_view label);
    static std::string prompt(std::string_view transcript, const std::vector<std::string>& labels,
                              std::string_view userName);
    // Label to accepted name. Claims without evidence, for labels not asked about, for names another
    // speaker has or that two labels claim, are dropped; a malformed reply gives nothing.
    static std::map<std::string, std::string> parse(std::string_view reply, const std::set<std::string>& labels,
                                                    std::string_view transcript, const std::set<std::string>& taken,
                                                    const std::map<std::string, std::string>& said);

    // Lower-cased, cut at everything that is not a letter, mark or number, pieces joined by one space.
    static std::string normalised(std::string_view text);
    // "[time] Speaker: text" lines of a transcript, in order.
    static std::vector<SpokenLine> spokenLines(std::string_view transcript);
    // Lower-cased names the text introduces as its speaker's own ("I'm Greta", "ich bin Konrad").
    static std::set<std::string> introducedNames(std::string_view text);
    // Whether evidence (in comparison form) ties the first name to the label: a self-introduction by
    // the label, or another speaker naming it right before the label's next line.
    static bool placed(std::string_view label, std::string_view firstName, std::string_view evidence,
                       const std::vector<SpokenLine>& lines);
};

}  // namespace LorvanCore
