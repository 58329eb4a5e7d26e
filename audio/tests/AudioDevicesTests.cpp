/*
 * Checks how audio devices are listed and how an output is judged to be headphones, speakers or
 * unknown. The route tests call the classification directly with tables of cases: one starts from
 * transport, data source and name, the other from PipeWire properties that are first mapped onto
 * those codes. The device tests run the same kind of decision through a fake backend, whose
 * devices and defaults each test sets before it queries them. No real audio server is needed.
 */
#include <gtest/gtest.h>

#include "audio/Capture/AudioDevices.h"
#include "platform/audio/testing/FakeAudioBackend.h"

using namespace LorvanAudio;
using namespace LorvanCore;
using Route = LorvanCore::MicrophoneTimeline::Route;
using platform::AudioNode;

namespace {

// The table fixes which clue wins when they disagree. For the built-in transport a known data
// source outranks the name, and the name decides when the source is missing or unknown. Bluetooth
// means headphones unless the name has a speaker word, HDMI means speakers unless the name points
// to headphones, and USB stays unknown unless the name tells.
TEST(RouteClassifyTest, FollowsTransportDataSourceAndName) {
    struct Case {
        std::string transport;
        std::optional<std::string> dataSource;
        std::string name;
        Route expected;
    };
    const Case cases[] = {
        {"bltn", "hdpn", "MacBook Pro Speakers", Route::headphones},
        {"bltn", "ispk", "External Headphones", Route::speakers},
        {"bltn", std::nullopt, "External Headphones", Route::headphones},
        {"bltn", "xxxx", "Built-in Output", Route::speakers},
        {"blue", std::nullopt, "Beats Pill", Route::speakers},  // a speaker word decides for Bluetooth
        {"blue", std::nullopt, "Jabra Elite", Route::headphones},
        {"blea", std::nullopt, "Living Room Speaker", Route::speakers},
        {"usb ", std::nullopt, "USB Audio CODEC", Route::unknown},
        {"usb ", std::nullopt, "Jabra Evolve Headset", Route::headphones},
        {"usb ", std::nullopt, "Studio Monitor", Route::speakers},
        {"hdmi", std::nullopt, "LG UltraFine", Route::speakers},
        {"hdmi", std::nullopt, "AirPods via dock", Route::headphones},
        {"airp", std::nullopt, "Kitchen", Route::speakers},
        {"", std::nullopt, "Kopfhörer", Route::headphones},  // lower-cased as Unicode
        {"", std::nullopt, "KOPFHÖRER", Route::headphones},
        {"", std::nullopt, "Samsung TV", Route::speakers},
        {"", std::nullopt, "TVbox", Route::unknown},  // " tv" needs its space
        {"virt", std::nullopt, "Null Output", Route::unknown},
    };
    // The loop uses EXPECT, so one failing row does not hide the others, and the message names the
    // row by its three inputs.
    for (const auto& c : cases)
        EXPECT_EQ(LorvanCore::MicrophoneTimeline::classify(c.transport, c.dataSource, c.name), c.expected)
            << c.transport << "/" << c.dataSource.value_or("-") << "/" << c.name;
    // Each route must survive the trip to its raw value and back, so a route added to allRoutes is
    // covered here without a new line.
    for (auto route : allRoutes) EXPECT_EQ(routeFromRawValue(rawValue(route)), route);
    // An unknown raw value gives no route at all, which is different from Route::unknown.
    EXPECT_EQ(routeFromRawValue("loud"), std::nullopt);
}

// Property sets as PipeWire reports them for common outputs (node and device properties merged,
// plus the active route's port type).
TEST(RouteCodesTest, MapsPipeWirePropertiesOntoTransportAndDataSource) {
    using Props = std::map<std::string, std::string>;
    // Each row holds both the expected codes and the route that follows from them, so a failure
    // shows which of the two stages went wrong.
    struct Case {
        const char* what;
        Props props;
        AudioDevices::RouteCodes codes;
        Route route;
    };
    // Several rows differ in just the property that matters. The first three share the same sound
    // card and are told apart by port.type, where "hdmi" changes the transport itself and not the
    // data source. The two Bluetooth rows show that the profile separates "blue" from "blea". The
    // last two rows have no device.api and are recognised by their node or factory name.
    const Case cases[] = {
        {"laptop jack with headphones",
         {{"device.api", "alsa"},
          {"device.bus", "pci"},
          {"device.form-factor", "internal"},
          {"device.id", "42"},
          {"media.class", "Audio/Sink"},
          {"node.name", "alsa_output.pci-0000_00_1f.3.analog-stereo"},
          {"port.type", "headphones"},
          {"route.name", "analog-output-headphones"}},
         {"bltn", "hdpn"},
         Route::headphones},
        {"laptop speakers",
         {{"device.api", "alsa"},
          {"device.bus", "pci"},
          {"device.form-factor", "internal"},
          {"device.id", "42"},
          {"media.class", "Audio/Sink"},
          {"port.type", "speaker"},
          {"route.name", "analog-output-speaker"}},
         {"bltn", "ispk"},
         Route::speakers},
        {"HDMI output of the built-in card",
         {{"device.api", "alsa"},
          {"device.bus", "pci"},
          {"device.id", "42"},
          {"media.class", "Audio/Sink"},
          {"port.type", "hdmi"},
          {"route.name", "hdmi-output-0"}},
         {"hdmi", std::nullopt},
         Route::speakers},
        {"Bluetooth headphones",
         {{"device.api", "bluez5"},
          {"device.bus", "bluetooth"},
          {"device.form-factor", "headphone"},
          {"api.bluez5.profile", "a2dp-sink"},
          {"device.id", "77"},
          {"media.class", "Audio/Sink"}},
         {"blue", "hdpn"},
         Route::headphones},
        {"LE audio earbuds",
         {{"device.api", "bluez5"}, {"api.bluez5.profile", "bap-sink"}, {"device.id", "78"}},
         {"blea", std::nullopt},
         Route::headphones},
        {"USB headset",
         {{"device.api", "alsa"},
          {"device.bus", "usb"},
          {"device.form-factor", "headset"},
          {"device.id", "80"},
          {"port.type", "headset"}},
         {"usb ", "hdpn"},
         Route::unknown},  // the name decides for USB; see the named case below
        {"AirPlay receiver",
         {{"node.name", "raop_sink.Kitchen.local.192.168.1.20.7000"}, {"media.class", "Audio/Sink"}},
         {"airp", std::nullopt},
         Route::speakers},
        {"null sink",
         {{"factory.name", "support.null-audio-sink"}, {"media.class", "Audio/Sink"}},
         {"virt", std::nullopt},
         Route::unknown},
    };
    for (const auto& c : cases) {
        auto codes = AudioDevices::routeCodes(c.props);
        EXPECT_EQ(codes, c.codes) << c.what;
        // The fixed name "Output" contains no word that hints at a route, so the result rests on
        // the codes alone. That is why the USB headset comes out as unknown here even though its
        // data source is "hdpn".
        EXPECT_EQ(LorvanCore::MicrophoneTimeline::classify(codes.transport, codes.dataSource, "Output"), c.route)
            << c.what;
    }
}

class AudioDevicesTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so devices and defaults set in one test do
    // not reach the next.
    platform::FakeAudioBackend backend_;
};

TEST_F(AudioDevicesTest, ListsInputsDefaultFirstThenByNameKeepingTies) {
    // Seven devices go in and four are expected back: the output, the device without a name and
    // the one without an identifier are dropped. "Webcam" and "webcam" differ only in case and
    // count as equal, so they must keep the order given here. Their identifiers run the other way,
    // cam-b before cam-a, which would expose a sort that falls back on them.
    backend_.setDevices({
        {1, "alsa_output.speakers", "Speakers", 0, true, {}},
        {2, "usb-mic", "zebra USB", 1, false, {}},
        {3, "cam-b", "Webcam", 2, false, {}},
        {4, "cam-a", "webcam", 2, false, {}},
        {5, "noname", "", 2, false, {}},
        {6, "", "No id", 2, false, {}},
        {7, "builtin", "Built-in Microphone", 2, false, {}},
    });
    // The default is the device whose name sorts last, so it can come first in the list only by
    // being the default.
    backend_.setDefaultInput(2);
    auto list = AudioDevices::inputDevices(backend_);
    std::vector<std::string> uids;
    for (auto& d : list) uids.push_back(d.uid);
    EXPECT_EQ(uids, (std::vector<std::string>{"usb-mic", "builtin", "cam-b", "cam-a"}));
    EXPECT_TRUE(list[0].isDefault);
    EXPECT_FALSE(list[1].isDefault);

    EXPECT_EQ(AudioDevices::device("cam-a", backend_)->id, 4u);
    // Identifiers are matched exactly, unlike the names in the sort, where case is ignored.
    EXPECT_EQ(AudioDevices::device("CAM-A", backend_), std::nullopt);
    EXPECT_EQ(AudioDevices::defaultInputDevice(backend_)->uid, "usb-mic");

    // A default that the listing skips is not returned; an unreadable default marks none.
    backend_.setDefaultInput(5);
    // Device 5 exists in the backend but has an empty name, so the listing leaves it out.
    EXPECT_EQ(AudioDevices::defaultInputDevice(backend_), std::nullopt);
    backend_.setDefaultInput(std::nullopt);
    // The list is still returned in full when no default can be read; only the mark is missing.
    for (auto& d : AudioDevices::inputDevices(backend_)) EXPECT_FALSE(d.isDefault);
}

TEST_F(AudioDevicesTest, UnreadableServerGivesEmptyResults) {
    // A usable microphone and both defaults are set first, so the empty input results below can
    // come only from the backend being unreadable. The queries must then report nothing instead of
    // throwing.
    backend_.setDevices({{2, "mic", "Mic", 1, false, {}}});
    backend_.setDefaultInput(2);
    backend_.setDefaultOutput(2);
    backend_.setUnreadable(true, true);
    EXPECT_TRUE(AudioDevices::inputDevices(backend_).empty());
    EXPECT_EQ(AudioDevices::device("mic", backend_), std::nullopt);
    EXPECT_EQ(AudioDevices::defaultInputDevice(backend_), std::nullopt);
    EXPECT_EQ(AudioDevices::defaultOutputRoute(backend_), std::nullopt);
}

TEST_F(AudioDevicesTest, DescribesTheDefaultOutputRoute) {
    // Three outputs: one complete, one without an identifier and one without a name.
    backend_.setDevices({
        {1, "bluez_output.AA_BB", "WH-1000XM4", 0, true, {{"device.api", "bluez5"}, {"device.id", "9"}}},
        {2, "", "Nameless", 0, true, {}},
        {3, "alsa_output.usb", "", 0, true, {{"device.bus", "usb"}, {"device.id", "5"}}},
    });
    backend_.setDefaultOutput(1);
    // The properties give a Bluetooth transport with no data source, and the name has no speaker
    // word, so the route falls to headphones.
    EXPECT_EQ(AudioDevices::defaultOutputRoute(backend_),
              (AudioDevices::OutputRoute{"bluez_output.AA_BB", "WH-1000XM4", Route::headphones}));
    backend_.setDefaultOutput(2);
    // Without an identifier there is no route to describe, even though the device has a name.
    EXPECT_EQ(AudioDevices::defaultOutputRoute(backend_), std::nullopt);
    backend_.setDefaultOutput(3);
    // A missing name is accepted for an output, while the input listing drops such a device. With
    // USB and no name to go by, the route is unknown, but the result is still present.
    EXPECT_EQ(AudioDevices::defaultOutputRoute(backend_),
              (AudioDevices::OutputRoute{"alsa_output.usb", "", Route::unknown}));
    backend_.setDefaultOutput(std::nullopt);
    // No default output gives an empty result, so callers can tell it from an output whose route
    // is unknown.
    EXPECT_EQ(AudioDevices::defaultOutputRoute(backend_), std::nullopt);
}

}  // namespace
