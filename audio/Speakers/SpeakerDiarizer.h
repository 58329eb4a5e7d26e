#pragma once
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "LorvanCore/Transcript/TranscriptSegment.h"
#include "audio/Speakers/VoiceChanges.h"
#include "audio/Voice/VoiceFeatures.h"

namespace LorvanAudio {

class NeuralSpeakerEmbedder;

// Tells voices apart within one recording: one label ("<prefix> <n>", n from 1 by first appearance)
// per transcript segment. Long enough segments get a voice vector (neural when an embedder is present,
// else the acoustic voiceprint); the vectors are grouped by average-linkage clustering up to a threshold.
// For vectors of MFCC summaries (cluster() given them directly) the merges from the largest jump in
// merge distance on are undone. Without an embedder the voiceprints' groups are then pooled while their
// frames give no evidence of two voices (clusterByEvidence): a voiceprint distance alone does not carry
// over from one synthesizer or line to another. Segments without a vector take the label of the
// segment before them.
struct SpeakerDiarizer {
    float mergeThreshold = 0.35f;
    double minimumDuration = 3.0;
    std::string labelPrefix;
    float minimumJumpRatio = 3.0f;
    std::shared_ptr<NeuralSpeakerEmbedder> embedder;
    float neuralMergeThreshold = 0.5f;
    // For the acoustic voiceprints, in their Euclidean distance (set on the pitched and the level voice
    // tables); the jump cut is for the older MFCC summaries alone.
    float voiceprintMergeThreshold = 1.6f;

    SpeakerDiarizer(float mergeThreshold, double minimumDuration, float minimumJumpRatio, float neuralMergeThreshold,
                    std::shared_ptr<NeuralSpeakerEmbedder> embedder, std::string labelPrefix);

    // Exactly one label per segment, in segment order. Never throws.
    std::vector<std::string> label(const std::vector<LorvanCore::TranscriptSegment>& segments,
                                   std::span<const float> samples, double sampleRate, double timeOffset) const;

    // One stretch of a segment given to one voice, in seconds of the recording.
    struct Run {
        std::string label;
        double start = 0, end = 0;
        bool operator==(const Run&) const = default;
    };
    // As label(), but without a speaker model each segment is followed through in pieces of
    // `voiceRules.pieceSeconds`, its voice changing where the pieces' frames say another voice of the
    // recording speaks (VoiceChanges.h): where one
    // voice follows another without a pause the detector hears, the names follow the voices. The runs of
    // each segment, in order, covering it, numbered by first appearance. With a speaker model, or one
    // voice, one run a segment, label()'s.
    std::vector<std::vector<Run>> follow(const std::vector<LorvanCore::TranscriptSegment>& segments,
                                         std::span<const float> samples, double sampleRate, double timeOffset) const;
    // How the clustering's groups become voices and the pieces follow them (VoiceChanges.h).
    VoiceRules voiceRules;
    // Without a speaker model, a segment longer than this is described in parts this long or shorter
    // (set on the generator's tuning draws, with gaps shorter than the detector's pause and without).
    double longestSlice = 12;
    // Without a speaker model and with too little speech for the parts, a segment is described in two
    // slices where it changes voice: at the cut between its pieces whose two sides one Gaussian explains
    // worse than two by most, the second's parameters weighed by this (the cut is the best of many
    // tried, so more than the groups' evidencePenalty), each side minimumDuration or more. 0: never.
    // Set on the espeak-ng tables' 30-s windows over four sets of seeds: 1.5 parts two stretches of two
    // voices that 2 left whole, and splits no one voice's window; 1.25 split one, 1 two.
    double changePenalty = 1.5;
    // A cut is a guess made on its segment alone, judged once the groups are formed: it stands where its
    // sides went to different groups and lie farther apart than this times the farthest two slices of one
    // group (a voice's turns differ too, by their sentences); else its segment is described whole and the
    // groups are formed again. On the espeak-ng tables' windows, and their voices alone with every pause
    // shorter than the detector's, the sides of a cut in one voice's stretch lay 0.95-1.83 times as far
    // apart, those of a cut between two voices 2.9 times or more. The same measure keeps two voices taking
    // turns apart in the linkage (cluster() given the frames).
    double sidesApart = 2;
    // Which cuts stand, the groups formed: `keys` a cluster key per slice, `sides` per cut its two sides'
    // slices (-1 for a side not described, whose cut falls). A cut stands where its sides have different
    // keys and lie farther apart (in what two Gaussians of their frames gain over one, per frame) than
    // sidesApart times the farthest two slices of one key that are no cut's two sides, or where no key
    // holds two such slices; or, given `sidePitch` (per cut its sides' median ln pitch), where the sides lie
    // voiceRules.fewestPitchApartHeardAgain apart in pitch or more and each lies nearer another slice of its
    // own key than the other side (a side alone in its key: farther from every slice of the other side's key
    // than the farthest two of those lie apart; not both alone).
    using SidePitches = std::pair<std::optional<float>, std::optional<float>>;
    std::vector<bool> cutsThatStand(const std::vector<VoiceFeatures::Moments>& slices, const std::vector<int>& keys,
                                    const std::vector<std::pair<int, int>>& sides,
                                    const std::vector<SidePitches>& sidePitch = {}) const;

    // Slices are views into the track: a meeting's speech is most of its call track.
    std::vector<std::optional<VoiceFeatures::Embedding>> describe(
        const std::vector<std::span<const float>>& slices) const;

    // A cluster key (the smallest index in its cluster) per vector.
    std::vector<int> cluster(const std::vector<VoiceFeatures::Embedding>& vectors, bool neural) const;
    std::vector<int> cluster(const std::vector<VoiceFeatures::Embedding>& vectors) const {
        return cluster(vectors, embedder != nullptr);
    }

    // The voiceprints' clustering (cluster() above), but two groups of two slices or more each are never
    // linked where they are two voices taking turns: every slice of one lies farther from every slice of the
    // other (in what two Gaussians of their frames gain over one, per frame) than sidesApart times the
    // farthest two slices of one group, and one Gaussian of their frames explains them worse than two (the
    // evidence clusterByEvidence() pools by, which only pools: two voices the linkage put in one group stayed
    // one). A voice's one odd sentence is a single slice, which this never parts; two voices that alternate
    // show their difference turn after turn. `frames` per vector.
    // With `pitched` (per vector, its frames read with their pitch after the coefficients, the pitch
    // standardised over all of them; none for a slice with too few voiced frames), a slice alone is never
    // linked to a group of two or more that its pitched frames lie farther from than loneApart (what two
    // Gaussians gain over one, per frame, as above): a voice heard in one stretch only. Nor are two single
    // slices linked whose pitched frames lie farther apart than loneApart and whose frames are better told
    // as two (the evidence above): three voices each heard once, where no group has a spread to go by.
    std::vector<int> cluster(const std::vector<VoiceFeatures::Embedding>& vectors,
                             const std::vector<VoiceFeatures::Moments>& frames,
                             const std::vector<std::optional<VoiceFeatures::Moments>>& pitched = {}) const;
    // Set on the espeak-ng tables' 30-s windows (seeds 0 to 300; 3.5 to 8 did as well, 12 lost two): there
    // one voice's odd sentence lay at most 3.4 from the rest of its turns read with its pitch (6.5 without,
    // as far as another voice's), a voice heard in one stretch 1.3-22 from the other's. Two single stretches
    // of one voice lay at most 5.5 apart, 4.7 where their frames' evidence said two; of two voices linked
    // so in a window of three, 3.8-4.3 (left linked) and 9.1-10.7.
    double loneApart = 5;

    // Without a speaker model: starting from the groups `start` gives (a cluster key per slice), the two
    // groups that cost least are pooled while one Gaussian of their frames explains them as well as two,
    // the second's parameters counted against it (weighted by evidencePenalty; the Bayesian information
    // criterion at 1), a pair of more than evidenceSeconds of speech weighed as that much. Then a slice
    // left alone joins the group it lies no farther from than that group's own slices lie from the
    // rest of it (four slices or more); of a call heard again, the groups those joins leave are pooled
    // again while the evidence pools them. Copies of one slice (a call that plays its audio again,
    // copiesOf()) count as that slice once; of a call heard again, a group of too few slices for a spread of
    // its own joins as a lone slice does (two such groups, where neither can, join each other when they lie
    // no farther apart than the widest spread of a group's own slices), and a group most of whose slices are
    // copies of one (one stretch, heard at the same place of every playing) that lies as near a blend of two
    // groups as their own slices lie from them joins the one of the two it holds most of. Before that, with
    // `lonePooled`, a call heard again pools a slice still alone (one turn, heard at the same place of every
    // playing) with the group that costs least where the evidence, its parameters weighed as a cut's
    // (changePenalty), pools them.
    // Groups are pooled down to `fewestGroups` at the least. `copies`: per slice, the first of its copies
    // as copiesAcrossCuttings() finds them (which the slices alone do not tell), by which the call is heard
    // again or not; none: as copiesOf() finds them. With `pitched` (per slice, as cluster() takes them), a
    // slice alone and a group of too few slices for a spread of its own (fewer than four) whose pitched frames
    // it lies farther from than loneApart are never pooled, as the linkage never links them: a voice heard in
    // one stretch of a short window is too few frames to pay the penalty for a voice of its own, so the
    // evidence had pooled it with another voice the linkage kept apart. A group with a spread judges the slice
    // by it (the join above); one voice's odd sentence among many lies farther by its pitch too. But a slice the
    // evidence kept apart does not join so a group its pitched frames lie farther from than loneApart: that spread
    // may be two voices' the linkage linked.
    // `loneToFloor`: lone slices and groups too few for a spread join others only down to `fewestGroups` too.
    // A cluster key (the smallest index in its cluster) per slice.
    std::vector<int> clusterByEvidence(const std::vector<VoiceFeatures::Moments>& slices, const std::vector<int>& start,
                                       std::size_t fewestGroups = 1, const std::vector<std::size_t>& copies = {},
                                       bool lonePooled = false,
                                       const std::vector<std::optional<VoiceFeatures::Moments>>& pitched = {},
                                       bool loneToFloor = false) const;
    // Set on the espeak-ng tables' 30-s windows; flite's voices are held out.
    float evidencePenalty = 1.0f;
    // The most speech a pair of groups is weighed on, so a voice heard for hours is judged as one heard
    // for a minute and a half. Set on the espeak-ng tables' meetings of one to three minutes and the same
    // looped for two hours; a 30-s window never reaches it.
    double evidenceSeconds = 90;

    static std::size_t speakerCount(const std::vector<std::string>& labels);

    // Cluster key to members, in the order they joined.
    using ClusterMap = std::map<int, std::vector<int>>;
    struct Merge {
        float distance = 0;
        ClusterMap state;  // the map just before this merge
    };
    // The map to use instead of the final one: the state before the largest relative jump in merge
    // distance, when that jump reaches minimumJumpRatio.
    std::optional<ClusterMap> cutPoint(const std::vector<Merge>& history) const;
};

}  // namespace LorvanAudio
