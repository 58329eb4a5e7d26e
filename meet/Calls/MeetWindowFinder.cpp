/*
 * Tells which meeting service a window belongs to by looking for fixed, lowercase phrases in its
 * title and fixed prefixes in its owner's bundle identifier. Titles pass through normalise before
 * classify tests them, while the two sharing checks only lowercase them. The desktop functions
 * read the window list once per call and apply these rules to each entry they need. Nothing is
 * kept between calls but two expressions, compiled on first use.
 */
#include "meet/Calls/MeetWindowFinder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <memory>
#include <utility>

#include "platform/foundation/Regex.h"
#include "platform/foundation/Text.h"

namespace LorvanMeet {

namespace {

using P = MeetingPlatform;

// Chrome's beta and canary need entries of their own: isBrowserBundle accepts an exact match or a
// suffix starting with ".app.", so "com.google.Chrome" does not cover "com.google.Chrome.beta".
constexpr std::array<std::string_view, 8> kWindowBrowserBundles{
    "com.google.Chrome", "com.google.Chrome.beta",     "com.google.Chrome.canary", "com.microsoft.edgemac",
    "com.brave.Browser", "company.thebrowser.Browser", "com.apple.Safari",         "org.mozilla.firefox"};

// First occurrence wins, in this order.
constexpr std::array<std::pair<std::string_view, P>, 14> kWebPatterns{{
    {"meet.google.com", P::googleMeet},
    {"google meet", P::googleMeet},
    {"zoom.us", P::zoom},
    {"zoom meeting", P::zoom},
    {"microsoft teams", P::teams},
    {"teams.microsoft.com", P::teams},
    {"teams.live.com", P::teams},
    {"webex", P::webex},
    {"whereby.com", P::other},
    {"meet.jit.si", P::other},
    {"jitsi", P::other},
    {"gather.town", P::other},
    {"around.co", P::other},
    {"huddle", P::slack},
}};

// Case-sensitive prefixes, so "com.microsoft.teams" also covers "com.microsoft.teams2".
constexpr std::array<std::pair<std::string_view, P>, 6> kNativePrefixes{{
    {"us.zoom.xos", P::zoom},
    {"com.microsoft.teams", P::teams},
    {"com.cisco.webexmeetingsapp", P::webex},
    {"Cisco-Systems.Spark", P::webex},
    {"com.tinyspeck.slackmacgap", P::slack},
    {"com.hnc.Discord", P::discord},
}};

// Entries must be lowercase because they are sought in a lowercased title.
constexpr std::array<std::string_view, 8> kSharingNotices{
    "freigegeben",         "hat ein fenster geteilt", "inhalte zum teilen",   "is sharing",
    "sharing your screen", "shared a window",         "choose what to share", "stopp freigabe"};

// Narrower than the notices above: "Anna is sharing a window" contains a notice but none of these.
constexpr std::array<std::string_view, 4> kSharingIndicators{"bildschirm freigegeben", "is sharing your screen",
                                                             "teilst deinen bildschirm", "sharing your screen"};

bool isDash(UChar32 c) {
    return c == 0x2D || (c >= 0x2010 && c <= 0x2015) || c == 0x2212;
}

// White space and line breaks: the separators (Z*), tab to carriage return, and NEL.
bool isSpaceOrNewline(UChar32 c) {
    // Tab to carriage return and NEL are control characters to ICU, so the category test below
    // would miss them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Built once; a pattern that fails to compile leaves its rule out.
std::unique_ptr<platform::Regex> compiled(std::string_view pattern) {
    try {
        return std::make_unique<platform::Regex>(pattern);
    } catch (...) {
        // Callers test for null and skip the rule, so classification goes on with the remaining
        // ones.
        return nullptr;
    }
}

// Matches codes such as "abc-defg-hij". It accepts lowercase letters and plain hyphens only, which
// normalise provides.
const platform::Regex* meetCodePattern() {
    static const auto pattern = compiled("\\b[a-z]{3}-[a-z]{4}-[a-z]{3}\\b");
    return pattern.get();
}

// The word boundaries reject longer runs: 11 digits match, 12 do not, and neither does a number
// split by spaces.
const platform::Regex* meetingNumberPattern() {
    static const auto pattern = compiled("\\b[0-9]{9,11}\\b");
    return pattern.get();
}

// Both limits are exclusive, so a 400 by 300 window is not large.
bool large(const WindowFrame& f) {
    return f.width > 400 && f.height > 300;
}

}  // namespace

// Maps every space and dash variant to the plain one, lowercases, merges runs of spaces and trims
// the ends. "Meet  –  ABC" with an en dash becomes "meet - abc".
std::string MeetWindowFinder::normalise(std::string_view title) {
    std::string mapped;
    mapped.reserve(title.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(title.data());
    const int32_t length = int32_t(title.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past one character. Ill-formed bytes give a negative c, which fails both tests
        // below and is copied unchanged.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && isSpaceOrNewline(c)) mapped += ' ';
        else if (c >= 0 && isDash(c)) mapped += '-';
        else mapped.append(title.substr(size_t(start), size_t(i - start)));
    }
    const std::string lower = platform::text::lowercased(mapped);
    std::string collapsed;
    collapsed.reserve(lower.size());
    // Looking for ' ' alone is enough, as the loop above has already turned other white space into
    // it.
    for (char ch : lower)
        if (ch != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += ch;
    return platform::text::trimmed(collapsed);
}

// The first rule that matches wins: the phrase table, the Meet code, the meeting number, then a
// bare "meet". None means that no rule applied, also for a blank title.
std::optional<MeetingPlatform> MeetWindowFinder::classify(std::string_view title) {
    const std::string t = normalise(title);
    if (t.empty()) return std::nullopt;
    for (const auto& [needle, platform] : kWebPatterns)
        if (t.find(needle) != std::string::npos) return platform;
    if (const auto* code = meetCodePattern(); code && code->contains(t)) return P::googleMeet;
    // The digit expression runs only for titles that mention a meeting: it is the costly test.
    if (t.find("meeting") != std::string::npos)
        if (const auto* number = meetingNumberPattern(); number && number->contains(t)) return P::zoom;
    // "Budget - Meet" matches by its ending, while "Meet the team" matches nothing here and stays
    // unclassified.
    if (t == "meet" || t.starts_with("meet -") || t.ends_with("- meet")) return P::googleMeet;
    return std::nullopt;
}

bool MeetWindowFinder::isSharingNotice(std::string_view title) {
    const std::string lower = platform::text::lowercased(title);
    for (std::string_view notice : kSharingNotices)
        if (lower.find(notice) != std::string::npos) return true;
    return false;
}

std::optional<MeetingPlatform> MeetWindowFinder::nativePlatform(std::string_view bundleID) {
    for (const auto& [prefix, platform] : kNativePrefixes)
        if (bundleID.starts_with(prefix)) return platform;
    return std::nullopt;
}

bool MeetWindowFinder::isBrowserBundle(std::string_view bundleID) {
    for (std::string_view browser : kWindowBrowserBundles) {
        if (bundleID == browser) return true;
        // Accepts installed web applications such as "com.google.Chrome.app.abc" but not
        // "com.google.Chrome.helper".
        if (bundleID.starts_with(browser) && bundleID.substr(browser.size()).starts_with(".app.")) return true;
    }
    return false;
}

std::vector<MeetingWindow> MeetWindowFinder::findMeetingWindows(MeetingDesktop& desktop) {
    std::vector<MeetingWindow> found;
    for (const ListedWindow& w : desktop.windows()) {
        if (!w.owner || w.title.empty()) continue;
        std::optional<MeetingPlatform> platform;
        // A browser counts only through its title, since no browser identifier fits a native
        // prefix. A native application needs just a non-empty title of any wording.
        if (isBrowserBundle(w.owner->bundleID)) platform = classify(w.title);
        if (!platform) platform = nativePlatform(w.owner->bundleID);
        if (!platform || !large(w.frame)) continue;
        found.push_back(MeetingWindow{w.id, w.title, w.owner->name, w.frame, *platform, 0, false});
    }
    return found;
}

std::vector<MeetingWindow> MeetWindowFinder::findBrowserWindows(MeetingDesktop& desktop) {
    std::vector<MeetingWindow> found;
    for (const ListedWindow& w : desktop.windows()) {
        if (!w.owner || !isBrowserBundle(w.owner->bundleID) || w.title.empty() || !large(w.frame)) continue;
        // A title that names no service gets P::other instead of dropping the window, and the
        // owner's process id is filled in, which findMeetingWindows leaves at 0.
        found.push_back(MeetingWindow{w.id, w.title, w.owner->name, w.frame, classify(w.title).value_or(P::other),
                                      w.owner->pid, false});
    }
    return found;
}

// Moves the match out of the freshly read list, which is discarded anyway. A WindowListError
// passes through to the caller.
std::optional<ListedWindow> MeetWindowFinder::window(MeetingDesktop& desktop, uint32_t id) {
    for (ListedWindow& w : desktop.windows())
        if (w.id == id) return std::move(w);
    return std::nullopt;
}

bool MeetWindowFinder::isScreenSharing(MeetingDesktop& desktop) {
    std::vector<ListedWindow> windows;
    try {
        windows = desktop.windows();
    } catch (const WindowListError&) {
        return false;
    }
    // Neither owner nor size is tested here, so a small sharing bar counts as well.
    for (const ListedWindow& w : windows) {
        if (w.title.empty()) continue;
        const std::string lower = platform::text::lowercased(w.title);
        for (std::string_view indicator : kSharingIndicators)
            if (lower.find(indicator) != std::string::npos) return true;
    }
    return false;
}

}  // namespace LorvanMeet
