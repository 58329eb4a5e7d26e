#include <gtest/gtest.h>

#include "platform/audio/testing/FakeAudioBackend.h"

// Which cause a missing microphone is given, from what the server shows.

namespace {

using platform::AudioNode;
using platform::MicrophoneAccess;

TEST(MicrophoneAccess, NamesTheCauseTheServerShows) {
    const AudioNode microphone{.id = 3, .uid = "mic", .name = "Microphone", .inputChannels = 1};
    const AudioNode speakers{.id = 4, .uid = "out", .name = "Speakers", .isSink = true};
    // A source with no channels to record is no microphone either.
    const AudioNode silent{.id = 5, .uid = "none", .name = "No ports yet"};
    struct Case {
        std::vector<AudioNode> devices;
        bool unreadable;
        bool withholds;
        MicrophoneAccess expected;
    };
    const Case cases[] = {
        {{speakers, microphone}, false, false, MicrophoneAccess::available},
        {{microphone}, false, true, MicrophoneAccess::available},  // what it keeps from us is something else
        {{speakers}, false, false, MicrophoneAccess::noDevice},
        {{speakers, silent}, false, false, MicrophoneAccess::noDevice},
        {{}, false, false, MicrophoneAccess::noDevice},
        {{speakers}, false, true, MicrophoneAccess::refused},
        {{microphone}, true, false, MicrophoneAccess::noServer},
    };
    for (const auto& c : cases) {
        platform::FakeAudioBackend backend;
        backend.setDevices(c.devices);
        backend.setUnreadable(c.unreadable, false);
        backend.setWithholdsObjects(c.withholds);
        EXPECT_EQ(platform::microphoneAccess(backend), c.expected)
            << c.devices.size() << " devices, unreadable " << c.unreadable << ", withholds " << c.withholds;
    }
}

}  // namespace
