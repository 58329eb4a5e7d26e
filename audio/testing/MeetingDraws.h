#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LorvanCore/Live/SpeakerReconciler.h"
#include "audio/testing/DiarizerVoices.h"

namespace LorvanAudio::testing {

// One meeting the generator (make_meeting.py) draws from a seed: its voices from one synthesizer's
// family, each with a pitch, pace and level of its own, other sentences, turns of 1 to 20 s with gaps of
// -0.3 to 3 s, some turns quieter and some under a fan or typing. espeak-ng's voices are the family the
// speaker pass may be set on (some seeds of it only, see meetingDraws()); flite's, festival's diphone
// voices and festival's voices of other languages (`foreign`) are held out. With `loopSeconds`, a call
// that repeats itself: a conversation that long played over and over, each voice saying each of its
// sentences the same way every time.
struct MeetingDraw {
    enum class Family { espeak, flite, festival, foreign };
    Family family = Family::espeak;
    int voices = 3;
    double seconds = 180;
    std::uint32_t seed = 1;
    // The gaps between turns run from -0.3 s to this.
    double longestGap = 3;
    double loopSeconds = 0;
    // The voices named rather than drawn: "name:pitch:speed" of espeak-ng voices, comma-separated.
    std::string cast;

    // "espeak 3 voices 1200 s seed 7".
    std::string description() const;
};

// The family's name as the generator takes it: "espeak", "flite", "festival" or "foreign".
const char* familyName(MeetingDraw::Family family);
// The family of that name; none for a name familyName() never gives.
std::optional<MeetingDraw::Family> familyNamed(std::string_view name);

// The call of three espeak-ng voices (American, British and Scottish English; two men and a woman, each
// at a pitch and pace of its own) whose three minutes of conversation repeat for `seconds`: a call
// nothing is set on.
MeetingDraw repeatingCall(double seconds);

// Whether the generator can render the family here (espeak-ng, ffmpeg and its flite source were found
// when the build was configured).
bool meetingGeneratorAvailable(MeetingDraw::Family family);

// A rendered draw, kept in the build tree: the call track (16 kHz mono 16-bit WAV) and who speaks in
// every 10 ms.
struct DrawnMeeting {
    MeetingDraw draw;
    std::filesystem::path track;
    std::vector<std::uint8_t> truth;  // per 10 ms, bit k while voice k speaks
    std::vector<VoiceMeeting::Turn> turns;

    // The track and turns as the voice tables give them (the whole track in memory: for short draws).
    VoiceMeeting meeting() const;
};

// The draw, rendered first when the build tree holds no copy of it (a 2-h meeting takes a few minutes,
// a 20-minute one seconds); a change to the generator renders afresh. Throws std::runtime_error naming
// what failed.
DrawnMeeting drawnMeeting(const MeetingDraw& draw);

// What a user reads of a draw's labels: how many speakers, and the share of the labelled speech (10-ms
// frames where somebody speaks and a span has a label) under a name that is not its voice's, after the
// best one-to-one mapping of names onto voices; in an overlap either voice counts.
struct DrawScore {
    std::size_t speakers = 0;
    double mislabelled = 0;
    double labelled = 0;  // the share of the speech that has a label
};
DrawScore scoreDraw(const std::vector<std::uint8_t>& truth,
                    const std::vector<LorvanCore::SpeakerReconciler::Span>& labelled);

// The sets of draws the speaker goals are judged on. `tuning`: espeak-ng seeds the speaker pass may be
// set on (2 h: 101-105 and 111-140; 20 minutes: 101-130; calls that repeat: 201-205); `reporting`: other
// espeak-ng seeds (1-10; calls that repeat: 1-5, and repeatingCall() at 2 h), which report the goals and
// on which nothing is set; `heldOut`: flite's, festival's and the foreign voices (2 h: 1-5; 20 minutes:
// 1-10; calls that repeat: 1-3). Each holds 2-h meetings of three voices (`twoHours`), 20-minute ones of
// two to five (festival's and the foreign: to four, all they have) (`twentyMinutes`) and 2-h calls of three
// voices repeating a conversation of three minutes (`repeating`).
enum class DrawSet { tuning, reporting, heldOut };
enum class DrawLength { twoHours, twentyMinutes, repeating };
std::vector<MeetingDraw> meetingDraws(DrawSet set, DrawLength length);

}  // namespace LorvanAudio::testing
