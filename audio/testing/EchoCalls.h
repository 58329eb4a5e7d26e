#pragma once
// The simulated echo calls make_echo_calls.sh renders into the build tree: the far end alone 0-31 s, the
// local talker alone 32-44.5 s, both 45-58 s, another far-end voice alone 60-75 s, in four rooms, with
// flite's voices (the tuning set) and espeak-ng's (held out). measure_echo_call.py scores an output.
// The same calls at other levels, with a stretch of digital silence, or as the conversation simulator
// makes them, are built from them here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/Echo/EchoSettings.h"
#include "audio/testing/ConversationSimulator.h"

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
    double scale = 1;                                   // the factor the whole scene was scaled by since it was made
};

// The folder of one voice set ("flite" or "espeak") and a call read from it; nothing when it was not made.
std::filesystem::path echoCallFolder(const std::string& voiceSet);
std::optional<EchoCall> loadEchoCall(const std::string& voiceSet, char room);
// Why a call of that set is missing, for the failure of a test that needs it: the build makes the calls
// with the programs the installer brings, so a missing call is a machine the tests cannot vouch for.
std::string echoCallMissing(const std::string& voiceSet);

// A call of the conversation simulator (best laid out as Pattern::eachInTurn) as one of the kit's.
EchoCall echoCallOf(const SimulatedCall& call);

// The far end's level: the RMS in dBFS of its 20 ms frames within 40 dB of the loudest.
double farEndLevelDBFS(const EchoCall& call);
// The whole scene (far end, echo, local talker, noise) scaled so that the far end plays at `dBFS`, cut to
// its first `seconds` (all of it when 0).
EchoCall atFarEndLevel(const EchoCall& call, double dBFS, double seconds = 0);

// The whole scene played at `beforeDBFS` until `at` seconds and at `afterDBFS` from then on (the far end
// turned up or down, over 20 ms); `scale` is the one after.
EchoCall atFarEndLevels(const EchoCall& call, double beforeDBFS, double afterDBFS, double at);

// The same call with its first stretch of the far end alone (0-31 s) played `times` times before the rest of it,
// cut to its first `seconds` (all of it when 0): long enough for a minute's mute while the far end talks.
EchoCall withLongerFarEnd(const EchoCall& call, int times, double seconds = 0);

// The call with a local talker added to the microphone at `dBFS` (the RMS of his 20 ms frames within 40 dB of
// his loudest) from `at` for `seconds`: the local talker of `voices` from where he first speaks. `onset` is
// when his voice starts (his first 20 ms within 20 dB of that level).
struct WithTalker {
    EchoCall call;
    double onset = 0;
};
WithTalker withLocalTalker(const EchoCall& call, const EchoCall& voices, double at, double seconds, double dBFS);

// What a muted microphone gives in place of the room: exact zeros, its converter's own noise at a level, or a
// 16-bit converter's dither (1 LSB triangular, rounded to whole steps: mostly zeros and single steps).
struct MicrophoneMute {
    enum class Kind { zeros, noise, dither } kind = Kind::zeros;
    double dBFS = 0;  // the noise's level
};
std::string microphoneMuteName(const MicrophoneMute& mute);
// The microphone muted over from..from + seconds: it gives `mute`, and hears neither the echo nor the talker.
EchoCall withMutedMicrophone(const EchoCall& call, double from, double seconds, const MicrophoneMute& mute);
// The call with from..from + seconds cut out of every track: what a canceller that a mute leaves as it was
// meets once the mute is over, as if the muted seconds had not passed.
EchoCall withStretchCut(const EchoCall& call, double from, double seconds);

// Which track a stretch of digital silence falls on. A muted microphone hears nothing (its echo and local
// talker go with it); a far end whose capture drops out leaves the microphone hearing the loudspeaker.
enum class EchoTrack { microphone, farEnd, both };
const char* echoTrackName(EchoTrack track);
EchoCall withSilence(const EchoCall& call, EchoTrack track, double from, double seconds);

// A canceller's run over a call: its output moved back into step with the microphone, when it started
// cancelling, and the far-end-active samples its filter had judged double talk by the end of each 20 ms.
struct EchoCallRun {
    static constexpr double step = 0.02;  // seconds per doubleTalk value
    std::vector<float> output;
    double cancellingFrom = 0;  // seconds
    std::vector<int64_t> doubleTalk;
    // Samples judged double talk over from..to seconds (to the 20 ms).
    int64_t doubleTalkBetween(double from, double to) const;
    // When the first sample from `from` on was judged double talk (the end of its 20 ms), if one was.
    std::optional<double> firstDoubleTalkFrom(double from) const;
};

// The live canceller as a call meets it: pushReference(far block), then process(microphone block), in
// `block`-sample blocks, waiting until idle after each; it cancels from the moment its delay is known.
EchoCallRun liveEchoCallRun(const EchoCall& call, std::size_t block = 320, const EchoSettings& settings = {});
std::vector<float> liveEchoCallOutput(const EchoCall& call, std::size_t block = 320, const EchoSettings& settings = {});
// The adaptive filter alone, from its first sample, on the far end lined up by the delay the two tracks give
// (none found: the microphone, and no double talk): its convergence and its detector as they are.
EchoCallRun filterEchoCallRun(const EchoCall& call, const EchoSettings& settings = {});

// Microphone over output in dB across from..to seconds, where the echo is active (its 20 ms power above
// 1e-5 at the level the call was made), as measure_echo_call.py counts it.
double echoCallERLE(const EchoCall& call, std::span<const float> output, double from, double to);

// The local talker's track over what else the output holds (output minus his track), in dB across
// from..to seconds: a suppressor that takes part of his voice loses as much as echo left in would.
double echoCallNearToErrorDB(const EchoCall& call, std::span<const float> output, double from, double to);

}  // namespace LorvanAudio::testing
