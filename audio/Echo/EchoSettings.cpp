#include "audio/Echo/EchoSettings.h"

#include <sstream>
#include <stdexcept>
#include <string>

namespace LorvanAudio {

namespace {

// Refuses a value outside [low, high] (NaN included), naming the field.
template <class T>
void within(const char* field, T value, T low, T high, const char* unit = "") {
    if (value >= low && value <= high) return;
    std::ostringstream message;
    message << "echo settings: " << field << " is " << value << unit << ", outside " << low << unit << " .. " << high
            << unit;
    throw std::invalid_argument(message.str());
}

}  // namespace

int EchoSettings::taps() const {
    return int(tailSeconds * sampleRate);
}

void EchoSettings::validate() const {
    // One tap at least; a second of room is already past any room a call is made from.
    within("tailSeconds", tailSeconds, 1.0 / sampleRate, 1.0, " s");
    within("partitionTaps", partitionTaps, 8, 4096);
    if (partitionTaps % 8 != 0)
        throw std::invalid_argument("echo settings: partitionTaps is " + std::to_string(partitionTaps) +
                                    ", not a multiple of 8");
    within("constrainedPerBlock", constrainedPerBlock, 1, 4096);
    // The normalised update is stable for steps below 2; above 1 it overshoots every bin.
    within("step", step, 1e-4f, 1.0f);
    within("regularisation", regularisation, 0.0f, 10.0f);
    within("farEndActivity", farEndActivity, 1e-6f, 1.0f);
    within("farEndFloor", farEndFloor, 0.0f, 0.1f);
    within("extraPasses", extraPasses, 0, 16);
    within("doubleTalkExcess", doubleTalkExcess, 1.0f, 1e6f);
    within("doubleTalkHoldSamples", doubleTalkHoldSamples, 0, sampleRate);
    // 0 never holds; 1 would hold a microphone that is merely at its quietest.
    within("mutedBelowRoom", mutedBelowRoom, 0.0f, 0.5f);
    within("overSubtraction", overSubtraction, 0.0f, 10.0f);
    within("floorGain", floorGain, 0.0f, 2.0f);
    // The margin must stay under the longest delay the live canceller measures (1.5 s).
    within("marginSamples", marginSamples, 0, 24000 - 1);
}

}  // namespace LorvanAudio
