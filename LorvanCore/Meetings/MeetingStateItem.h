#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace LorvanCore {

// One item of a meeting's live notes.
struct MeetingStateItem {
    enum class Kind { summary, decision, actionItem, openQuestion, topic };
    static constexpr std::array<Kind, 5> allKinds{Kind::summary, Kind::decision, Kind::actionItem, Kind::openQuestion,
                                                  Kind::topic};

    std::string id;
    Kind kind = Kind::summary;
    std::string text;
    std::optional<std::string> assignee;
    std::vector<std::string> sourceTurnIDs;

    // The person an action item is assigned to, cleaned by `named`; other kinds have no owner.
    std::optional<std::string> owner() const;

    // A person's name from a note without surrounding blanks and punctuation; nothing for an empty
    // name or a placeholder ("tbd", "n/a", "niemand", …).
    static std::optional<std::string> named(const std::optional<std::string>& name);

    static constexpr std::string_view rawValue(Kind kind) {
        switch (kind) {
            case Kind::summary:
                return "summary";
            case Kind::decision:
                return "decision";
            case Kind::actionItem:
                return "actionItem";
            case Kind::openQuestion:
                return "openQuestion";
            case Kind::topic:
                break;
        }
        return "topic";
    }
    static constexpr std::optional<Kind> kindFromRawValue(std::string_view raw) {
        for (Kind kind : allKinds)
            if (rawValue(kind) == raw) return kind;
        return std::nullopt;
    }

    bool operator==(const MeetingStateItem&) const = default;
};

void to_json(nlohmann::json& j, MeetingStateItem::Kind kind);
void from_json(const nlohmann::json& j, MeetingStateItem::Kind& kind);

}  // namespace LorvanCore
