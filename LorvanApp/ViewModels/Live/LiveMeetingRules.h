#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanApp/ViewModels/Shell/AppStatus.h"
#include "LorvanCore/Dictation/Vocabulary.h"
#include "LorvanCore/Live/LiveActivity.h"
#include "LorvanCore/Live/LivePreview.h"
#include "LorvanCore/Meetings/MeetingMode.h"
#include "LorvanCore/Meetings/MeetingStateItem.h"
#include "LorvanCore/Meetings/TurnRecord.h"

namespace LorvanApp {

// What the live meeting page reads of the meeting controller but its turns, as plain values.
struct LiveMeetingFields {
    MeetingPhase state = MeetingPhase::idle;
    std::string stateText;  // processing: the status line; error: the message
    std::string title = "Meeting";
    double elapsed = 0;
    LorvanCore::MeetingMode mode = LorvanCore::MeetingMode::online;
    float inputLevel = 0;
    float remoteLevel = 0;
    LorvanCore::LiveActivity activity;
    std::vector<LorvanCore::LivePreview> livePreviews;
    bool polishesLive = false;
    // The name shown for each speaker id of the turns, and for the pending and local-user ids.
    std::map<std::string, std::string> displayNames;
    std::vector<LorvanCore::MeetingStateItem> liveState;
    std::optional<std::string> captureScopeNotice;
    std::optional<std::string> captureWarning;
    // The processing step's text with its place among the steps, while there is one.
    struct Progress {
        std::string text;
        int number = 1;
        int total = 1;
        bool operator==(const Progress&) const = default;
    };
    std::optional<Progress> progress;
    bool separationLooksStuck = false;
    bool operator==(const LiveMeetingFields&) const = default;

    std::string displayName(const std::string& speakerID) const;
};

// What the live meeting page reads of the meeting controller. The turns stand apart: a two-hour
// meeting has 1,500 of them, and a change copies and compares only those from the first that differs.
struct LiveMeetingSnapshot : LiveMeetingFields {
    std::vector<LorvanCore::TurnRecord> liveTurns;
    bool operator==(const LiveMeetingSnapshot&) const = default;
};

// One card of the live transcript: consecutive pieces of one track (while recording) or one speaker.
struct LiveParagraph {
    std::string id;  // the first turn's id, or "preview-<startMs>" when a preview comes first
    std::string speakerID;
    std::int64_t startMs = 0;
    std::string text;
    bool opensRun = false;
    bool settled = true;
    bool overlapping = false;
    bool operator==(const LiveParagraph&) const = default;
};

// The rules of the live meeting page, its transcript and its overview.
struct LiveMeetingRules {
    LiveMeetingRules() = delete;

    static constexpr double copiedSeconds = 1.6;
    static constexpr double followingTolerance = 60;

    static std::string statusLine(const LiveMeetingSnapshot& m);
    // One line per turn, "[m:ss] Name: text", joined by line feeds.
    static std::string copyText(const LiveMeetingSnapshot& m);

    // The speaker of an open segment's text.
    static std::string previewSpeaker(LorvanCore::AudioTrack source, LorvanCore::MeetingMode mode);
    // Drops the dots an open segment's text trails with; a single closing full stop stays.
    static std::string withoutTrailingEllipsis(std::string_view text);
    // The paragraphs of the turns and the open previews, in reading order, derived from the whole meeting.
    static std::vector<LiveParagraph> paragraphs(const LiveMeetingSnapshot& m, const LorvanCore::Vocabulary& vocabulary);

    // A row's corners and the gap above it.
    static double topRadius(bool opensRun) { return opensRun ? 18 : 5; }
    static double bottomRadius(bool closesRun) { return closesRun ? 18 : 5; }
    static double gapAbove(int row, bool opensRun) { return row == 0 ? 0 : (opensRun ? 24 : 4); }
    // Whether the tab keeps the newest text in view, from the measured viewport and bottom anchor.
    static bool following(double viewportHeight, double bottomEdge);
    // Whether a paragraph card has a speaker header, and whether it shows the avatar.
    static bool hasSpeakerHeader(MeetingPhase state, const LiveParagraph& p, LorvanCore::MeetingMode mode);
    static bool hasAvatar(const LiveParagraph& p);

    // The overview: its explanation (empty for none) and groups.
    static std::string overviewExplanation(bool summaryBackendNone, bool noItems, MeetingPhase state);
    struct OverviewGroup {
        LorvanCore::MeetingStateItem::Kind kind;
        std::string label;
        struct Row {
            std::string id;
            std::optional<std::string> owner;  // shown in bold before the text
            std::string text;
            bool operator==(const Row&) const = default;
        };
        std::vector<Row> rows;
        bool operator==(const OverviewGroup&) const = default;
    };
    static std::vector<OverviewGroup> overviewGroups(const std::vector<LorvanCore::MeetingStateItem>& items);

    // The listening figure and the activity line.
    enum class Glyph { levelBars, typingDots, waveform, breathingDot };
    struct ActivityLook {
        Glyph heroGlyph;
        std::string heroTitle;
        std::string heroSubtitle;
        Glyph lineGlyph;
        std::string lineText;
        bool operator==(const ActivityLook&) const = default;
    };
    static ActivityLook activityLook(const LorvanCore::LiveActivity& activity, LorvanCore::MeetingMode mode);
    static double ringScale(int ring, double level, bool quiet);
};

}  // namespace LorvanApp
