#include <gtest/gtest.h>
#include <unistd.h>

#include "meet/Calls/MeetWindowFinder.h"
#include "meet/Desktop/SystemMeetingDesktop.h"
#include "platform/audio/testing/FakeAudioBackend.h"

using namespace LorvanMeet;

// Without an X display there is no window list: listings fail with the layer's error, nothing is
// shared, titles read as none, and applications with a sound-server stream count as regular.
TEST(SystemMeetingDesktopTest, WithoutADisplayTheSoundServerDecidesWhatIsRegular) {
    platform::FakeAudioBackend audio;
    platform::AudioProcessNode own;
    own.id = 7;
    own.pid = getpid();
    own.isRunning = true;
    audio.setProcessNodes({own});
    SystemMeetingDesktop desktop(audio, "unix:/nonexistent/miravo-no-display");

    EXPECT_THROW(desktop.windows(), WindowListError);
    EXPECT_THROW(MeetWindowFinder::findMeetingWindows(desktop), WindowListError);
    EXPECT_FALSE(MeetWindowFinder::isScreenSharing(desktop));
    EXPECT_TRUE(desktop.windowTitles(getpid(), "").empty());

    bool sawSelf = false;
    for (const auto& app : desktop.runningApplications()) {
        if (app.pid != getpid()) continue;
        sawSelf = true;
        EXPECT_TRUE(app.regular);
        EXPECT_FALSE(app.terminated);
    }
    EXPECT_TRUE(sawSelf);
    const auto streams = desktop.audioProcesses(getpid());
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].id, 7u);
    EXPECT_TRUE(desktop.application(getpid())->regular);
    EXPECT_EQ(desktop.application(-5), std::nullopt);
}
