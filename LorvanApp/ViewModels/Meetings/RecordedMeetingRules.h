#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Notes/MarkdownBlock.h"

namespace LorvanApp {

// The texts, tables and small decisions of the recorded-meeting screen, apart from any window.
struct RecordedMeetingRules {
    RecordedMeetingRules() = delete;

    // Playback speeds in the order the speed button cycles through them.
    static constexpr float speeds[] = {1.0f, 1.25f, 1.5f, 2.0f};
    static constexpr double skipSeconds = 15;
    // A click on a word or a paragraph plays from slightly before it, so its start is heard.
    static constexpr double seekLead = 0.15;
    static constexpr int shownLanes = 5;
    // After a click that seeks, the list holds still this long instead of following the playing paragraph.
    static constexpr std::chrono::milliseconds followHold{400};
    // Where the followed paragraph sits: this far down the visible list.
    static constexpr double followAnchor = 0.3;
    static constexpr int shownAvatars = 4;

    // The next speed: 1×, 1.25×, 1.5×, 2×, 1× again; a speed set elsewhere goes to 1.25×.
    static float nextSpeed(float rate);
    // "1×", "1.25×", "1.5×", "2×".
    static std::string speedText(float rate);
    // "1:15 / 1:02:05".
    static std::string positionText(double time, double duration);
    static double seekTime(double start);
    // A talk time in short: "42 s" under a minute, else whole minutes ("2 min").
    static std::string minutes(double seconds);
    // The avatar's text: the number of a generic "Speaker 3", else the first character in upper case.
    static std::string initial(std::string_view name);
    static double avatarBorder(double size) { return size > 24 ? 2 : 1.5; }
    // How many entries the talk-share legend shows: the first of 6, 4, 3 and 2 whose entries, at their
    // natural widths and 16 points apart, fit in `available`; 2 when none does.
    static int legendEntries(const std::vector<double>& widths, double available);
    // The height of the lanes area for `count` speakers.
    static double lanesHeight(int count) { return 7.0 * count + 6; }
    // "3 speakers"; the avatars stack shows at most four.
    static std::string speakersText(int count);
    // "2 min read", never below one minute.
    static std::string readingTime(std::string_view markdown);
    // The symbol of a notes section by its title's keywords.
    static std::string sectionSymbol(std::string_view title);
    // A section as plain text for the pasteboard.
    static std::string sectionText(const LorvanCore::MarkdownSection& section);
    // The transcript strip: "2 speakers · 4 min · click a word to hear it".
    static std::string transcriptLine(int speakers, double duration, bool playable);
    // The ask sheet's height: most of the body below the header, never too small to read an answer in.
    static double sheetHeight(double body) { return body * 0.62 < 300 ? 300 : body * 0.62; }

    // The playing paragraph's look of word `index`: how far it is faded and how strongly it is marked,
    // with the highlight gliding between words (`position` is the animated word index).
    struct WordLook {
        double opacity = 1;
        double highlight = 0;
        bool operator==(const WordLook&) const = default;
    };
    static WordLook wordLook(int index, std::optional<double> position);
};

// The seek links that transcript words carry: "miravo-seek:" and the word's start in seconds with two
// decimals, always with a dot whatever the locale. The list opens them itself; they never reach the desktop.
struct TranscriptLink {
    TranscriptLink() = delete;

    static constexpr std::string_view scheme = "miravo-seek";
    static std::string link(double start);
    // The time of a seek link: only for exactly this scheme and a finite number after it.
    static std::optional<double> time(std::string_view url);
};

// The editing states of a title field: Return commits once, Escape puts the old title back (and
// commits it), losing the focus commits, and a title changed from outside never overwrites an edit.
class EditableTitleState {
public:
    explicit EditableTitleState(std::string title = {}) : stored_(title), draft_(std::move(title)) {}

    const std::string& draft() const { return draft_; }
    bool editing() const { return editing_; }
    void begin() { editing_ = true; }
    void type(std::string text) {
        editing_ = true;
        draft_ = std::move(text);
    }
    // What is to be committed, once per edit; none when nothing is being edited.
    std::optional<std::string> commit();
    std::optional<std::string> revert();
    // The stored title changed (a rename came back, or another window renamed it).
    void stored(std::string title);

private:
    std::string stored_;
    std::string draft_;
    bool editing_ = false;
};

}  // namespace LorvanApp
