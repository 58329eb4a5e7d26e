#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace LorvanAudio::testing {

// Who is heard at the microphone during one second of a simulated call. `mixed` marks seconds
// where one side only starts or stops, which no measurement uses.
enum class Talk { silence, farEnd, nearEnd, both, mixed };

// A call as the echo cancellers meet it: the far end's speech plays into a room and comes back,
// through a synthetic room response, into a microphone that also hears the local talker and noise.
struct CallOptions {
    enum class Pattern {
        farEndAlone,   // the far end talks throughout, nobody in the room
        nearEndAlone,  // the local talker talks throughout, the call is silent
        doubleTalk,    // the far end talks throughout; the local talker joins in [doubleTalkFrom, doubleTalkTo)
        turns,         // the two take turns, with short overlaps and pauses between some of them
        // As the echo call kit lays a 76 s call out: the far end alone (0.5-31 s), the local talker alone
        // while the call is silent (32-44.5 s), both (45.5-58 s), the far end alone again (60-76 s); other
        // lengths in proportion.
        eachInTurn,
    };
    Pattern pattern = Pattern::turns;
    double seconds = 30;
    int delaySamples = 1600;            // the room response's direct path; calls use 40–200 ms
    double nearToEchoDB = 0;            // the local talker's level against the echo's, both while talking
    double noiseDB = -45;               // microphone noise against the echo's level
    double reverberationSeconds = 0.1;  // the room's RT60: the time its tail takes to fall 60 dB
    double loudspeakerDrive = 0;        // above 0, the loudspeaker clips softly: tanh(drive·x) / drive
    double doubleTalkFrom = 0, doubleTalkTo = 0;
    uint32_t seed = 1;
    // The rendered voices (voices.txt) of the two ends; empty picks far-a and near-a for odd seeds,
    // far-b and near-b for even ones.
    std::string farVoice, nearVoice;
};

// Four rooms a call meets: a plain one, a long reverberant one with the echo 180 ms late, a
// loudspeaker that clips, and a local talker who speaks quietly (at 0.3 of the echo's level). Each
// call has the far end talking throughout and the local talker joining it for a spell.
enum class Room { plain, reverberant, clipping, quietTalker };
const char* roomName(Room room);
struct RoomCall {
    double seconds = 34;
    double spellFrom = 18, spellTo = 24;
};
CallOptions roomCallOptions(Room room, uint32_t seed, const RoomCall& shape = {});

struct SimulatedCall {
    std::vector<float> reference;   // the call audio (far end), as the canceller's reference
    std::vector<float> microphone;  // echo + local talker + noise
    std::vector<float> echo;        // the echo alone
    std::vector<float> nearEnd;     // the local talker alone
    int delaySamples = 0;
    std::vector<Talk> seconds;  // one label per whole second
};

// The same call with the local talker taken out of the microphone.
SimulatedCall withoutLocalTalker(SimulatedCall call);

// The RMS of a track's 20 ms frames within 40 dB of its loudest: a voice's level while it talks.
double activeRMS(std::span<const float> x);

// True when the build rendered the voices (espeak-ng is installed).
bool voicesAvailable();
SimulatedCall simulateCall(const CallOptions& options);
// A call track of two voices one after the other, `seconds` each: the far end's, then the local talker's.
std::vector<float> twoVoicesInTurn(double seconds);

// Linear convolution of x with h (overlap-add of FFT blocks), as long as x.
std::vector<float> convolve(const std::vector<float>& x, const std::vector<float>& h);

// A room's impulse response: a direct path after `delaySamples`, early reflections within 20 ms
// and an exponentially decaying tail that falls 60 dB in `reverberationSeconds`. Peak 1 at the direct path.
std::vector<float> roomResponse(int delaySamples, uint32_t seed, double reverberationSeconds = 0.1);

// Measurements of a canceller's output that runs `latency` samples behind the microphone.
// Echo return loss enhancement of every whole second (0 where either side is silent).
std::vector<double> erlePerSecond(const SimulatedCall& call, std::span<const float> output, int latency);
// The local talker against everything else in the output, over the seconds labelled `which`.
double nearEndToErrorDB(const SimulatedCall& call, std::span<const float> output, int latency, Talk which);
// How much louder than the microphone the loudest output block is, in dB (silent output blocks skip).
// Output from index `latencyFrom` on runs `latency` behind; before it, in step with the microphone.
double loudestBlockExcessDB(const SimulatedCall& call, std::span<const float> output, int latency, int block,
                            std::size_t latencyFrom = 0);
std::vector<int> secondsLabelled(const SimulatedCall& call, Talk which);
// The echo removed from the echo alone, whatever the local talker adds, over every `window` samples
// from `from` to `to` (samples of the microphone); a window in which the echo is under a tenth of its
// usual power over the call (a pause of the far end) gets no value.
struct Removal {
    double at = 0;  // the window's start, seconds
    double dB = 0;
};
std::vector<Removal> echoRemovedPerWindow(const SimulatedCall& call, std::span<const float> output, int latency,
                                          double from, double to, double window);

}  // namespace LorvanAudio::testing
