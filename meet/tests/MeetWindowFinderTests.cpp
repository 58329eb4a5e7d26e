/*
 * Tests the rules that turn window titles and owners into meetings. A title is first normalised,
 * then classified by an ordered list of patterns in which the first match wins; the window
 * listings combine that with the owner's identifier and a minimum size. The identifier checks are
 * tested apart from the listings, which run on a fake desktop holding windows just at and beyond
 * the limits.
 */
#include <gtest/gtest.h>

#include "meet/Calls/MeetWindowFinder.h"
#include "meet/testing/FakeMeetingDesktop.h"

using namespace LorvanMeet;
using P = MeetingPlatform;

TEST(MeetingPlatformTest, RawValuesAreTheDisplayNamesAndNothingElse) {
    std::vector<std::string> names;
    // Checks both directions for each platform, so a new one needs a name that leads back to it as
    // well as an entry in the list below.
    for (P p : allMeetingPlatforms) {
        names.emplace_back(rawValue(p));
        EXPECT_EQ(meetingPlatformFromRawValue(rawValue(p)), p);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Google Meet", "Zoom", "Microsoft Teams", "Webex", "Slack", "Discord",
                                               "Meeting"}));
    // Lookup is exact: "zoom" differs from "Zoom" in case, and the platform called other in code
    // is shown as "Meeting".
    EXPECT_EQ(meetingPlatformFromRawValue("zoom"), std::nullopt);
    EXPECT_EQ(meetingPlatformFromRawValue("other"), std::nullopt);
}

TEST(MeetWindowFinderTest, NormalisesSpacesDashesAndCase) {
    // Outer white space is trimmed, the no-break space and the tab become plain spaces and the en
    // dash becomes a hyphen, which gives "meet - abc-defg-hij". Titles that differ only in
    // typography can thus share one pattern.
    EXPECT_EQ(MeetWindowFinder::normalise("  Meet\u00A0\u2013\tabc-DEFG-hij \n"), "meet - abc-defg-hij");
    EXPECT_EQ(MeetWindowFinder::normalise("A\u2212B\u2010C\u2015D"), "a-b-c-d");
    EXPECT_EQ(MeetWindowFinder::normalise(" \n\t "), "");
    // Other scalars pass unchanged, invalid bytes included (they are not dashes or spaces).
    EXPECT_EQ(MeetWindowFinder::normalise("Ärger\u2003Ü"), "ärger ü");
}

TEST(MeetWindowFinderTest, ClassifiesTitles) {
    struct Case {
        const char* title;
        std::optional<P> platform;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {" \n ", std::nullopt},
        {"Zoom Meeting", P::zoom},
        {"Meeting 123456789", P::zoom},
        {"Meeting 12345678901", P::zoom},
        {"Meeting 123456789012", std::nullopt},  // 12 digits: no meeting number
        {"Meeting 12345678", std::nullopt},
        {"Meeting 123 456 789", std::nullopt},
        {"Call 123456789", std::nullopt},  // a number without "meeting"
        {"abc-defg-hij", P::googleMeet},
        {"Meet \u2013 abc-defg-hij", P::googleMeet},
        {"ABC-DEFG-HIJ - Chrome", P::googleMeet},  // lower-cased before the code test
        {"xabc-defg-hij", std::nullopt},
        {"Meet", P::googleMeet},
        {"Meet - Weekly sync", P::googleMeet},
        {"Weekly sync - Meet", P::googleMeet},
        {"Weekly sync   \u2014   Meet", P::googleMeet},
        {"Meet\u2212Weekly", std::nullopt},
        {"Meeting notes", std::nullopt},
        {"Huddle with the design team", P::slack},
        {"my jitsi room", P::other},
        {"webex zoom.us", P::zoom},                     // row 3 before row 8
        {"Zoom Meeting | Google Meet", P::googleMeet},  // row 2 before row 4
        {"Standup - Microsoft Teams", P::teams},
        {"teams.live.com/meet", P::teams},
        {"whereby.com/room", P::other},
        {"gather.town", P::other},
        {"around.co", P::other},
        {"meet.jit.si/x", P::other},
    };
    for (const Case& c : cases) EXPECT_EQ(MeetWindowFinder::classify(c.title), c.platform) << c.title;
}

TEST(MeetWindowFinderTest, SharingNoticesAndIdentifiers) {
    // Notices are recognised by phrases, in English and German and regardless of case; the word
    // "sharing" alone is not enough.
    EXPECT_TRUE(MeetWindowFinder::isSharingNotice("Google Chrome is sharing your screen."));
    EXPECT_TRUE(MeetWindowFinder::isSharingNotice("Bildschirm wird freigegeben"));
    EXPECT_TRUE(MeetWindowFinder::isSharingNotice("CHOOSE WHAT TO SHARE"));
    EXPECT_FALSE(MeetWindowFinder::isSharingNotice("Sharing settings"));

    EXPECT_EQ(MeetWindowFinder::nativePlatform("com.microsoft.teams2"), P::teams);
    EXPECT_EQ(MeetWindowFinder::nativePlatform("us.zoom.xos"), P::zoom);
    EXPECT_EQ(MeetWindowFinder::nativePlatform("com.hnc.Discord"), P::discord);
    // This table is narrower than the one in MeetingAppFinder, whose ranking does accept this
    // identifier. Identifiers are also compared with their case.
    EXPECT_EQ(MeetWindowFinder::nativePlatform("com.webex.meetingmanager"), std::nullopt);
    EXPECT_EQ(MeetWindowFinder::nativePlatform("US.ZOOM.XOS"), std::nullopt);

    EXPECT_TRUE(MeetWindowFinder::isBrowserBundle("com.google.Chrome"));
    EXPECT_TRUE(MeetWindowFinder::isBrowserBundle("com.google.Chrome.app.abcdef"));
    EXPECT_TRUE(MeetWindowFinder::isBrowserBundle("com.google.Chrome.canary"));
    // MeetingAppFinder::isBrowser does accept this browser, so the two checks are not
    // interchangeable.
    EXPECT_FALSE(MeetWindowFinder::isBrowserBundle("com.vivaldi.Vivaldi"));
    // A common prefix is not enough: "Chromium" and ".helper" are refused, while ".app." followed
    // by an id and ".canary" are accepted.
    EXPECT_FALSE(MeetWindowFinder::isBrowserBundle("com.google.Chromium"));
    EXPECT_FALSE(MeetWindowFinder::isBrowserBundle("com.google.Chrome.helper"));
}

namespace {

// Every window sits at 10, 20; the expected frames below repeat that position.
ListedWindow window(uint32_t id, std::string title, double w, double h, std::optional<DesktopApplication> owner) {
    return ListedWindow{id, std::move(title), WindowFrame{10, 20, w, h}, std::move(owner)};
}

}  // namespace

TEST(MeetWindowFinderTest, ListsMeetingAndBrowserWindowsLargerThan400By300) {
    FakeMeetingDesktop desktop;
    const DesktopApplication chrome{77, "com.google.Chrome", "Google Chrome", true, false};
    const DesktopApplication zoom{88, "us.zoom.xos", "Zoom", true, false};
    const DesktopApplication editor{99, "org.gnome.TextEditor", "Text Editor", true, false};
    desktop.windowList = {
        window(1, "Meet - abc-defg-hij", 800, 600, chrome),
        window(2, "Inbox", 800, 600, chrome),
        window(3, "Zoom Workplace", 800, 600, zoom),
        window(4, "Zoom Meeting", 400, 600, zoom),  // exactly 400 wide: too small
        window(5, "Zoom Meeting", 401, 300, zoom),  // exactly 300 tall: too small
        window(6, "zoom.us", 800, 600, editor),     // no browser, no meeting application
        window(7, "", 800, 600, chrome),
        window(8, "Meet", 800, 600, std::nullopt),
    };
    // Windows 1 and 3 remain. "Inbox" names no meeting, 4 and 5 only equal a limit that must be
    // exceeded, 6 has the wrong kind of owner, 7 has no title and 8 no owner.
    const auto meetings = MeetWindowFinder::findMeetingWindows(desktop);
    ASSERT_EQ(meetings.size(), 2u);
    // The process id is 0 although the owner's is 77: this listing does not fill it in, unlike the
    // browser listing below. Callers that need the process cannot take it from here.
    EXPECT_EQ(meetings[0],
              (MeetingWindow{1, "Meet - abc-defg-hij", "Google Chrome", {10, 20, 800, 600}, P::googleMeet, 0, false}));
    EXPECT_EQ(meetings[1].id, 3u);
    EXPECT_EQ(meetings[1].platform, P::zoom);

    // Browser windows need no meeting title. "Inbox" is listed as other, while the untitled window
    // 7 is left out.
    const auto browsers = MeetWindowFinder::findBrowserWindows(desktop);
    ASSERT_EQ(browsers.size(), 2u);
    EXPECT_EQ(browsers[1], (MeetingWindow{2, "Inbox", "Google Chrome", {10, 20, 800, 600}, P::other, 77, false}));

    EXPECT_EQ(MeetWindowFinder::window(desktop, 3)->title, "Zoom Workplace");
    EXPECT_FALSE(MeetWindowFinder::window(desktop, 42));

    EXPECT_FALSE(MeetWindowFinder::isScreenSharing(desktop));
    // Neither the small size nor the missing owner matters for a sharing notice; its title alone
    // decides.
    desktop.windowList.push_back(window(9, "Firefox — Sharing your screen", 300, 40, std::nullopt));
    EXPECT_TRUE(MeetWindowFinder::isScreenSharing(desktop));
}

// A missing list differs from an empty one: the listings and the lookup throw, so callers can tell
// "no windows" from "cannot know". The sharing check answers false instead of throwing.
TEST(MeetWindowFinderTest, WithoutAWindowListTheListingsFailAndNothingIsShared) {
    FakeMeetingDesktop desktop;
    desktop.windowListMissing = true;
    EXPECT_THROW(MeetWindowFinder::findMeetingWindows(desktop), WindowListError);
    EXPECT_THROW(MeetWindowFinder::findBrowserWindows(desktop), WindowListError);
    EXPECT_THROW(MeetWindowFinder::window(desktop, 1), WindowListError);
    EXPECT_FALSE(MeetWindowFinder::isScreenSharing(desktop));
}
