/*
 * Checks two steps that let Linux programs be recognised as meeting applications or browsers. A
 * raw program or window class name is mapped to a bundle-style identifier, which the finders' own
 * tables must then accept, so a change to one table without the other fails here. A readable name
 * is then looked up in desktop entry files, built in a scratch folder with one file deliberately
 * placed outside the searched folders.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "meet/Calls/MeetWindowFinder.h"
#include "meet/Calls/MeetingAppFinder.h"
#include "meet/Desktop/ApplicationIdentity.h"
#include "platform/foundation/testing/ScratchFolder.h"

using namespace LorvanMeet;

// Each identifier is passed on to MeetingAppFinder as well as compared, so a row fails when the
// mapping yields a well-formed identifier that the finder does not know. Several Linux names may
// share one identifier.
TEST(ApplicationIdentityTest, LinuxNamesBecomeTheTablesIdentifiers) {
    struct Case {
        const char* linuxName;
        const char* identifier;
        bool meeting;
        bool browser;
    };
    const Case cases[] = {
        {"zoom", "us.zoom.xos", true, false},
        {"us.zoom.Zoom", "us.zoom.xos", true, false},
        {"teams-for-linux", "com.microsoft.teams2", true, false},
        {"com.slack.Slack", "com.tinyspeck.slackmacgap", true, false},
        {"Discord", "com.hnc.Discord", true, false},
        {"google-chrome-stable", "com.google.Chrome", false, true},
        {"chrome", "com.google.Chrome", false, true},
        {"firefox-esr", "org.mozilla.firefox", false, true},
        {"org.mozilla.firefox", "org.mozilla.firefox", false, true},
        {"vivaldi-bin", "com.vivaldi.Vivaldi", false, true},
        {"brave", "com.brave.Browser", false, true},
        {"msedge", "com.microsoft.edgemac", false, true},
        {"gedit", "gedit", false, false},  // unknown: the name stays
    };
    for (const Case& c : cases) {
        const std::string id = ApplicationIdentity::identifier(c.linuxName);
        EXPECT_EQ(id, c.identifier) << c.linuxName;
        EXPECT_EQ(MeetingAppFinder::meetingBundlePlatform(id).has_value(), c.meeting) << c.linuxName;
        EXPECT_EQ(MeetingAppFinder::isBrowser(id), c.browser) << c.linuxName;
    }
    // The crx_ prefix is dropped and the rest is appended after ".app.", which is the form the
    // browser checks recognise as a web application of that browser.
    EXPECT_EQ(ApplicationIdentity::webApplication("com.google.Chrome", "crx_kjbdgfilnfhdoflbpgamdcdgpehopbep"),
              "com.google.Chrome.app.kjbdgfilnfhdoflbpgamdcdgpehopbep");
    EXPECT_TRUE(MeetWindowFinder::isBrowserBundle(
        *ApplicationIdentity::webApplication("com.google.Chrome", "crx_kjbdgfilnfhdoflbpgamdcdgpehopbep")));
    // A class without the crx_ prefix, a prefix with nothing after it and an empty browser
    // identifier each give no web application rather than a half-built identifier.
    EXPECT_EQ(ApplicationIdentity::webApplication("com.google.Chrome", "google-chrome"), std::nullopt);
    EXPECT_EQ(ApplicationIdentity::webApplication("com.google.Chrome", "crx_"), std::nullopt);
    EXPECT_EQ(ApplicationIdentity::webApplication("", "crx_abc"), std::nullopt);
}

TEST(ApplicationIdentityTest, DesktopEntryNamesAreLookedUpByFileStemOnly) {
    platform::testing::ScratchFolder scratch;
    const auto first = scratch.path() / "a";
    const auto second = scratch.path() / "b";
    std::filesystem::create_directories(first / "applications");
    std::filesystem::create_directories(second / "applications");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before any lookup reads it. The localised name comes first and the action's name last;
    // neither may replace the plain Name of the main group.
    std::ofstream(second / "applications" / "us.zoom.Zoom.desktop")
        << "[Desktop Entry]\nName[de]=Zoom DE\nName=Zoom Workplace\n[Desktop Action New]\nName=New\n";
    // This file matches the first stem in the first folder but has no [Desktop Entry] group, so
    // the lookup has to carry on to the next match instead of stopping or taking "Wrong".
    std::ofstream(first / "applications" / "zoom.desktop") << "[Other]\nName=Wrong\n";
    // From a/applications, the stem "../../secret" would resolve to exactly this file. Since it
    // exists and is well formed, an empty answer below proves the stem was refused, not that
    // nothing was there.
    std::ofstream(scratch.path() / "secret.desktop") << "[Desktop Entry]\nName=Outside\n";

    EXPECT_EQ(ApplicationIdentity::desktopEntryName({"zoom", "us.zoom.Zoom"}, {first, second}), "Zoom Workplace");
    EXPECT_EQ(ApplicationIdentity::desktopEntryName({"nothing"}, {first, second}), std::nullopt);
    // Window classes come from other programs: a stem never leaves the applications folders.
    EXPECT_EQ(ApplicationIdentity::desktopEntryName({"../../secret", ".."}, {first}), std::nullopt);
}
