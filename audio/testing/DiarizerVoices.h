#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "LorvanCore/Live/SpeakerReconciler.h"

namespace LorvanAudio::testing {

// A call in which espeak-ng voices of different pitch and accent take turns of one to three
// sentences, with short pauses between turns, as the acoustic diarizer meets it on the call track.
struct VoiceMeeting {
    struct Turn {
        std::int64_t startMs = 0, endMs = 0;
        int speaker = 0;
    };
    std::vector<float> samples;  // 16 kHz
    std::vector<Turn> turns;
};

// True when the build rendered the voices (espeak-ng is installed).
bool diarizerVoicesAvailable();
// `voices` (1 … 6) speakers, turns until `seconds` of call; the seed picks who speaks next and how long.
VoiceMeeting voiceMeeting(int voices, double seconds, std::uint32_t seed = 1);
// The samples of the first turn `voice` takes in `call`; empty when it never speaks.
std::vector<float> firstTurnOf(const VoiceMeeting& call, int voice);
// The speech spans the live transcriber's voice activity detector finds on the call track.
std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans(const VoiceMeeting& meeting);

struct SpeakerScore {
    double error = 0;          // wrong-speaker share of the labelled speech under the best one-to-one mapping
    std::size_t clusters = 0;  // distinct labels
};
SpeakerScore score(const VoiceMeeting& meeting, const std::vector<LorvanCore::SpeakerReconciler::Span>& labelled);

}  // namespace LorvanAudio::testing
