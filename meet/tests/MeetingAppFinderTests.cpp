/*
 * Tests how running applications become an ordered list of possible calls, and the questions asked
 * about one process once a call is known. The ranking is a pure function over plain values, so its
 * rules are tested without a desktop; the queries about microphone, quitting, closed windows and
 * successors run on a fake desktop whose streams and applications are changed between assertions.
 * The position of a stream or application in the fake is the order in which it was added.
 */
#include <gtest/gtest.h>

#include "meet/Calls/MeetingAppFinder.h"
#include "meet/testing/FakeMeetingDesktop.h"

using namespace LorvanMeet;
using P = MeetingPlatform;
using App = MeetingAppFinder::Application;

namespace {

// Reduces a ranking to its titles, for tests where only membership and order count.
std::vector<std::string> titlesOf(const std::vector<MeetingWindow>& windows) {
    std::vector<std::string> titles;
    for (const auto& w : windows) titles.push_back(w.title);
    return titles;
}

}  // namespace

// Meeting applications are always candidates, since their identifier is proof enough; a browser
// needs a title that classifies or must be playing. The values in each entry are identifier, name,
// process id, window titles and whether it plays audio.
TEST(MeetingAppFinderTest, RanksNativeApplicationsAndBrowsers) {
    const std::vector<App> apps = {
        {"org.gnome.TextEditor", "Text Editor", 1, {"Zoom Meeting notes"}, true},  // neither kind: passed over
        {"us.zoom.xos", "Zoom Workplace", 2, {"Home", "Settings"}, false},         // native, no title: first title
        {"com.microsoft.teams2", "Microsoft Teams", 3, {}, false},                 // native, name classifies
        {"com.tinyspeck.slackmacgap", "Slack", 4, {"Huddle with design"}, false},  // title names Slack: still other
        {"com.google.Chrome", "Google Chrome", 5, {"Inbox", "Meet - abc-defg-hij"}, false},
        {"org.mozilla.firefox", "Firefox", 6, {"News"}, false},  // not playing, no title: out
    };
    const auto ranked = MeetingAppFinder::rank(apps, false);
    ASSERT_EQ(ranked.size(), 4u);
    // No title classifies, so the first one is shown and the platform comes from the identifier.
    EXPECT_EQ(ranked[0], (MeetingWindow{0, "Home", "Zoom Workplace", {}, P::zoom, 2, false}));
    // Without any window the application's name serves as the title.
    EXPECT_EQ(ranked[1], (MeetingWindow{0, "Microsoft Teams", "Microsoft Teams", {}, P::teams, 3, false}));
    // The title would classify as Slack on its own, but for this application the platform remains
    // other.
    EXPECT_EQ(ranked[2], (MeetingWindow{0, "Huddle with design", "Slack", {}, P::other, 4, false}));
    // The title that classifies is taken, not the first one.
    EXPECT_EQ(ranked[3], (MeetingWindow{0, "Meet - abc-defg-hij", "Google Chrome", {}, P::googleMeet, 5, false}));
}

TEST(MeetingAppFinderTest, SharingNoticesNeverTitleACandidate) {
    // In each entry a notice comes first, where it would be picked as the first title or matched
    // for the service it names if it were not skipped.
    const std::vector<App> apps = {
        {"com.google.Chrome",
         "Google Chrome",
         5,
         {"meet.google.com is sharing your screen.", "Standup - Google Meet"},
         false},
        {"us.zoom.xos", "Zoom", 2, {"Zoom is sharing your screen", "Choose what to share"}, false},
        {"com.cisco.webexmeetingsapp", "Cisco", 7, {"You are sharing your screen", "Home"}, false},
    };
    // The native application with only notices falls back on its name; Webex on its next title.
    EXPECT_EQ(titlesOf(MeetingAppFinder::rank(apps, false)),
              (std::vector<std::string>{"Standup - Google Meet", "Zoom", "Home"}));
}

TEST(MeetingAppFinderTest, AnUnnamedBrowserCallCountsOnlyAsTheSolePlayerOfItsFamily) {
    std::vector<App> apps = {
        {"com.google.Chrome", "Google Chrome", 5, {"Inbox"}, true},
        {"org.mozilla.firefox", "Firefox", 6, {"Docs"}, false},
    };
    auto ranked = MeetingAppFinder::rank(apps, false);
    ASSERT_EQ(ranked.size(), 1u);
    // The last field is true because this call is a guess, made from playing audio alone; Firefox
    // is silent and has no meeting title, so it is out.
    EXPECT_EQ(ranked[0], (MeetingWindow{0, "Inbox", "Google Chrome", {}, P::other, 5, true}));

    // A web application of the same family plays too: neither is listed, unless a title classifies.
    apps.push_back({"com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan", "YouTube Music", 9, {"Song"}, true});
    EXPECT_TRUE(MeetingAppFinder::rank(apps, false).empty());
    // Now the web application is certain through its title. The browser itself still plays but
    // stays out, because it is still not the only player of its family.
    apps[2].windowTitles = {"Zoom Meeting"};
    EXPECT_EQ(titlesOf(MeetingAppFinder::rank(apps, false)), (std::vector<std::string>{"Zoom Meeting"}));
}

TEST(MeetingAppFinderTest, PlayingBeforeCertainAndOtherwiseStable) {
    const std::vector<App> apps = {
        {"us.zoom.xos", "Zoom", 1, {"Zoom Meeting"}, false},         // certain, silent
        {"com.google.Chrome", "Google Chrome", 2, {"Inbox"}, true},  // guessed, playing
        {"com.microsoft.teams", "Teams", 3, {"Call"}, false},        // certain, silent
        {"com.webex.meetingmanager", "Webex", 4, {"Webex"}, true},   // certain, playing
    };
    // Playing sorts first, certain before guessed second, and the input order settles the rest.
    // The guessed "Inbox" thus beats the certain but silent "Zoom Meeting", which stays ahead of
    // "Call" because it came first.
    EXPECT_EQ(titlesOf(MeetingAppFinder::rank(apps, false)),
              (std::vector<std::string>{"Webex", "Inbox", "Zoom Meeting", "Call"}));
    // Playing only: the silent ones are absent even though their titles classify.
    EXPECT_EQ(titlesOf(MeetingAppFinder::rank(apps, true)), (std::vector<std::string>{"Webex", "Inbox"}));
}

TEST(MeetingAppFinderTest, BrowserIdentifiers) {
    struct Case {
        const char* id;
        bool browser;
        bool family;
    };
    // Release channels and web applications of a known browser belong to it, but a longer word
    // such as "firefoxdeveloperedition" does not match by its beginning.
    const Case cases[] = {
        {"com.vivaldi.Vivaldi", true, true},
        {"com.google.Chrome.canary", true, true},
        {"org.mozilla.firefoxdeveloperedition", false, false},
        {"com.google.Chrome.app.abc", true, true},
        {"com.brave.Browser.WebApp.x", true, true},
        {"us.zoom.xos", false, false},
        {"com.google.Chromium", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingAppFinder::isBrowser(c.id), c.browser) << c.id;
        EXPECT_EQ(MeetingAppFinder::isBrowserFamily(c.id), c.family) << c.id;
    }
}

TEST(MeetingAppFinderTest, DesktopQueries) {
    FakeMeetingDesktop desktop;
    desktop.add("us.zoom.xos", "Zoom", 10, {"Zoom Meeting"});
    desktop.add("com.google.Chrome", "Google Chrome", 20, {"Inbox"});
    desktop.add("org.gnome.Terminal", "Terminal", 30, {"bash"});
    // The second argument is true for playback and false for capture; the third says whether the
    // stream is running.
    desktop.addStream(20, true, true);    // Chrome plays
    desktop.addStream(10, false, false);  // Zoom's capture stream exists but is corked
    MeetingAppFinder finder(desktop);

    EXPECT_TRUE(finder.isPlayingAudio(20));
    EXPECT_FALSE(finder.isUsingMicrophone(20));
    EXPECT_FALSE(finder.isUsingMicrophone(10));
    // Playing audio alone is no call in progress.
    EXPECT_EQ(finder.callInProgress(), std::nullopt);
    // Index 1 is the capture stream added second, that of process 10. An existing stream counts as
    // use of the microphone only while it runs.
    desktop.streams[1].isRunning = true;
    ASSERT_TRUE(finder.callInProgress());
    EXPECT_EQ(finder.callInProgress()->pid, 10);

    // An empty title cannot be searched for, so it does not count as closed while the process
    // lives.
    EXPECT_FALSE(finder.windowClosed("", 10));
    EXPECT_FALSE(finder.windowClosed("Zoom Meeting", 10));
    EXPECT_TRUE(finder.windowClosed("Other", 10));
    desktop.apps[0].titles.clear();
    EXPECT_FALSE(finder.windowClosed("Other", 10));  // no titles: nothing can be told
    EXPECT_FALSE(finder.hasQuit(10));
    // Once the process has terminated, the window counts as closed even though the titles were
    // unreadable a moment ago.
    desktop.apps[0].application.terminated = true;
    EXPECT_TRUE(finder.hasQuit(10));
    EXPECT_TRUE(finder.windowClosed("Zoom Meeting", 10));
    // A process id the desktop does not know is treated as one that has quit, and its window as
    // closed.
    EXPECT_TRUE(finder.hasQuit(4242));
    EXPECT_TRUE(finder.windowClosed("Zoom Meeting", 4242));

    // Irregular and unnamed applications are no candidates.
    desktop.apps[1].application.regular = false;
    EXPECT_TRUE(finder.candidates(false).empty());
}

// A call can move from one process of a browser to another. All three applications record and have
// meeting titles, so only the family and the excluded process id decide who answers; Firefox is
// there to show that another browser is not chosen.
TEST(MeetingAppFinderTest, SuccessorStaysInTheBrowserFamilyAndNeverAnswersTheExcludedProcess) {
    FakeMeetingDesktop desktop;
    desktop.add("com.google.Chrome", "Google Chrome", 20, {"Standup - Google Meet"});
    desktop.add("com.google.Chrome.app.meet", "Google Meet", 21, {"Meet - abc-defg-hij"});
    desktop.add("org.mozilla.firefox", "Firefox", 30, {"Zoom Meeting"});
    desktop.addStream(20, false, true);
    desktop.addStream(21, false, true);
    desktop.addStream(30, false, true);
    MeetingAppFinder finder(desktop);

    // Only browsers have successors; a native meeting application gets none, even while others
    // record.
    EXPECT_EQ(finder.successor("us.zoom.xos", 1), std::nullopt);
    // A ranked candidate of the family that records wins over the main application.
    auto next = finder.successor("com.google.Chrome.app.meet", 20);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pid, 21);
    next = finder.successor("com.google.Chrome", 21);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->pid, 20);

    // Only the main application is left: it answers when it records, with an empty title.
    desktop.apps[1].application.terminated = true;
    desktop.apps[0].application.regular = false;
    next = finder.successor("com.google.Chrome.app.meet", 21);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, (MeetingWindow{0, "", "Google Chrome", {}, P::other, 20, false}));
    // The excluded process is refused in the fallback too, otherwise a call could be handed back
    // to the process it just left.
    EXPECT_EQ(finder.successor("com.google.Chrome.app.meet", 20), std::nullopt);
    // Index 0 is the browser's capture stream. Without a running one, the main application does
    // not answer either.
    desktop.streams[0].isRunning = false;
    EXPECT_EQ(finder.successor("com.google.Chrome.app.meet", 21), std::nullopt);
}
