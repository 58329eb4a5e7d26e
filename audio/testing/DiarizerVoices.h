#pragma once
#include <cstdint>
#include <optional>
#include <span>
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

// The voice tables (make_diarizer_voices.py): six voices of pitch 20 to 70 saying the same twelve
// sentences; four other voices at pitch 50 saying them too; four more at pitch 50 with twelve sentences
// of their own, held out: no setting of the diarizer may be chosen on that one. And a second
// synthesizer's (make_flite_voices.py): flite's awb, rms, kal16 (men) and slt (a woman), twelve
// sentences of their own, held out as well. And a third synthesizer's (make_festival_voices.py): festival's
// diphone voices kal, ked (American men), pc (an Italian man) and lp (an Italian woman) saying flite's
// sentences, held out too. And a fourth family (make_foreign_voices.py): festival's voices of other
// languages, a Czech man (machac), a Finnish man (mv), a Catalan woman (ona) and a Czech woman (dita),
// reading twelve English sentences of their own, held out as well and first judged only after the settings
// the others were judged on had been chosen. And the three voices of a call (a man, a woman, a slower
// man, each at a pitch and pace of their own) saying the first table's sentences, on which nothing is
// set either: the long meetings are judged on them.
enum class VoiceTable { pitched, level, heldOut, flite, festival, foreign, call };
constexpr int fliteVoices = 4;
constexpr int festivalVoices = 4;
constexpr int foreignVoices = 4;

// True when the build rendered the voices (espeak-ng is installed).
bool diarizerVoicesAvailable();
// True when the build rendered flite's (ffmpeg has its flite source).
bool fliteVoicesAvailable();
// True when the build rendered festival's (it and its four voices are installed).
bool festivalVoicesAvailable();
// True when the build rendered the fourth family's (festival and its Czech, Finnish and Catalan voices are
// installed).
bool foreignVoicesAvailable();
// `voices` (1 … 6 of the pitched table, 1 … 4 of the others) speakers, turns until `seconds` of call;
// the seed picks who speaks next and how long.
VoiceMeeting voiceMeeting(int voices, double seconds, std::uint32_t seed = 1, VoiceTable table = VoiceTable::pitched);
// One voice of the table, turn after turn, with pauses between (all turns are speaker 0).
VoiceMeeting soloMeeting(int voice, double seconds, VoiceTable table);
// Voices `firstVoice` … `firstVoice + voices − 1` of the table; speaker numbers count from 0.
VoiceMeeting voiceMeeting(int voices, double seconds, std::uint32_t seed, VoiceTable table, int firstVoice);
// The given voices of the table; speaker k is `cast[k]`. With `everyVoiceSpeaks`, a turn that would go to a
// voice already heard while another has not spoken yet goes to the next of those instead, and the call runs
// past `seconds` until every voice has spoken: a short call of three drawn freely often leaves one out.
VoiceMeeting voiceMeeting(const std::vector<int>& cast, double seconds, std::uint32_t seed, VoiceTable table,
                          bool everyVoiceSpeaks = false);
// Every other turn (the second, the fourth, …) with white noise `noiseDb` below the turn's own level
// added, or, with `noiseDb` none, made `quieterDb` quieter: a voice heard over a worse line.
void alterEveryOtherTurn(VoiceMeeting& meeting, std::optional<double> noiseDb, double quieterDb = 0);
// Eight turns of 3.5 to 6 s (the voice's sentences run on and cut), 0.9 to 1.6 s apart, who speaks
// and how long by the seed; the speaker changes at every turn when the cast has more than one. White
// noise of `noiseRms` (a level, not a ratio) is added to every other turn (`everyOther`) or to the
// turns the seed picks: a fan or a keyboard that comes and goes. `noisy` says which turns have it.
struct NoisyTurns {
    VoiceMeeting meeting;
    std::vector<bool> noisy;
};
NoisyTurns noisyTurnsMeeting(const std::vector<int>& cast, std::uint32_t seed, VoiceTable table, double noiseRms,
                             bool everyOther);
// The samples of the first turn `voice` takes in `call`; empty when it never speaks.
std::vector<float> firstTurnOf(const VoiceMeeting& call, int voice);
// The speech spans the live transcriber's voice activity detector finds on the call track.
std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans(const VoiceMeeting& meeting);
std::vector<LorvanCore::SpeakerReconciler::Span> speechSpans(std::span<const float> callTrack);

struct SpeakerScore {
    double error = 0;          // wrong-speaker share of the labelled speech under the best one-to-one mapping
    std::size_t clusters = 0;  // distinct labels
};
SpeakerScore score(const VoiceMeeting& meeting, const std::vector<LorvanCore::SpeakerReconciler::Span>& labelled);

}  // namespace LorvanAudio::testing

namespace LorvanAudio::testing {

// One 30-s window of the acoustic fallback's judging set: who speaks, and over what line.
struct FallbackWindow {
    std::string kind;       // what the window tests, alike for all windows of its kind
    std::vector<int> cast;  // voices of the table, speaker k is cast[k]
    enum class Line {
        clean,
        everyOtherQuieter,
        everyOtherNoisy,
        everyOtherUnderAFan,
        everyOtherEchoResidue,
    } line = Line::clean;
    VoiceMeeting meeting;  // the window's audio and turns, built
};
// The set for one table: every voice alone, alone with every other turn 12 dB quieter, and alone with
// every other turn under noise 25 dB below it; every woman against every man, pairs of men (clean and each
// sometimes under noise), and three voices. The pitched, level and held-out espeak-ng tables make the
// set the fallback is fitted on; flite's, festival's and the fourth family's the ones it is judged on.
// `seedOffset`, added to every window's seed, draws other windows of the same kinds.
std::vector<FallbackWindow> fallbackWindows(VoiceTable table, double seconds = 30, std::uint32_t seedOffset = 0);
// More lines for one voice alone, each its own window: every other turn 6 or 18 dB quieter, a fan's hum
// (noise that falls off above 200 Hz) 20 dB below every other turn, and every other turn not the voice but
// what the echo canceller leaves of it: played as the call, heard 50 ms later through a room at the
// microphone, which also hears the voice's own turns, cleaned as the finish cleans the microphone track.
std::vector<FallbackWindow> lineWindows(VoiceTable table, double seconds = 30);

}  // namespace LorvanAudio::testing
