#pragma once
// The simulated echo calls make_echo_calls.sh renders into the build tree: the far end alone 0-31 s, the
// local talker alone 32-44.5 s, both 45-58 s, another far-end voice alone 60-75 s, in four rooms, with
// flite's voices (the tuning set) and espeak-ng's (held out). measure_echo_call.py scores an output.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/Echo/EchoSettings.h"

namespace LorvanAudio::testing {

struct EchoCallRoom {
    char name;
    const char* what;
};
// A plain room; 180 ms of latency, RT60 0.4 s; a small clipping loudspeaker; a quiet local talker.
inline constexpr EchoCallRoom echoCallRooms[] = {
    {'A', "plain"}, {'B', "180 ms, RT60 0.4 s"}, {'C', "clipping loudspeaker"}, {'D', "quiet local talker"}};

struct EchoCall {
    std::vector<float> far, microphone, echo, nearEnd;  // 16 kHz, 76 s
};

// The folder of one voice set ("flite" or "espeak") and a call read from it; nothing when it was not made.
std::filesystem::path echoCallFolder(const std::string& voiceSet);
std::optional<EchoCall> loadEchoCall(const std::string& voiceSet, char room);

// The live canceller as a call meets it: pushReference(far block), then process(microphone block), in
// `block`-sample blocks, waiting until idle after each; its output moved back into step with the microphone.
std::vector<float> liveEchoCallOutput(const EchoCall& call, std::size_t block = 320, const EchoSettings& settings = {});

// Microphone over output in dB across from..to seconds, where the echo is active (its 20 ms power above
// 1e-5), as measure_echo_call.py counts it.
double echoCallERLE(const EchoCall& call, std::span<const float> output, double from, double to);

// The local talker's track over what else the output holds (output minus his track), in dB across
// from..to seconds: a suppressor that takes part of his voice loses as much as echo left in would.
double echoCallNearToErrorDB(const EchoCall& call, std::span<const float> output, double from, double to);

}  // namespace LorvanAudio::testing
