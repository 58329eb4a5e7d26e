#pragma once
#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "audio/Voice/VoiceFeatures.h"

namespace LorvanAudio {

// A Gaussian of full covariance over one voice's frames (their moments pooled), each variance raised as
// the moments' own log-determinant raises it, and how well it explains the frames of a piece.
class VoiceModel {
public:
    explicit VoiceModel(const VoiceFeatures::Moments& voice);
    // The log-likelihood of the piece's frames, less a constant common to every model.
    double logLikelihood(const VoiceFeatures::Moments& piece) const;

private:
    std::vector<double> mean_;
    std::vector<double> inverse_;  // of the covariance, row by row
    double logDeterminant_ = 0;
};

// The voice of each piece of a stretch of speech, in order: the path through the pieces that explains
// them best, each piece by its log-likelihood under each voice (`fit[piece][voice]`), paying `changeCost`
// for every change of voice along it. A piece with no frames to judge (all zeros) follows its
// neighbours.
std::vector<int> followVoices(const std::vector<std::vector<double>>& fit, double changeCost);

// How far apart two sets of frames lie, per frame of the smaller: what two Gaussians of full covariance
// gain over one, less what the second's parameters gain by chance alone (half their number, for frames of
// one Gaussian), so a lone slice of few frames is measured against a group as each of the group's own
// slices is against the rest of it, whatever their lengths.
double divergence(const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b, double logDetA, double logDetB);

// Which sets of frames are one sound played again, as a call that repeats its own audio plays it: as
// many frames to within a thirtieth and their mean coefficients (standardised over the recording) less
// than `copyDistance` apart. Per set, the index of its first copy (its own when it is the first or has
// none); a set of no frames is a copy of none.
std::vector<std::size_t> copiesOf(const std::vector<const VoiceFeatures::Moments*>& sets, double copyDistance);

// copiesOf() over sets read from spans of one recording (`spans[k]`: set k's first and last moment, the
// spans in order), and a set also a copy where a call playing its audio again cut it otherwise before:
// the detector may hear a turn and the next as one stretch in one playing and as two in another, and no
// set of one cutting is then a copy of a set of the other. The periods the copies found recur at are
// where such a set was heard before: one whose span, moved back by one of them, lies in earlier speech
// (`coveredShare` of it in earlier sets' spans at least: a stretch heard as one takes in the pause between
// two) whose frames, read as the sets were (`read`), are the same as copiesOf() judges them, is a copy of
// the earlier set it overlaps most. Sets with no copies at a recurring period (a recording that does not
// repeat itself) are as copiesOf() finds them.
std::vector<std::size_t> copiesAcrossCuttings(
    const std::vector<const VoiceFeatures::Moments*>& sets, const std::vector<std::pair<double, double>>& spans,
    const std::function<std::optional<VoiceFeatures::Moments>(double from, double to)>& read, double copyDistance,
    double coveredShare = 0.8);

// The pieces of a recording's stretches of speech and the groups the clustering found.
struct VoicePieces {
    std::vector<std::optional<VoiceFeatures::Moments>> moments;  // per piece; none: too few frames to judge
    std::vector<float> pitch;  // per piece, the median ln pitch of its frames; NaN for none or no moments
    std::vector<std::size_t> stretchStart;  // each stretch's first piece, then one past the last
    // Per stretch, how many copies of it the recording holds (copiesOf()): in the hand-overs a stretch heard
    // forty times is one stretch, each copy counting a fortieth. Empty: each is heard once.
    std::vector<std::size_t> stretchCopies;
    // Of a call heard again, a stretch with no copy before or after all that have copies (a playing cut short
    // by the call's ends) counts as heard as often as most stretches are.
    std::size_t copies(std::size_t stretch) const;
    double weight(std::size_t stretch) const { return 1.0 / double(copies(stretch)); }
    // The stretches' speech as recorded, copies and all, in seconds; none: as much as their pieces hold.
    std::optional<double> recordedSeconds;
    // A call that plays a few minutes of its audio again and again (SpeakerDiarizer: too little of it heard
    // once for the evidence), whose voices the pitch rule alone parts.
    bool heardAgain = false;
    std::vector<VoiceFeatures::Moments> groups;
    // Of a call heard again, per group, whether it holds turns enough for a spread of its own (four or more,
    // each set of copies counted once): a voice of its own, not a turn or two of another heard again and again.
    // Empty: none known.
    std::vector<bool> ownSpread;
    // Per piece, the group whose slices it was read from (an index into `groups`); -1 for none. Empty: none known.
    std::vector<int> pieceGroup;
    // Pairs of groups that are one voice unless their runs part by pitch (followVoices()): a turn the evidence
    // kept apart and the group it pools with, weighed as a cut's sides (SpeakerDiarizer::clusterByEvidence()),
    // or where it pools with none so, the group it costs least beside.
    std::vector<std::pair<int, int>> oneVoice;
};

// The pieces followed again, stretch by stretch, each voice of `pieceVoice` judged by a Gaussian of the pieces
// it was followed to, until none moves (or a bounded number of steps, should two readings take turns).
void followByOwnPieces(const VoicePieces& pieces, std::vector<int>& pieceVoice, double changeCost);

// The voice of every piece, numbered from 0.
struct FollowedVoices {
    std::vector<int> pieceVoice;
    std::size_t voices = 0;
    bool parted = false;  // the pitch rule parted a voice in two
    // Of two voices, whether their runs' pitches part as the voices do, as the pitch rule asks of a
    // parting (VoiceRules::twoPitches, twoPitchesHeardAgain): two voices apart in pitch.
    bool apartInPitch = false;
    // Of two voices, how far apart their runs' pitches lie (ln, as runs are weighed for apartInPitch); none
    // where one has no run of a pitch.
    std::optional<double> pitchApart;
    // Of three voices or more of a call heard again, none parted by pitch: the voice of every piece once
    // the voices whose runs' pitches lie less than `fewestPitchApartHeardAgain` apart are pooled, where that
    // leaves two voices apart in pitch (as `apartInPitch` asks); else empty.
    std::vector<int> twoByPitch;
    // Of three voices of a call heard again, one of them parted by pitch: the voice of every piece once the two
    // whose runs part least by pitch, short of `twoPitchesHeardAgain`, are pooled, where the two left lie apart
    // in pitch as `apartInPitch` asks; else empty.
    std::vector<int> pooledAfterParting;
};

// How the groups become voices. A voice is one or more Gaussians, a piece judged by the best of them.
// Where one voice gives way to another without a pause the detector hears, they hand over once; the
// groups of one voice (its turns read as two sounds, say) hand over to each other within a stretch again
// and again. So, every stretch followed through its pieces (paying `changeCost` a change), and judged
// over the stretches where two voices both speak (three or more), once the recording holds
// `fewestSeconds` of speech counted once (each stretch however often it is played; a call that plays a
// few minutes again and again, heard for `fewestSeconds` or more, is judged by the last rule alone: its
// few stretches would merge or drop a voice by chance; where its stretches, cut otherwise from one playing
// to the next, count as more, two voices the first rule pools stay two unless the last parts them anew):
// - two voices that change into each other `mergeChanges` times a stretch or more, one of them not holding
//   the floor (its runs lasting less than `floorRun` seconds on average), are one;
// - a voice that never holds the floor (its runs last `shortestRun` seconds or less on average: a noise,
//   a click) is none, its pieces going to the others (in a call heard again, too, where it is one of three
//   voices or more);
// - a voice whose runs speak at two pitches (their pitches parted in two explain `twoPitches` of their
//   spread or more, `twoPitchesHeardAgain` in a call heard again; of pitches spread as a bell curve the
//   best parting explains two thirds), each part its own Gaussian, is two when the parts hand over to
//   each other where they share a stretch (`fewestSplitChanges` times a stretch or more: one voice's runs
//   share one only with another voice between them) but at most `splitChanges` times, and each holds the
//   floor (its runs lasting `floorRun` seconds on average): two voices so alike in their sounds that the
//   clustering took them for one. In a call heard again the parts' pitches lie `fewestPitchApartHeardAgain`
//   apart or more as well: its few runs' pitches part one voice about as well as two. There, that gap
//   tells one voice's parts from two voices', and a part need only hold its runs longer than
//   `shortestRun`, as any voice the rules keep (a voice of short turns, flite's answering in some three
//   seconds, never held the floor, and stayed pooled with another however cleanly pitch parted them),
//   unless, short of the floor, its pitch lies as near another voice's and its frames nearer that voice's
//   than the other part's: then it is that voice's runs. So too, where hand-overs count, a part that fails
//   the test and changes into another voice as one voice does (`mergeChanges` times a stretch, one of them
//   short of the floor), its pitch as near: it goes to that voice, and the rest of the parted voice is
//   asked again. And a run there may hold both voices, one answering the other without a pause the detector
//   hears: where the runs part short of the share, they are cut where the parting's two Gaussians change
//   along them (`changeCost` a change) and parted again.
// Before those, in a recording of `fewestSeconds` of speech or more however little of it is distinct (a
// call that plays its audio again): of three voices or more, a group whose own slices, followed through,
// keep less than `ownShare` of their pieces is none, its pieces going to the others. Its slices each held
// several voices (turns the detector heard as one stretch), and the Gaussian of their frames, a blend of
// those voices, is no voice of its own. But a group that gives all the pieces it does not keep to one
// voice, which holds more pieces of its own than it took, and keeps pieces lying nearer its own Gaussian
// than what that voice holds of the others (divergence()), stays: what it keeps is a voice heard only in
// stretches beside another. A shorter recording's stretches are cut where their voice changes before they
// are grouped (SpeakerDiarizer::changePenalty), so a group of few slices that keeps few of its pieces is a
// voice heard briefly, not a blend.
struct VoiceRules {
    double changeCost = 60;
    double pieceSeconds = 0.5;
    double mergeChanges = 2.5;
    double splitChanges = 2;
    // Set on the tuning call that repeats, seed 202, whose one voice's two pitches shared four stretches and
    // changed into each other in one (0.25); two voices alike in the 2-h tuning meeting seed 111: 0.98.
    double fewestSplitChanges = 0.5;
    double shortestRun = 2;
    double floorRun = 4;
    // Set on the generator's tuning draws of espeak-ng's voices.
    double twoPitches = 0.85;
    // The same for a call heard again (VoicePieces::heardAgain), where the voiceprints and the evidence may
    // have pooled two voices alike in their sounds and only the pitch rule can part them again. Its few
    // runs' pitches part one voice about as well as two: in the tuning calls that repeat, one voice's
    // groups explained 0.65-0.89 of their spread (kept whole by the hand-over test: 0 to 0.33 changes a
    // shared stretch), two voices pooled into one group 0.81 and 0.80 (seeds 706 and 710; 0.6 and 1.0
    // changes). So the hand-overs decide; set just under those two.
    double twoPitchesHeardAgain = 0.78;
    // How far apart in ln pitch the parts of a voice of a call heard again lie at least (their runs'
    // pitches, weighed by their pieces): a semitone. One voice's few runs may part as well as two voices'
    // do, and its parts hand over in the stretches it speaks on in; but they lie close, a run's own
    // pieces spreading wider than the gap. In the tuning calls that repeat, one voice's parts that
    // handed over lay 0.026 apart (seed 236), two voices' 0.094 or more (seeds 212-260).
    double fewestPitchApartHeardAgain = 0.0578;
    // The stretches the parts of a voice must share in a call heard again before their hand-overs part it
    // (else three). Counted by fractions of copies, three heard forty times had summed a hair under three,
    // so a call played forty times over (two hours of three minutes) asked four: kept. The tuning calls
    // that repeat admit three to seven alike (one voice's parts shared two to four, 202's four refused by
    // its hand-overs; two voices alike seven, seeds 1 and 4).
    double fewestSharedHeardAgain = 4;
    // With less speech than this the groups are the voices. Set on the generator's tuning draws of one to
    // seven minutes: from four minutes on, the rules were as good as the groups alone or better in every
    // set of them; below, they lost a voice in meetings of four and more.
    double fewestSeconds = 240;
    // Copies of one sound lie nearer than this (copiesOf()). In the generator's 2-h meetings the nearest
    // two turns lay 0.13 apart; in its calls that repeat, a turn played again 0.
    double copyDistance = 0.03;
    // The repeating call at 30 min, a judged draw, showed the blend: it kept 0.30 of its pieces, each voice
    // 0.77-0.85. Of the tuning calls that repeat, 202's blend keeps 0.37, 205's 0.51 (each voice of them
    // 0.76 or more): 0.6 would catch it, but drops a voice from one of flite's windows of three too.
    double ownShare = 0.5;
};
FollowedVoices followVoices(const VoicePieces& pieces, const VoiceRules& rules);
// Whether voices `a` and `b` of a reading of the pieces (`pieceVoice`, a voice per piece) hand over to each other
// as the rules ask of two parts of a voice parted by pitch (fewestSplitChanges and the rest): where two readings of
// a call disagree, whether the one with a voice more found two voices or one voice's turns told apart.
// `byPitch`: or, in a call heard again, as of the parts of a parting by pitch, which need only be voices the
// rules keep where their runs' pitches lie `fewestPitchApartHeardAgain` apart (`pieces.pitch` read); so too two
// that share fewer than `fewestSharedHeardAgain` stretches, whatever their hand-overs in them.
bool handOverAsTwo(const VoicePieces& pieces, const std::vector<int>& pieceVoice, std::size_t a, std::size_t b,
                   const VoiceRules& rules, bool byPitch = false);

// Of a call heard again, whether voices `a` and `b` of a reading (`pieceVoice`) are voices the rules keep (their runs
// longer than `shortestRun` on average) whose runs' pitches lie `fewestPitchApartHeardAgain` apart or more, however
// often they hand over where they share a stretch.
bool keptApartInPitch(const VoicePieces& pieces, const std::vector<int>& pieceVoice, std::size_t a, std::size_t b,
                      const VoiceRules& rules);

// Of a call heard again, three voices or more read from their own pieces (followByOwnPieces()): two whose runs'
// pitches lie within `fewestPitchApartHeardAgain` and whose pieces, each stretch weighed as its copies are, cost
// less than nothing to pool (`cost`, as the evidence weighs a cut's two sides) are one voice's sentences told
// apart. The pair that costs least is pooled and the voices read again from their own pieces, while three or
// more are left.
void poolSentencesOfOneVoice(
    const VoicePieces& pieces, std::vector<int>& pieceVoice, const VoiceRules& rules,
    const std::function<double(const VoiceFeatures::Moments&, const VoiceFeatures::Moments&)>& cost);

}  // namespace LorvanAudio
