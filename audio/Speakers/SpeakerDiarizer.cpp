#include "audio/Speakers/SpeakerDiarizer.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <map>
#include <set>

#include "LorvanCore/Services/Log.h"
#include "audio/Speakers/NeuralSpeakerEmbedder.h"
#include "audio/Speakers/VoiceChanges.h"

namespace LorvanAudio {

namespace {

// The smallest divisor of a jump ratio. Merges of one voice's stretches lie within a few hundredths;
// measured against a smaller floor, the step from 0.01 to 0.04 (a stretch holding two speakers joining
// its voice) would outweigh the step to the merge of two voices and cut there instead.
constexpr float jumpFloor = 0.02f;

// The merge sequence that decides the clustering, kept as (distance, kept key, removed key); the
// cluster maps of the history are rebuilt from it only when a cut needs one.
struct MergeStep {
    float distance;
    int kept;
    int removed;
};

// Index of the merge to undo from on: the largest jump ratio, when it reaches the minimum.
std::optional<std::size_t> cutIndex(const std::vector<float>& distances, float minimumJumpRatio) {
    if (distances.size() < 2) return std::nullopt;
    float largest = 0;
    std::optional<std::size_t> at;
    for (std::size_t k = 1; k < distances.size(); ++k) {
        const float divisor = distances[k - 1] > jumpFloor ? distances[k - 1] : jumpFloor;
        const float ratio = distances[k] / divisor;
        if (ratio > largest) {
            largest = ratio;
            at = k;
        }
    }
    if (!at || !(largest >= minimumJumpRatio)) return std::nullopt;
    return at;
}

SpeakerDiarizer::ClusterMap singletons(std::size_t count) {
    SpeakerDiarizer::ClusterMap map;
    for (std::size_t i = 0; i < count; ++i) map.emplace_hint(map.end(), int(i), std::vector<int>{int(i)});
    return map;
}

void applyMerge(SpeakerDiarizer::ClusterMap& map, int kept, int removed) {
    auto& into = map[kept];
    const auto& from = map[removed];
    into.insert(into.end(), from.begin(), from.end());
    map.erase(removed);
}

// Average-linkage clustering with every distance computed once. The pair sums are accumulated in
// exactly the order of a from-scratch computation (outer cluster's members, then the inner one's),
// so the merges, and therefore the result, are the same as recomputing every pair at every step.
// The vectors' distances and the clusters' linkages share one n x n matrix, the distances below its
// diagonal and the linkages above: a long call's parts are thousands, and two matrices of them were
// the finish's peak.
class AverageLinkage {
public:
    explicit AverageLinkage(const std::vector<VoiceFeatures::Embedding>& vectors)
        : n_(vectors.size()), matrix_(n_ * n_), members_(singletons(n_)), rowBest_(n_) {
        for (std::size_t i = 0; i < n_; ++i)
            for (std::size_t j = i + 1; j < n_; ++j) {
                const float d = vectors[i].distance(vectors[j]);
                // S = 0 + d and |A|·|B| = 1: the linkage of two single vectors is their distance.
                matrix_[j * n_ + i] = matrix_[i * n_ + j] = d;
            }
        for (std::size_t i = 0; i < n_; ++i) keys_.push_back(int(i));
        for (int key : keys_) refreshRow(key);
    }

    // Merges while the closest pair lies within the threshold; returns the merges made. A pair `apart`
    // refuses (given their members) is never merged, nor is any pair of clusters that later holds them.
    std::vector<MergeStep> run(
        float threshold, const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& apart = {}) {
        std::vector<MergeStep> steps;
        while (keys_.size() >= 2) {
            const auto [best, a, b] = closestPair();
            if (a < 0 || best > threshold) break;
            if (apart && apart(members_.at(a), members_.at(b))) {
                keepApart(a, b);
                continue;
            }
            steps.push_back({best, a, b});
            merge(a, b);
        }
        return steps;
    }

    const SpeakerDiarizer::ClusterMap& clusters() const { return members_; }

private:
    struct Best {
        float distance = std::numeric_limits<float>::max();
        int partner = -1;
    };

    // a < b.
    float& linkage(int a, int b) { return matrix_[std::size_t(a) * n_ + std::size_t(b)]; }

    float average(const std::vector<int>& outer, const std::vector<int>& inner) const {
        float sum = 0;
        for (int x : outer) {
            const float* row = matrix_.data() + std::size_t(x) * n_;
            for (int y : inner) sum += y < x ? row[y] : matrix_[std::size_t(y) * n_ + std::size_t(x)];
        }
        return sum / float(outer.size() * inner.size());
    }

    void refreshRow(int a) {
        Best best;
        for (auto it = std::upper_bound(keys_.begin(), keys_.end(), a); it != keys_.end(); ++it) {
            const float d = linkage(a, *it);
            if (d < best.distance) best = {d, *it};
        }
        rowBest_[a] = best;
    }

    std::tuple<float, int, int> closestPair() const {
        Best best;
        int from = -1;
        for (int a : keys_)
            if (rowBest_[a].partner >= 0 && rowBest_[a].distance < best.distance) {
                best = rowBest_[a];
                from = a;
            }
        return {best.distance, from, best.partner};
    }

    // a < b, as closestPair() gives them: only a's row held the pair.
    void keepApart(int a, int b) {
        apart_.insert({a, b});
        linkage(a, b) = never;
        refreshRow(a);
    }

    bool keptApart(int a, int b) const { return apart_.count({std::min(a, b), std::max(a, b)}) > 0; }

    void merge(int a, int b) {
        applyMerge(members_, a, b);
        keys_.erase(std::lower_bound(keys_.begin(), keys_.end(), b));
        const auto& merged = members_.at(a);
        for (int c : keys_) {
            if (c == a) continue;
            const bool held = keptApart(a, c) || keptApart(b, c);
            if (held) apart_.insert({std::min(a, c), std::max(a, c)});
            if (c < a) linkage(c, a) = held ? never : average(members_.at(c), merged);
            else linkage(a, c) = held ? never : average(merged, members_.at(c));
        }
        refreshRow(a);
        for (int c : keys_) {
            if (c >= b) break;
            if (c == a) continue;
            Best& best = rowBest_[c];
            if (best.partner == a || best.partner == b) {
                refreshRow(c);
            } else if (c < a) {
                const float d = linkage(c, a);
                if (d < best.distance || (d == best.distance && a < best.partner)) best = {d, a};
            }
        }
    }

    static constexpr float never = std::numeric_limits<float>::infinity();

    std::size_t n_;
    std::set<std::pair<int, int>> apart_;  // cluster keys, the smaller first
    // Below the diagonal, [i][j] with j < i: the distance of vectors i and j. Above, [a][b] with a < b: the
    // average distance of clusters a and b, by cluster key.
    std::vector<float> matrix_;
    SpeakerDiarizer::ClusterMap members_;
    std::vector<int> keys_;      // ascending
    std::vector<Best> rowBest_;  // closest later cluster of each key, the first met on ties
};

// What pooling two clusters into one voice costs in evidence: the log-likelihood two Gaussians of
// full covariance gain over one, less a penalty for the extra Gaussian's parameters weighted by
// `penalty`. Below zero the two are better told as one voice. A voice's frames are not one Gaussian,
// so the gain of telling two halves of it apart grows with its frames while the penalty grows only
// with their logarithm: past `evidenceSeconds` of speech the pair is weighed as if it held that much,
// each frame counting alike, and a long meeting's voice is pooled as a short one's is.
double mergeEvidence(const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b, double logDetA, double logDetB,
                     double penalty, double evidenceSeconds) {
    VoiceFeatures::Moments both = a;
    both += b;
    const double d = double(a.sum.size());
    const double parameters = d + d * (d + 1) / 2;
    const double weight = both.seconds > evidenceSeconds ? evidenceSeconds / both.seconds : 1.0;
    const double gain = 0.5 * weight * (both.frames * both.logDeterminant() - a.frames * logDetA - b.frames * logDetB);
    return gain - penalty * 0.5 * parameters * std::log(both.frames * weight);
}

// The fewest slices a group has a spread of its own with (ownSpread()).
constexpr std::size_t fewestForSpread = 4;

// How far a group's own slices lie from the rest of it: how unlike one Gaussian this voice's own turns
// are. The farthest of them, but no farther than the usual fence for an outlier among them (the upper
// quartile and one and a half times the spread between the quartiles), so a slice of another voice that
// the grouping let in does not widen it. None for fewer than four slices, which have no quartiles to
// speak of: a group of three, one of them another voice's, spread as far as the two voices lie apart.
std::optional<double> ownSpread(const VoiceFeatures::Moments& group, const std::vector<int>& members,
                                const std::vector<VoiceFeatures::Moments>& slices,
                                const std::vector<double>& sliceLogDet) {
    if (members.size() < fewestForSpread) return std::nullopt;
    std::vector<double> apart;
    apart.reserve(members.size());
    for (int s : members) {
        VoiceFeatures::Moments rest = group;
        rest -= slices[std::size_t(s)];
        apart.push_back(
            divergence(slices[std::size_t(s)], rest, sliceLogDet[std::size_t(s)], rest.logDeterminant()));
    }
    std::sort(apart.begin(), apart.end());
    auto quantile = [&apart](double q) {
        const double at = q * double(apart.size() - 1);
        const auto below = std::size_t(at);
        const double above = at - double(below);
        return below + 1 < apart.size() ? apart[below] * (1 - above) + apart[below + 1] * above : apart[below];
    };
    const double fence = quantile(0.75) + 1.5 * (quantile(0.75) - quantile(0.25));
    return std::min(apart.back(), fence);
}

// A call that plays a few minutes of its audio again and again: heard long enough for the hand-overs to
// count, but too little of it heard once for the evidence (copiesOf()).
bool heardAgain(double recorded, double distinct, const VoiceRules& rules) {
    return recorded >= rules.fewestSeconds && distinct < rules.fewestSeconds;
}

// `copy`: per slice, the first of its copies (copiesAcrossCuttings()).
bool heardAgain(const std::vector<VoiceFeatures::Moments>& described, const std::vector<std::size_t>& copy,
                const VoiceRules& rules) {
    double recorded = 0, distinct = 0;
    for (std::size_t k = 0; k < described.size(); ++k) {
        recorded += described[k].seconds;
        if (copy[k] == k) distinct += described[k].seconds;
    }
    return heardAgain(recorded, distinct, rules);
}

// Which sets of slices are never pooled into one, given their members.
using KeptApart = std::function<bool(const std::vector<int>&, const std::vector<int>&)>;

// A single slice and a group of two or more whose pitched frames (`pitched`, per slice) lie farther apart than
// `loneApart`: a voice heard in one stretch only (SpeakerDiarizer::cluster()).
bool loneAndFarByPitch(const std::vector<int>& a, const std::vector<int>& b,
                       const std::vector<std::optional<VoiceFeatures::Moments>>& pitched, double loneApart) {
    if ((a.size() == 1) == (b.size() == 1)) return false;
    const auto& lone = a.size() == 1 ? a : b;
    const auto& group = a.size() == 1 ? b : a;
    if (!pitched[std::size_t(lone[0])]) return false;
    VoiceFeatures::Moments pooled;
    for (int x : group)
        if (pitched[std::size_t(x)]) pooled += *pitched[std::size_t(x)];
    if (!(pooled.frames > 0)) return false;
    const auto& one = *pitched[std::size_t(lone[0])];
    return divergence(one, pooled, one.logDeterminant(), pooled.logDeterminant()) > loneApart;
}

// clusterByEvidence() over slices that are no copies of each other; `copies` (per slice, of a call heard
// again, else empty) counts each one's. Two groups `apart` refuses (given their slices) are never pooled, nor
// are any two that later hold them. `lonePenalty`: the weight a slice left alone is pooled on (0: none).
// `turnOf` (per slice, of a call heard again): the turn it is a copy of however the playings were cut.
// `loneToFloor`: lone slices join groups only down to `fewestGroups`, as the evidence's merges do.
// `loneFar`: a slice left alone never joins a group this refuses (given their slices) by the group's spread.
std::vector<int> groupByEvidence(const std::vector<VoiceFeatures::Moments>& slices, const std::vector<int>& start,
                                 double evidencePenalty, double evidenceSeconds, std::size_t fewestGroups,
                                 const std::vector<double>& copies, const KeptApart& apart, double lonePenalty,
                                 bool loneToFloor, const std::vector<std::size_t>& turnOf, const KeptApart& loneFar) {
    // The groups given to start from, pooled, in the order of their first (smallest) member.
    std::vector<int> groupOf(slices.size()), firstMember;
    std::vector<VoiceFeatures::Moments> pooled;
    std::map<int, int> groupOfKey;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        const auto [it, added] = groupOfKey.emplace(start[i], int(pooled.size()));
        if (added) {
            pooled.emplace_back();
            firstMember.push_back(int(i));
        }
        groupOf[i] = it->second;
        pooled[std::size_t(it->second)] += slices[i];
    }
    const std::size_t m = pooled.size();
    std::vector<double> logDet(m), cost(m * m, std::numeric_limits<double>::max());
    for (std::size_t g = 0; g < m; ++g) logDet[g] = pooled[g].logDeterminant();
    for (std::size_t a = 0; a < m; ++a)
        for (std::size_t b = a + 1; b < m; ++b)
            cost[a * m + b] =
                mergeEvidence(pooled[a], pooled[b], logDet[a], logDet[b], evidencePenalty, evidenceSeconds);
    // Each group's survivor: itself until it is pooled into an earlier one.
    std::vector<std::size_t> into(m);
    for (std::size_t g = 0; g < m; ++g) into[g] = g;
    std::size_t live = m;
    std::vector<std::vector<int>> held(m);  // each live group's slices
    for (std::size_t i = 0; i < slices.size(); ++i) held[std::size_t(groupOf[i])].push_back(int(i));
    constexpr double never = std::numeric_limits<double>::max();
    while (true) {
        double best = never;
        std::size_t a = 0, b = 0;
        for (std::size_t x = 0; x < m; ++x)
            for (std::size_t y = x + 1; y < m; ++y)
                if (into[x] == x && into[y] == y && cost[x * m + y] < best) {
                    best = cost[x * m + y];
                    a = x;
                    b = y;
                }
        if (!(best < 0) || live <= fewestGroups) break;
        if (apart && apart(held[a], held[b])) {
            cost[a * m + b] = never;
            continue;
        }
        --live;
        pooled[a] += pooled[b];
        logDet[a] = pooled[a].logDeterminant();
        into[b] = a;
        held[a].insert(held[a].end(), held[b].begin(), held[b].end());
        held[b].clear();
        for (std::size_t c = 0; c < m; ++c) {
            if (c == a || into[c] != c) continue;
            // A pair refused stays refused in whatever group comes to hold it.
            auto& pair = cost[std::min(a, c) * m + std::max(a, c)];
            if (pair == never || cost[std::min(b, c) * m + std::max(b, c)] == never) {
                pair = never;
                continue;
            }
            const double evidence =
                mergeEvidence(pooled[std::min(a, c)], pooled[std::max(a, c)], logDet[std::min(a, c)],
                              logDet[std::max(a, c)], evidencePenalty, evidenceSeconds);
            cost[std::min(a, c) * m + std::max(a, c)] = evidence;
        }
    }
    auto survivor = [&](std::size_t g) {
        while (into[g] != g) g = into[g];
        return g;
    };
    // A voice is not one Gaussian: a lone slice of few frames fits itself far better than any group, so
    // the evidence keeps one turn of a voice apart from the rest of it. Such a slice joins the group it
    // lies no farther from than that group's own slices lie from the rest of it, the nearest first. Of a
    // call heard again, each copy counted once, a voice is a handful of turns, and two or three of them the
    // evidence kept apart are as lone: too few slices for a spread of their own.
    std::vector<std::vector<int>> members(m);
    for (std::size_t i = 0; i < slices.size(); ++i) members[survivor(std::size_t(groupOf[i]))].push_back(int(i));
    std::vector<double> sliceLogDet(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) sliceLogDet[i] = slices[i].logDeterminant();
    std::vector<std::optional<double>> spread(m);
    for (std::size_t g = 0; g < m; ++g)
        if (into[g] == g) spread[g] = ownSpread(pooled[g], members[g], slices, sliceLogDet);
    auto join = [&](std::size_t lone, std::size_t group) {
        // Kept under the earlier of the two, as the evidence's merges are.
        const std::size_t a = std::min(lone, group), b = std::max(lone, group);
        pooled[a] += pooled[b];
        logDet[a] = pooled[a].logDeterminant();
        members[a].insert(members[a].end(), members[b].begin(), members[b].end());
        members[b].clear();
        into[b] = a;
        spread[b].reset();
        spread[a] = ownSpread(pooled[a], members[a], slices, sliceLogDet);
    };
    // The live group alone (`lone`) and the live group it scores least against (`score`: none where it is no
    // candidate), under `bar` (or at it, `orEqual`); the last such pair of the scan wins a tie.
    auto cheapest = [&](auto lone, auto score, double bar,
                        bool orEqual) -> std::optional<std::pair<std::size_t, std::size_t>> {
        std::optional<std::pair<std::size_t, std::size_t>> pair;
        double best = bar;
        for (std::size_t x = 0; x < m; ++x) {
            if (into[x] != x || !lone(x)) continue;
            for (std::size_t g = 0; g < m; ++g) {
                if (g == x || into[g] != g) continue;
                const auto value = score(x, g);
                if (value && (*value < best || (orEqual && *value == best))) {
                    best = *value;
                    pair = {x, g};
                }
            }
        }
        return pair;
    };
    auto liveGroups = [&] {
        std::size_t live = 0;
        for (std::size_t g = 0; g < m; ++g) live += into[g] == g ? 1 : 0;
        return live;
    };
    while (!loneToFloor || liveGroups() > fewestGroups) {
        const auto pair =
            cheapest([&](std::size_t x) { return members[x].size() == 1 || (!copies.empty() && !spread[x]); },
                     [&](std::size_t x, std::size_t g) -> std::optional<double> {
                         if (!spread[g] || !(*spread[g] > 0)) return std::nullopt;
                         if (loneFar && loneFar(members[x], members[g])) return std::nullopt;
                         return divergence(pooled[x], pooled[g], logDet[x], logDet[g]) / *spread[g];
                     },
                     1, true);
        if (pair) {
            join(pair->first, pair->second);
            continue;
        }
        // Of a call heard again, the linkage may leave one voice's turns in groups of two or three, none with a
        // spread of its own, so none any other can join (two hours of a festival call: its second voice in
        // three such groups, 9-18 s of distinct speech each, an extra speaker or two). Two such groups that lie
        // no farther apart than the widest spread of any voice's own slices are one voice's turns; pooled, they
        // have a spread to judge the rest by.
        if (copies.empty()) break;
        double widest = 0;
        for (std::size_t g = 0; g < m; ++g)
            if (into[g] == g && spread[g]) widest = std::max(widest, *spread[g]);
        if (!(widest > 0)) break;
        const auto spreadless = [&](std::size_t x) { return !members[x].empty() && !spread[x]; };
        const auto two = cheapest(spreadless,
                                  [&](std::size_t x, std::size_t g) -> std::optional<double> {
                                      if (!spreadless(g)) return std::nullopt;
                                      if (apart && apart(members[std::min(x, g)], members[std::max(x, g)]))
                                          return std::nullopt;
                                      return divergence(pooled[x], pooled[g], logDet[x], logDet[g]) / widest;
                                  },
                                  1, true);
        if (!two) break;
        join(two->first, two->second);
    }
    // Of a call heard again, the turns so joined may leave two groups the evidence pools, which it had kept
    // apart before it heard those turns (a voice had ended as two speakers, its second group five turns).
    while (!copies.empty() && liveGroups() > fewestGroups) {
        const auto pair = cheapest([](std::size_t) { return true; },
                                   [&](std::size_t x, std::size_t g) -> std::optional<double> {
                                       const std::size_t a = std::min(x, g), b = std::max(x, g);
                                       if (apart && apart(members[a], members[b])) return std::nullopt;
                                       return mergeEvidence(pooled[a], pooled[b], logDet[a], logDet[b],
                                                            evidencePenalty, evidenceSeconds);
                                   },
                                   0, false);
        if (!pair) break;
        join(pair->first, pair->second);
    }
    // Of a call heard again, a turn still alone (its copies one slice, or more where a playing was cut
    // otherwise: a copy so cut is no second turn) lies farther from its voice than the voice's own turns lie
    // from the rest of it. Apart from the voice, it is a cut of the voice's speech at the turn's two ends, the
    // best of the many its turns offer: where asked, it is pooled as a cut's two sides are weighed
    // (`lonePenalty`), with the group that costs least.
    while (lonePenalty > 0) {
        if (liveGroups() <= std::max<std::size_t>(fewestGroups, 1)) break;
        auto oneTurn = [&](std::size_t x) {
            if (members[x].size() == 1) return true;
            if (turnOf.size() != slices.size() || members[x].empty()) return false;
            const auto turn = turnOf[std::size_t(members[x].front())];
            return std::all_of(members[x].begin(), members[x].end(),
                               [&](int slice) { return turnOf[std::size_t(slice)] == turn; });
        };
        const auto pair = cheapest(oneTurn,
                                   [&](std::size_t x, std::size_t g) -> std::optional<double> {
                                       const std::size_t a = std::min(x, g), b = std::max(x, g);
                                       return mergeEvidence(pooled[a], pooled[b], logDet[a], logDet[b], lonePenalty,
                                                            evidenceSeconds);
                                   },
                                   0, false);
        if (!pair) break;
        join(pair->first, pair->second);
    }
    // A call that plays its audio again: one stretch of it, heard at the same place of every playing, that
    // is two voices the detector heard as one (a blend) lies far from every group, and its copies, a group
    // the linkage gave them, had ended a speaker too many. A group most of whose slices are copies of one
    // (a copy read a frame apart may fall outside them) that lies as near a blend of two groups (their
    // frames pooled in some share) as their own slices lie from them joins the one it holds most of. A
    // voice heard in that one stretch alone is no blend of two others and stays.
    while (copies.size() == slices.size()) {
        if (liveGroups() <= std::max<std::size_t>(fewestGroups, 1)) break;
        double best = 1;
        std::size_t lone = 0, group = 0;
        bool found = false;
        for (std::size_t x = 0; x < m; ++x) {
            if (into[x] != x || members[x].empty()) continue;
            double all = 0, most = 0;
            for (int slice : members[x]) {
                all += copies[std::size_t(slice)];
                most = std::max(most, copies[std::size_t(slice)]);
            }
            if (!(most > 1) || !(most > all / 2)) continue;
            for (std::size_t g = 0; g < m; ++g) {
                if (g == x || into[g] != g || !spread[g] || !(*spread[g] > 0)) continue;
                for (std::size_t h = g + 1; h < m; ++h) {
                    if (h == x || into[h] != h || !spread[h] || !(*spread[h] > 0)) continue;
                    const double frames = pooled[g].frames + pooled[h].frames;
                    for (int tenth = 1; tenth < 10; ++tenth) {
                        const double share = tenth / 10.0;
                        VoiceFeatures::Moments blend = pooled[g];
                        blend.scale(share * frames / pooled[g].frames);
                        VoiceFeatures::Moments other = pooled[h];
                        blend += other.scale((1 - share) * frames / pooled[h].frames);
                        const double ratio = divergence(pooled[x], blend, logDet[x], blend.logDeterminant()) /
                                             std::max(*spread[g], *spread[h]);
                        if (ratio <= best) {
                            best = ratio;
                            lone = x;
                            group = share >= 0.5 ? g : h;
                            found = true;
                        }
                    }
                }
            }
        }
        if (!found) break;
        join(lone, group);
    }
    std::vector<int> keys(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) keys[i] = firstMember[survivor(std::size_t(groupOf[i]))];
    return keys;
}

}  // namespace

std::vector<int> SpeakerDiarizer::clusterByEvidence(const std::vector<VoiceFeatures::Moments>& slices,
                                                    const std::vector<int>& start, std::size_t fewestGroups,
                                                    const std::vector<std::size_t>& copies, bool lonePooled,
                                                    const std::vector<std::optional<VoiceFeatures::Moments>>& pitched,
                                                    bool loneToFloor) const {
    // A call that plays its audio again holds each turn many times over. Heard again, a turn is no new
    // evidence of its voice: weighed forty times, one turn outweighs the penalty that pools it with the
    // rest of its voice, and forty copies of it are no lone slice but a group of no spread of its own.
    // Each set of copies counts once, as the one slice it is.
    std::vector<const VoiceFeatures::Moments*> of;
    of.reserve(slices.size());
    for (const auto& slice : slices) of.push_back(&slice);
    const auto copy = copiesOf(of, voiceRules.copyDistance);
    std::vector<std::size_t> onceOf(slices.size());
    std::vector<int> firstOf, startOnce;
    std::vector<double> copied;
    std::vector<VoiceFeatures::Moments> once;
    double recorded = 0, distinct = 0;
    for (std::size_t i = 0; i < slices.size(); ++i) {
        recorded += slices[i].seconds;
        if (copy[i] == i) {
            distinct += slices[i].seconds;
            onceOf[i] = once.size();
            once.emplace_back();
            copied.push_back(0);
            firstOf.push_back(int(i));
            startOnce.push_back(start[i]);
        } else {
            onceOf[i] = onceOf[copy[i]];
        }
        once[onceOf[i]] += slices[i];
        copied[onceOf[i]] += 1;
    }
    for (std::size_t c = 0; c < once.size(); ++c) once[c].scale(1 / copied[c]);
    // Heard again as the copies across cuttings tell, where given. A slice cut otherwise still counts as
    // a slice of its own: its frames are not those of the slices it overlaps, and heard again, a call's
    // frames are few (a draw's voices had pooled into two groups without them).
    if (copies.size() == slices.size()) {
        distinct = 0;
        for (std::size_t i = 0; i < slices.size(); ++i)
            if (copies[i] == i) distinct += slices[i].seconds;
    }
    const bool again = heardAgain(recorded, distinct, voiceRules);
    // The pitch rule the linkage keeps a voice heard in one stretch apart by, each set of copies read as its first,
    // where the group has too few slices for a spread of its own: one that has one judges a slice left alone by it
    // (the join below), and a long recording's voice has an odd sentence or two farther by its pitch. What the
    // evidence pools is pooled so; but a slice it kept apart that the pitch rule keeps apart too does not join by
    // the spread, which the linkage's group may owe to two voices it holds: a window's woman, 7.5 from two men's
    // group by her pitched frames, had joined it as 5.1 from it within its spread of 5.9, one label for three.
    KeptApart farByPitch, apart;
    if (pitched.size() == slices.size()) {
        farByPitch = [&](const std::vector<int>& a, const std::vector<int>& b) {
            std::vector<int> firstsOfA, firstsOfB;
            for (int x : a) firstsOfA.push_back(firstOf[std::size_t(x)]);
            for (int x : b) firstsOfB.push_back(firstOf[std::size_t(x)]);
            return loneAndFarByPitch(firstsOfA, firstsOfB, pitched, loneApart);
        };
        apart = [&](const std::vector<int>& a, const std::vector<int>& b) {
            return std::max(a.size(), b.size()) < fewestForSpread && farByPitch(a, b);
        };
    }
    std::vector<std::size_t> turnOf;
    if (copies.size() == slices.size())
        for (int first : firstOf) turnOf.push_back(copies[std::size_t(first)]);
    const auto keys = groupByEvidence(once, startOnce, evidencePenalty, evidenceSeconds, fewestGroups,
                                      again ? copied : std::vector<double>{}, apart,
                                      again && lonePooled ? changePenalty : 0, loneToFloor, turnOf, farByPitch);
    std::vector<int> out(slices.size());
    for (std::size_t i = 0; i < slices.size(); ++i) out[i] = firstOf[std::size_t(keys[onceOf[i]])];
    return out;
}

std::vector<bool> SpeakerDiarizer::cutsThatStand(const std::vector<VoiceFeatures::Moments>& slices,
                                                 const std::vector<int>& keys,
                                                 const std::vector<std::pair<int, int>>& sides,
                                                 const std::vector<SidePitches>& sidePitch) const {
    std::vector<double> logDet(slices.size());
    for (std::size_t k = 0; k < slices.size(); ++k) logDet[k] = slices[k].logDeterminant();
    auto apart = [&](std::size_t x, std::size_t y) { return divergence(slices[x], slices[y], logDet[x], logDet[y]); };
    // How far apart one voice's own slices lie: a cut's two sides are no two slices of one voice, however
    // the groups took them.
    std::set<std::pair<int, int>> pairs(sides.begin(), sides.end());
    std::optional<double> farthest;
    for (std::size_t x = 0; x < slices.size(); ++x)
        for (std::size_t y = x + 1; y < slices.size(); ++y)
            if (keys[x] == keys[y] && !pairs.count({int(x), int(y)}))
                farthest = std::max(farthest.value_or(0.0), apart(x, y));
    // The farthest pair is the worst voice's: a voice under noise on some turns, or a side of a few seconds,
    // lies far from its own and held a cut between two voices to a bar no cut meets (a window of three
    // voices ended with four, the undone cut's blend a voice of its own). Such a cut stands too where its
    // sides lie a semitone apart in pitch or more and each has a slice of its own group nearer it than the
    // other side is. Not without the pitch: one voice whose line changes (noise or a fainter level on every
    // other turn) makes two groups so too, its sides 0.03-0.87 semitones apart where it did (espeak-ng's level
    // voices under noise, flite's with fainter turns).
    auto nearestOfItsGroup = [&](std::size_t x) {
        std::optional<double> nearest;
        for (std::size_t y = 0; y < slices.size(); ++y)
            if (y != x && keys[y] == keys[x] && !pairs.count({int(std::min(x, y)), int(std::max(x, y))}))
                nearest = std::min(nearest.value_or(std::numeric_limits<double>::max()), apart(x, y));
        return nearest;
    };
    std::vector<bool> stands;
    for (std::size_t c = 0; c < sides.size(); ++c) {
        const auto [a, b] = sides[c];
        if (a < 0 || b < 0 || keys[std::size_t(a)] == keys[std::size_t(b)]) {
            stands.push_back(false);
            continue;
        }
        const double across = apart(std::size_t(a), std::size_t(b));
        if (!farthest || across > sidesApart * *farthest) {
            stands.push_back(true);
            continue;
        }
        const bool apartInPitch =
            c < sidePitch.size() && sidePitch[c].first && sidePitch[c].second &&
            std::abs(*sidePitch[c].first - *sidePitch[c].second) >= voiceRules.fewestPitchApartHeardAgain;
        // A side alone in its group (a voice heard in that side alone) has no slice of its own to lie nearer:
        // it stands outside the other side's group instead, farther from every slice of it than its farthest two
        // lie apart. Held to the nearer-slice test, such a cut always fell (flite's three voices, their sides 9
        // semitones apart, ended with two speakers); let through on pitch alone, one voice's long turn cut 1.3
        // semitones apart stood (its lone side 0.5-0.7 of that group's spread from it).
        auto sideHolds = [&](std::size_t side, std::size_t other, const std::optional<double>& near) {
            if (near) return *near < across;
            double nearest = std::numeric_limits<double>::max(), spread = 0;
            for (std::size_t y = 0; y < slices.size(); ++y) {
                if (keys[y] != keys[other]) continue;
                nearest = std::min(nearest, apart(side, y));
                for (std::size_t z = y + 1; z < slices.size(); ++z)
                    if (keys[z] == keys[other] && !pairs.count({int(y), int(z)}))
                        spread = std::max(spread, apart(y, z));
            }
            return spread > 0 && nearest > spread;
        };
        const auto nearA = apartInPitch ? nearestOfItsGroup(std::size_t(a)) : std::nullopt;
        const auto nearB = apartInPitch ? nearestOfItsGroup(std::size_t(b)) : std::nullopt;
        stands.push_back(apartInPitch && (nearA || nearB) && sideHolds(std::size_t(a), std::size_t(b), nearA) &&
                         sideHolds(std::size_t(b), std::size_t(a), nearB));
    }
    return stands;
}

SpeakerDiarizer::SpeakerDiarizer(float mergeThreshold, double minimumDuration, float minimumJumpRatio,
                                 float neuralMergeThreshold, std::shared_ptr<NeuralSpeakerEmbedder> embedder,
                                 std::string labelPrefix)
    : mergeThreshold(mergeThreshold),
      minimumDuration(minimumDuration),
      labelPrefix(std::move(labelPrefix)),
      minimumJumpRatio(minimumJumpRatio),
      embedder(std::move(embedder)),
      neuralMergeThreshold(neuralMergeThreshold) {}

std::vector<std::optional<VoiceFeatures::Embedding>> SpeakerDiarizer::describe(
    const std::vector<std::span<const float>>& slices) const {
    if (!embedder) return VoiceFeatures::voiceprints(slices);
    std::vector<std::optional<VoiceFeatures::Embedding>> result;
    result.reserve(slices.size());
    for (const auto& slice : slices) {
        try {
            result.push_back(embedder->embed(slice, 16000));
        } catch (const std::exception& e) {
            LorvanCore::Log::audio().error(std::string("Speaker model failed: ") + e.what());
            result.emplace_back();
        }
    }
    return result;
}

std::vector<int> SpeakerDiarizer::cluster(const std::vector<VoiceFeatures::Embedding>& vectors, bool neural) const {
    AverageLinkage linkage(vectors);
    const bool voiceprints = !neural && !vectors.empty() && vectors.front().euclidean;
    const auto steps = linkage.run(neural        ? neuralMergeThreshold
                                   : voiceprints ? voiceprintMergeThreshold
                                                 : mergeThreshold);
    ClusterMap final = linkage.clusters();
    if (!neural && !voiceprints) {
        std::vector<float> distances;
        for (const auto& step : steps) distances.push_back(step.distance);
        if (const auto k = cutIndex(distances, minimumJumpRatio)) {
            final = singletons(vectors.size());
            for (std::size_t i = 0; i < *k; ++i) applyMerge(final, steps[i].kept, steps[i].removed);
        }
    }
    std::vector<int> keys(vectors.size());
    for (const auto& [key, members] : final)
        for (int member : members) keys[member] = key;
    return keys;
}

std::vector<int> SpeakerDiarizer::cluster(const std::vector<VoiceFeatures::Embedding>& vectors,
                                          const std::vector<VoiceFeatures::Moments>& frames,
                                          const std::vector<std::optional<VoiceFeatures::Moments>>& pitched) const {
    if (frames.size() != vectors.size() || vectors.empty() || !vectors.front().euclidean)
        return cluster(vectors, false);
    std::vector<double> logDet(frames.size());
    for (std::size_t k = 0; k < frames.size(); ++k) logDet[k] = frames[k].logDeterminant();
    const std::size_t n = frames.size();
    // Each pair once, the triangle above the diagonal: beside the linkage's matrix, a long call's full square of
    // doubles was most of the finish's peak.
    std::vector<double> divergences(n * (n - 1) / 2);
    auto apart = [&divergences, n](std::size_t x, std::size_t y) -> double& {
        if (y < x) std::swap(x, y);
        return divergences[x * n - x * (x + 1) / 2 + (y - x - 1)];
    };
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = x + 1; y < n; ++y) apart(x, y) = divergence(frames[x], frames[y], logDet[x], logDet[y]);
    // Two groups taking turns, each voice heard twice or more: their nearest two slices across lie farther
    // apart than sidesApart times their farthest two within (as cutsThatStand() weighs a cut's sides), and
    // their frames are better told as two. Slices of one group nearer than chance count as none apart.
    // A voice heard in one stretch: its pitched frames far from the group's. Two such stretches, neither a
    // group whose spread could tell: far by their pitched frames too, and their frames better told as two.
    auto loneVoice = [&](const std::vector<int>& a, const std::vector<int>& b) {
        if (pitched.size() != frames.size()) return false;
        if (a.size() == 1 && b.size() == 1) {
            const auto x = std::size_t(a[0]), y = std::size_t(b[0]);
            return pitched[x] && pitched[y] &&
                   divergence(*pitched[x], *pitched[y], pitched[x]->logDeterminant(), pitched[y]->logDeterminant()) >
                       loneApart &&
                   mergeEvidence(frames[x], frames[y], logDet[x], logDet[y], evidencePenalty, evidenceSeconds) > 0;
        }
        return loneAndFarByPitch(a, b, pitched, loneApart);
    };
    auto twoVoices = [&](const std::vector<int>& a, const std::vector<int>& b) {
        if (loneVoice(a, b)) return true;
        if (a.size() < 2 || b.size() < 2) return false;
        double within = 0, across = std::numeric_limits<double>::max();
        for (const auto* side : {&a, &b})
            for (std::size_t i = 0; i < side->size(); ++i)
                for (std::size_t j = i + 1; j < side->size(); ++j)
                    within = std::max(within, apart(std::size_t((*side)[i]), std::size_t((*side)[j])));
        for (int x : a)
            for (int y : b) across = std::min(across, apart(std::size_t(x), std::size_t(y)));
        if (!(across > sidesApart * within)) return false;
        VoiceFeatures::Moments first, second;
        for (int x : a) first += frames[std::size_t(x)];
        for (int y : b) second += frames[std::size_t(y)];
        return mergeEvidence(first, second, first.logDeterminant(), second.logDeterminant(), evidencePenalty,
                             evidenceSeconds) > 0;
    };
    AverageLinkage linkage(vectors);
    linkage.run(voiceprintMergeThreshold, twoVoices);
    std::vector<int> keys(vectors.size());
    for (const auto& [key, members] : linkage.clusters())
        for (int member : members) keys[std::size_t(member)] = key;
    return keys;
}

std::optional<SpeakerDiarizer::ClusterMap> SpeakerDiarizer::cutPoint(const std::vector<Merge>& history) const {
    std::vector<float> distances;
    for (const auto& merge : history) distances.push_back(merge.distance);
    const auto k = cutIndex(distances, minimumJumpRatio);
    if (!k) return std::nullopt;
    return history[*k].state;
}

namespace {

// How many groups (or voices) a key per slice (or piece) names.
std::size_t groupCount(const std::vector<int>& keys) { return std::set<int>(keys.begin(), keys.end()).size(); }

// Per key, its distinct slices (its turns: each set of copies counted once).
std::map<int, std::set<std::size_t>> turnsOf(const std::vector<int>& keys, const std::vector<std::size_t>& copies) {
    std::map<int, std::set<std::size_t>> turns;
    for (std::size_t k = 0; k < keys.size() && k < copies.size(); ++k) turns[keys[k]].insert(copies[k]);
    return turns;
}

// What the clustering of one recording's segments found: a key per segment (its own vector's, or the
// one before it), and without a speaker model what the voices' frames were read as.
struct Grouping {
    std::vector<int> segmentKey;
    std::vector<VoiceFeatures::Moments> moments;  // per described slice
    std::vector<int> keys;                        // per described slice
    std::size_t groups() const { return groupCount(keys); }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;  // per described slice, its samples
    VoiceFeatures::Normalisation normalisation;
    bool single = true;  // fewer than two vectors: one speaker
    // Two groups the evidence would pool into one, kept apart for the pitch rule: one voice unless it
    // parts one of them (a call heard again, too few of its frames heard once for the evidence).
    bool keptTwo = false;
    bool heardAgain = false;  // a call heard again (VoicePieces::heardAgain)
    // A call heard again whose parts the linkage made one group, linked again as a short recording's slices.
    bool relinked = false;
    // A call heard again whose linkage's groups the evidence pooled into one, linked again as above: one
    // voice unless the pitch rule parts it or its voices' runs lie apart in pitch, as keptTwo's. Also set on
    // a relinked call whose two groups the lone joins alone pooled, kept at the floor (relinked stays set).
    bool relinkedPooled = false;
    // A relinked call whose two groups the evidence would pool (keptTwo's test), kept as two: its two voices
    // stand only where they hand over as a relinked call's do and their runs lie a semitone apart in pitch;
    // three are pooled by pitch as keptTwo's are.
    bool relinkedKept = false;
    // Of a call heard again, pairs of keys, a turn alone and the group the evidence pools it with where weighed
    // as a cut's sides (clusterByEvidence()'s `lonePooled`), or where it pools with none so, the group it costs
    // least beside: one voice unless their runs part by pitch.
    std::vector<std::pair<int, int>> lonePairs;
    // A call linked again whose groups end as one group (the evidence's, or its two that would pool, made
    // one): followed through all the same, its voices standing only where the pitch rule parts it.
    bool oneGroup = false;
    // Of a call heard again, its two groups (not kept two, relinked or not) that the evidence pools where
    // weighed as a cut's sides: one voice's sentences told apart unless their runs part by pitch.
    bool pooledAsCut = false;
    // Of a call heard again (not read by turns), the keys of groups holding fewer than fewestForSpread turns.
    std::set<int> fewTurns;
    // Of a call heard again, the keys of groups holding fewestForSpread turns or more (VoicePieces::ownSpread).
    std::set<int> spreadOfTheirOwn;
};

std::pair<std::int64_t, std::int64_t> sampleRange(const LorvanCore::TranscriptSegment& s, std::size_t count,
                                                  double sampleRate, double timeOffset) {
    const int64_t lo = std::max<int64_t>(0, int64_t(sampleRate * (s.start - timeOffset)));
    const int64_t hi = std::min<int64_t>(int64_t(count), int64_t(sampleRate * (s.end - timeOffset)));
    return {lo, hi};
}

// Where samples [lo, hi) of a recording too short for the hand-over rules change from one voice to another:
// the cut between pieces of `piece` samples whose two sides two Gaussians of their frames explain better
// than one (mergeEvidence() above zero, weighed by `penalty`), by most, each side `shortest` samples or
// more. None where no cut does. The coefficients are standardised over the stretch, as voiceprints()
// standardises a recording's, so that the variances' floor weighs as it does for the groups.
std::optional<std::int64_t> voiceChange(std::span<const float> samples, std::int64_t lo, std::int64_t hi,
                                        std::int64_t piece, std::int64_t shortest, double penalty,
                                        double evidenceSeconds) {
    if (piece <= 0 || shortest <= 0 || hi - lo < 2 * shortest) return std::nullopt;
    constexpr std::size_t c = VoiceFeatures::coefficients;
    const VoiceFeatures::Normalisation raw{std::vector<float>(c, 0.0f), std::vector<float>(c, 1.0f)};
    const VoiceFeatures::Moments none{0, 0, std::vector<double>(c), std::vector<double>(c * c)};
    const std::int64_t count = (hi - lo) / piece;
    std::vector<std::int64_t> bound;
    for (std::int64_t p = 0; p <= count; ++p) bound.push_back(lo + (hi - lo) * p / count);
    std::vector<VoiceFeatures::Moments> pieces;
    VoiceFeatures::Moments whole = none;
    for (std::size_t p = 0; p + 1 < bound.size(); ++p) {
        const auto read = VoiceFeatures::pieceMoments(
            samples.subspan(std::size_t(bound[p]), std::size_t(bound[p + 1] - bound[p])), raw);
        pieces.push_back(read ? *read : none);
        whole += pieces.back();
    }
    if (!(whole.frames > 0)) return std::nullopt;
    std::vector<double> mean(c), deviation(c);
    for (std::size_t i = 0; i < c; ++i) {
        mean[i] = whole.sum[i] / whole.frames;
        deviation[i] =
            std::max(std::sqrt(std::max(0.0, whole.products[i * c + i] / whole.frames - mean[i] * mean[i])), 1e-6);
    }
    whole = none;
    for (auto& m : pieces) {
        for (std::size_t i = 0; i < c; ++i)
            for (std::size_t j = 0; j < c; ++j)
                m.products[i * c + j] =
                    (m.products[i * c + j] - mean[i] * m.sum[j] - mean[j] * m.sum[i] + m.frames * mean[i] * mean[j]) /
                    (deviation[i] * deviation[j]);
        for (std::size_t i = 0; i < c; ++i) m.sum[i] = (m.sum[i] - m.frames * mean[i]) / deviation[i];
        whole += m;
    }
    VoiceFeatures::Moments before = none;
    double best = 0;
    std::optional<std::int64_t> at;
    for (std::size_t p = 1; p + 1 < bound.size(); ++p) {
        before += pieces[p - 1];
        if (bound[p] - lo < shortest || hi - bound[p] < shortest || !(before.frames > 0)) continue;
        VoiceFeatures::Moments after = whole;
        after -= before;
        if (!(after.frames > 0)) continue;
        const double evidence =
            mergeEvidence(before, after, before.logDeterminant(), after.logDeterminant(), penalty, evidenceSeconds);
        if (evidence > best) {
            best = evidence;
            at = bound[p];
        }
    }
    return at;
}

// The pitch, the last of the pieces' coefficients, standardised over all of them as voiceprints()
// standardises the others over a recording's slices: the same affine change of every frame's last value,
// made on the moments.
void standardisePitch(std::vector<std::optional<VoiceFeatures::Moments>>& pieces,
                      std::vector<VoiceFeatures::Moments>& slices) {
    constexpr std::size_t c = VoiceFeatures::pitchedCoefficients, last = c - 1;
    double frames = 0, sum = 0, squares = 0;
    for (const auto& m : pieces)
        if (m) {
            frames += m->frames;
            sum += m->sum[last];
            squares += m->products[last * c + last];
        }
    if (!(frames > 0)) return;
    const double mean = sum / frames;
    const double deviation = std::max(std::sqrt(std::max(0.0, squares / frames - mean * mean)), 1e-6);
    auto change = [&](VoiceFeatures::Moments& m) {
        if (m.sum.size() != c) return;
        for (std::size_t j = 0; j < last; ++j)
            m.products[last * c + j] = m.products[j * c + last] = (m.products[j * c + last] - mean * m.sum[j]) / deviation;
        m.products[last * c + last] =
            (m.products[last * c + last] - 2 * mean * m.sum[last] + m.frames * mean * mean) / (deviation * deviation);
        m.sum[last] = (m.sum[last] - m.frames * mean) / deviation;
    };
    for (auto& m : pieces)
        if (m) change(*m);
    for (auto& m : slices) change(m);
}

// Each described slice's frames read with their pitch (VoiceFeatures::readPiece(), the slice as the piece),
// the pitch standardised over all of them.
std::vector<std::optional<VoiceFeatures::Moments>> pitchedMoments(std::span<const float> samples,
                                                                  const Grouping& grouping) {
    std::vector<std::optional<VoiceFeatures::Moments>> out;
    out.reserve(grouping.ranges.size());
    for (const auto& [from, to] : grouping.ranges)
        out.push_back(VoiceFeatures::readPiece(samples, std::size_t(from), std::size_t(to), grouping.normalisation,
                                               std::numeric_limits<float>::infinity())
                          .moments);
    std::vector<VoiceFeatures::Moments> none;
    standardisePitch(out, none);
    return out;
}

// Where samples [lo, hi) pause: the middle of each run of 10-ms frames `pauseSeconds` or longer that stand
// 40 dB or more under the stretch's loudest frame, speech on both sides. The detector hears a stretch as one
// through pauses shorter than its own, and half of a two-voice call's hand-overs fell so (0.25-0.6 s of
// silence between the turns); a part cut across one is a blend of both voices, which chains their groups.
std::vector<std::int64_t> pausesOf(std::span<const float> samples, std::int64_t lo, std::int64_t hi,
                                   double sampleRate) {
    // Half the detector's own pause (0.6 s); set on the tuning call of two voices seed 271, whose parts cut so
    // link into its two voices alike from 0.2 to 0.4 s. Silence between turns, not a soft sound: 40 dB under.
    constexpr double pauseSeconds = 0.3, quietShare = 1e-4;
    const auto frame = std::int64_t(sampleRate / 100);
    std::vector<double> energy;
    for (std::int64_t f = lo; f + frame <= hi; f += frame) {
        double e = 0;
        for (std::int64_t i = f; i < f + frame; ++i) e += double(samples[std::size_t(i)]) * samples[std::size_t(i)];
        energy.push_back(e / double(frame));
    }
    const double loudest = energy.empty() ? 0 : *std::max_element(energy.begin(), energy.end());
    std::vector<std::int64_t> out;
    std::optional<std::size_t> quietFrom;
    bool heard = false;
    for (std::size_t f = 0; f < energy.size(); ++f) {
        const bool quiet = energy[f] < loudest * quietShare;
        if (quiet && !quietFrom && heard) quietFrom = f;
        if (!quiet) {
            if (quietFrom && double(f - *quietFrom) * double(frame) >= pauseSeconds * sampleRate)
                out.push_back(lo + std::int64_t(*quietFrom + f) * frame / 2);
            quietFrom.reset();
            heard = true;
        }
    }
    return out;
}

// `byTurns`: a recording long enough for the parts read as a shorter one is (a call heard again: its distinct
// speech is as little), its stretches cut where their voice changes and its distinct slices linked turn by turn.
// `cutsOfTwo`: cuts the judging undoes stay where without them the groups end as one, or as two the evidence
// would pool (keptTwo: one voice unless pitch parts them).
// `atPauses`: a long recording's segments parted where they pause (pausesOf()) before they are cut in parts.
// Such a grouping serves only where the evidence keeps its groups apart: where it pools them all it is returned
// unfinished, flagged relinkedPooled (linked again, its parts, a third more than the first grouping's, raised
// the finish's peak).
Grouping group(const SpeakerDiarizer& diarizer, const std::vector<LorvanCore::TranscriptSegment>& segments,
               std::span<const float> samples, double sampleRate, double timeOffset, bool followed,
               bool byTurns = false, bool cutsOfTwo = false, bool atPauses = false) {
    Grouping out;
    // A long segment is described in parts of at most `longestSlice`: without a pause the detector hears,
    // one segment may hold several voices, and a slice of two voices pulls their groups together. A
    // segment's own key is its first part's.
    // The parts need the voices' hand-overs to be pooled again (VoiceChanges.h): only where those count.
    double speech = 0;
    for (const auto& s : segments) speech += std::max(0.0, s.end - s.start);
    const bool inParts = followed && !diarizer.embedder && diarizer.longestSlice > 0 &&
                         speech >= diarizer.voiceRules.fewestSeconds && !byTurns;
    // Too little speech for the parts, a stretch of two voices (one taking over from the other without a
    // pause the detector hears) is cut where they change, or its slice, a blend of both, takes the place of
    // the voice heard only in it. A cut is a guess made on the stretch alone (cutsThatStand()).
    std::vector<std::optional<std::int64_t>> cutAt(segments.size());
    if (followed && !inParts && !diarizer.embedder && diarizer.changePenalty > 0)
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto [lo, hi] = sampleRange(segments[i], samples.size(), sampleRate, timeOffset);
            if (std::max(0.0, segments[i].end - segments[i].start) < diarizer.minimumDuration || hi <= lo) continue;
            cutAt[i] = voiceChange(samples, lo, hi, std::int64_t(diarizer.voiceRules.pieceSeconds * sampleRate),
                                   std::int64_t(diarizer.minimumDuration * sampleRate), diarizer.changePenalty,
                                   diarizer.evidenceSeconds);
        }
    std::vector<int> vectorOf;
    // The grouping with every cut, and its keys per segment, before the judging undid some.
    std::optional<std::pair<Grouping, std::vector<int>>> withCuts;
    // Of a call heard again, whether one of its two groups holds too few turns for a spread of their own.
    bool fewTurnsOfTwo = false;
    for (bool judged = false;; judged = true) {
        if (judged && cutsOfTwo) withCuts.emplace(std::move(out), std::move(vectorOf));
        out = Grouping{};
        std::vector<std::span<const float>> slices;
        std::vector<int> sliceOf(segments.size(), -1);
        std::vector<std::pair<std::size_t, std::size_t>> cuts;  // (segment, its first side's slice)
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const auto& s = segments[i];
            const auto [lo, hi] = sampleRange(s, samples.size(), sampleRate, timeOffset);
            if (std::max(0.0, s.end - s.start) < diarizer.minimumDuration || hi <= lo) continue;
            sliceOf[i] = int(slices.size());
            if (cutAt[i]) {
                cuts.push_back({i, slices.size()});
                slices.push_back(samples.subspan(std::size_t(lo), std::size_t(*cutAt[i] - lo)));
                slices.push_back(samples.subspan(std::size_t(*cutAt[i]), std::size_t(hi - *cutAt[i])));
                continue;
            }
            std::vector<std::int64_t> edges{lo};
            if (inParts && atPauses)
                for (const auto at : pausesOf(samples, lo, hi, sampleRate)) edges.push_back(at);
            edges.push_back(hi);
            for (std::size_t e = 0; e + 1 < edges.size(); ++e) {
                const auto first = edges[e], last = edges[e + 1];
                const double seconds = double(last - first) / sampleRate;
                const auto parts =
                    inParts ? std::max<std::int64_t>(1, std::int64_t(std::ceil(seconds / diarizer.longestSlice))) : 1;
                for (std::int64_t p = 0; p < parts; ++p) {
                    const auto from = first + (last - first) * p / parts, to = first + (last - first) * (p + 1) / parts;
                    slices.push_back(samples.subspan(std::size_t(from), std::size_t(to - from)));
                }
            }
        }
        // A key per described slice, by the speaker model's vectors or, without one, by the evidence of the
        // frames themselves.
        vectorOf.assign(segments.size(), -1);
        if (diarizer.embedder) {
            const auto described = diarizer.describe(slices);
            std::vector<VoiceFeatures::Embedding> vectors;
            for (std::size_t i = 0; i < segments.size(); ++i)
                if (sliceOf[i] >= 0 && described[sliceOf[i]]) {
                    vectorOf[i] = int(vectors.size());
                    vectors.push_back(*described[sliceOf[i]]);
                }
            if (vectors.size() < 2) return out;
            out.keys = diarizer.cluster(vectors);
            break;
        }
        std::vector<std::optional<VoiceFeatures::Moments>> described;
        const auto prints = VoiceFeatures::voiceprints(slices, &described, &out.normalisation);
        std::vector<VoiceFeatures::Embedding> vectors;
        std::vector<int> vectorOfSlice(slices.size(), -1);
        for (std::size_t k = 0; k < slices.size(); ++k)
            if (described[k] && prints[k]) {
                vectorOfSlice[k] = int(out.moments.size());
                out.moments.push_back(std::move(*described[k]));
                const auto at = std::int64_t(slices[k].data() - samples.data());
                out.ranges.push_back({at, at + std::int64_t(slices[k].size())});
                vectors.push_back(*prints[k]);
            }
        // A segment's parts are consecutive slices from its first on; its vector is the first part's that has one.
        for (std::size_t i = 0; i < segments.size(); ++i) {
            if (sliceOf[i] < 0) continue;
            const std::size_t end = [&] {
                for (std::size_t j = i + 1; j < segments.size(); ++j)
                    if (sliceOf[j] >= 0) return std::size_t(sliceOf[j]);
                return slices.size();
            }();
            for (std::size_t k = std::size_t(sliceOf[i]); k < end && vectorOf[i] < 0; ++k) vectorOf[i] = vectorOfSlice[k];
        }
        if (out.moments.size() < 2) return out;
        // Heard once, such a call is some three minutes, most of its slices blends, read by their loudest
        // frames: two voices alike in their sounds are too few frames apart for the evidence, which pools
        // them. Its groups are kept as two at least, for the pieces followed through to part by pitch; the
        // two the evidence would pool stay apart only where the pitch rule parts one of them (keptTwo).
        std::vector<const VoiceFeatures::Moments*> of;
        std::vector<std::pair<double, double>> spans;
        for (std::size_t k = 0; k < out.moments.size(); ++k) {
            of.push_back(&out.moments[k]);
            spans.push_back({double(out.ranges[k].first), double(out.ranges[k].second)});
        }
        const auto copies = copiesAcrossCuttings(
            of, spans,
            [&](double from, double to) {
                const auto at = [&](double x) {
                    return std::size_t(std::clamp<long long>(std::llround(x), 0, std::ssize(samples)));
                };
                return VoiceFeatures::pieceMoments(samples.subspan(at(from), at(to) - at(from)), out.normalisation);
            },
            diarizer.voiceRules.copyDistance);
        const bool again = followed && heardAgain(out.moments, copies, diarizer.voiceRules);
        // Too little speech for the parts (and their hand-over rules), two voices that alternate are kept
        // apart turn by turn; a recording long enough for the parts is grouped by the linkage alone. Read by
        // turns, a call heard again links its distinct slices, each set of copies taking its first's key
        // (`copies` names each slice's first copy, itself for a first).
        std::vector<int> start;
        // Too little speech for the parts, the slices read with their pitch: the linkage and the evidence keep
        // a voice heard in one stretch apart by it alike.
        std::vector<std::optional<VoiceFeatures::Moments>> pitched;
        if (byTurns) {
            Grouping distinct;
            distinct.normalisation = out.normalisation;
            std::vector<VoiceFeatures::Embedding> distinctVectors;
            std::vector<std::size_t> first;
            for (std::size_t k = 0; k < out.moments.size(); ++k)
                if (copies[k] == k) {
                    first.push_back(k);
                    distinctVectors.push_back(vectors[k]);
                    distinct.moments.push_back(out.moments[k]);
                    distinct.ranges.push_back(out.ranges[k]);
                }
            const auto keys = diarizer.cluster(distinctVectors, distinct.moments, pitchedMoments(samples, distinct));
            std::vector<int> keyOfFirst(out.moments.size(), -1);
            for (std::size_t d = 0; d < first.size(); ++d) keyOfFirst[first[d]] = int(first[std::size_t(keys[d])]);
            for (std::size_t k = 0; k < out.moments.size(); ++k) start.push_back(keyOfFirst[copies[k]]);
        } else {
            if (followed && !inParts) pitched = pitchedMoments(samples, out);
            start = followed && !inParts ? diarizer.cluster(vectors, out.moments, pitched)
                                         : diarizer.cluster(vectors, false);
            // Heard again, a long call's parts may link into one group (two voices alike in their sounds,
            // chained through the blends of their turns), which the evidence, pooling only, cannot part.
            // Linked again as a short recording's slices are, two groups that lie apart as two voices do stay
            // apart, and the evidence weighs them.
            out.relinked = inParts && again && groupCount(start) == 1;
            if (out.relinked) start = diarizer.cluster(vectors, out.moments, pitchedMoments(samples, out));
        }
        out.keys = diarizer.clusterByEvidence(out.moments, start, again ? 2 : 1, copies, false, pitched);
        // The linkage's groups may be the evidence's one all the same: two or three slices apart from the
        // rest, too few for a spread of their own, join it as lone slices do. Such a call is linked again
        // too; as the evidence said one voice, its voices stand only where pitch tells them apart.
        const bool pooledAll =
            inParts && again && !out.relinked && out.groups() == 1;
        if (pooledAll && atPauses) {
            out.relinkedPooled = true;
            return out;
        }
        if (pooledAll) {
            start = diarizer.cluster(vectors, out.moments, pitchedMoments(samples, out));
            out.keys = diarizer.clusterByEvidence(out.moments, start, 2, copies);
        }
        out.heardAgain = again;
        // A turn the evidence keeps apart from its voice had made a speaker of its own (its Gaussian taking a
        // part of its voice's pieces); but a voice heard in one turn alone is one too, its frames as few. The
        // evidence weighed as a cut's pools either, so the pitch of their runs decides (VoicePieces::oneVoice).
        // Only a group that is still one turn is hinted at: pooled earlier, a turn may take the others' later
        // poolings elsewhere, and two groups that merely traded a slice are no hint.
        out.lonePairs.clear();
        if (again && copies.size() == out.keys.size()) {
            const auto pooled = diarizer.clusterByEvidence(out.moments, start, 2, copies, true);
            auto turns = turnsOf(out.keys, copies);
            std::map<int, std::set<int>> within;
            for (std::size_t k = 0; k < out.keys.size(); ++k) within[pooled[k]].insert(out.keys[k]);
            for (const auto& [pooledKey, keys] : within)
                for (auto a = keys.begin(); a != keys.end(); ++a)
                    for (auto b = std::next(a); b != keys.end(); ++b)
                        if (turns[*a].size() == 1 || turns[*b].size() == 1) out.lonePairs.push_back({*a, *b});
            // A turn the evidence keeps apart even weighed so is hinted at with the group it costs least beside:
            // a voice's odd sentence may lie farther from it than that (a foreign call's, 1.7 times its voice's
            // spread), and heard forty times its Gaussian took the ends of the voice's other turns, a speaker
            // of its own 0.003 from the voice in ln pitch. The pitch of their runs decides as for the others.
            std::map<int, VoiceFeatures::Moments> once;  // per key, each set of copies counted once
            for (std::size_t k = 0; k < out.keys.size(); ++k)
                if (copies[k] == k) once[out.keys[k]] += out.moments[k];
            for (const auto& [key, distinct] : turns) {
                const auto mine = once.find(key);
                if (distinct.size() != 1 || mine == once.end()) continue;
                if (std::any_of(out.lonePairs.begin(), out.lonePairs.end(),
                                [turn = key](const auto& pair) { return pair.first == turn || pair.second == turn; }))
                    continue;
                std::optional<std::pair<double, int>> cheapest;
                for (const auto& [other, moments] : once) {
                    if (other == key) continue;
                    const double cost =
                        mergeEvidence(mine->second, moments, mine->second.logDeterminant(), moments.logDeterminant(),
                                      diarizer.changePenalty, diarizer.evidenceSeconds);
                    if (!cheapest || cost < cheapest->first) cheapest = std::pair{cost, other};
                }
                if (cheapest)
                    out.lonePairs.push_back({std::min(key, cheapest->second), std::max(key, cheapest->second)});
            }
        }
        out.keptTwo = again && out.groups() == 2 && [&] {
            const auto pooled = diarizer.clusterByEvidence(out.moments, start, 1, copies);
            return groupCount(pooled) == 1;
        }();
        // The two groups the evidence keeps apart are the best parting of the linkage's groups it found, as a cut
        // is the best of a stretch's: weighed as a cut's sides, one voice's sentences told apart pool (a call of
        // one voice had ended with two speakers, its groups 106 apart at the groups' weight and -85 at a cut's),
        // but so do some two voices' (a foreign call's, -95): such groups stand as voices only where their runs
        // part by pitch (follow()). So too a relinked call's two: one voice's groups so found may hand over as two
        // voices do (a call of one voice had ended with two speakers, 41 % under the second name, its groups'
        // runs 4.4 s long, 11 shared stretches, 2.0 changes each, 0.009 apart in ln pitch). So too a call read by
        // turns: one voice's stretches linked one by one may fall into two groups, which the following then hands
        // over as two voices do (a call of one voice, at one level and without noise, had ended with two speakers,
        // 45 % under the second name, its groups' runs 0.011 apart in ln pitch, 9 shared stretches, 1.0 changes each).
        out.pooledAsCut = (inParts || byTurns) && again && !pooledAll && out.groups() == 2 && !out.keptTwo && [&] {
            SpeakerDiarizer asCut = diarizer;
            asCut.evidencePenalty = float(diarizer.changePenalty);
            const auto pooled = asCut.clusterByEvidence(out.moments, out.keys, 1, copies);
            return groupCount(pooled) == 1;
        }();
        // Linked again, two groups the evidence would pool are one voice's sentences told apart, which part by
        // pitch as readily as two voices do (a call of one voice had ended with two speakers, half of its
        // speech under the second name), unless their voices hand over as a relinked call's must and lie a
        // semitone apart in pitch (relinkedKept): the linkage done again may turn on a call's first turn heard
        // a second short, and two voices one linkage keeps apart the other gives the evidence to pool.
        // Where they do not stand so, the call is read again with them as one group (keptAsOne()).
        out.relinkedKept = out.relinked && out.keptTwo;
        if (out.relinkedKept) out.keptTwo = false;
        const bool oneVoice = (pooledAll || out.relinked) && out.keptTwo;
        if (oneVoice) {
            std::fill(out.keys.begin(), out.keys.end(), out.keys.front());
            out.keptTwo = false;
        }
        // Judged by pitch (relinkedPooled), not by the hand-overs the relinked call's voices stand by.
        out.relinkedPooled = pooledAll && !oneVoice;
        // Made one group so, or by the evidence pooling its groups past the floor (its lone joins taking a group
        // of a few turns, too few for a spread of their own, into the other), the call is followed through all
        // the same: the pitch rule parts its runs where they are two voices' (two voices far apart in pitch,
        // most of their stretches holding both, had ended as one speaker, the pitch never asked).
        out.oneGroup = (oneVoice || pooledAll) && out.groups() == 1;
        // Linked again, the groups may still end as one: a turn or two of one voice, too few slices for a
        // spread of their own, joined to the group of both voices past the floor of two, as lone slices are.
        // Kept at the floor, the two groups are what the evidence would pool: their voices stand only where
        // pitch tells them apart (relinkedPooled), and, found by linking again, where they hand over as two.
        if (out.relinked && !out.oneGroup && out.groups() == 1) {
            auto kept = diarizer.clusterByEvidence(out.moments, start, 2, copies, false, pitched, true);
            if (groupCount(kept) == 2) {
                out.keys = std::move(kept);
                out.relinkedPooled = true;
            }
        }
        std::set<int> fewTurns;
        out.spreadOfTheirOwn.clear();
        if (again)
            for (const auto& [key, turns] : turnsOf(out.keys, copies))
                (turns.size() < fewestForSpread ? fewTurns : out.spreadOfTheirOwn).insert(key);
        fewTurnsOfTwo = out.groups() == 2 && !fewTurns.empty();
        out.fewTurns = byTurns ? std::set<int>{} : std::move(fewTurns);
        if (judged || cuts.empty()) break;
        std::vector<std::pair<int, int>> sides;
        for (const auto& [segment, first] : cuts) sides.push_back({vectorOfSlice[first], vectorOfSlice[first + 1]});
        bool undone = false;
        // Each side's median pitch, read over its whole slice.
        std::vector<SpeakerDiarizer::SidePitches> sidePitch;
        auto pitchOf = [&](int described) -> std::optional<float> {
            if (described < 0) return std::nullopt;
            const auto [from, to] = out.ranges[std::size_t(described)];
            return VoiceFeatures::readPiece(samples, std::size_t(from), std::size_t(to), out.normalisation,
                                            std::numeric_limits<float>::infinity())
                .pitch;
        };
        for (const auto& [first, second] : sides) sidePitch.push_back({pitchOf(first), pitchOf(second)});
        const auto stands = diarizer.cutsThatStand(out.moments, out.keys, sides, sidePitch);
        for (std::size_t c = 0; c < cuts.size(); ++c)
            if (!stands[c]) {
                cutAt[cuts[c].first].reset();
                undone = true;
            }
        if (!undone) break;
    }
    // Undone, the cuts may leave two groups all the same, one of them a turn or two of a voice whose other turns
    // went into the blends beside the other's: no more a parting than one group is (a call of two voices 0.02
    // apart in ln pitch had ended with one speaker, 49 % under the other's name, its cuts' two groups the two
    // voices).
    if (withCuts && (out.groups() < 2 || out.keptTwo || fewTurnsOfTwo) && withCuts->first.groups() == 2) {
        out = std::move(withCuts->first);
        out.fewTurns.clear();
        vectorOf = std::move(withCuts->second);
    }
    out.single = false;
    out.segmentKey.resize(segments.size());
    std::optional<int> previous;
    int firstKey = -1;
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (vectorOf[i] >= 0) {
            firstKey = out.keys[vectorOf[i]];
            break;
        }
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (vectorOf[i] >= 0) previous = out.keys[vectorOf[i]];
        out.segmentKey[i] = previous.value_or(firstKey);
    }
    return out;
}

// A relinked call's kept two groups (relinkedKept) as the one group they are where they do not stand as two:
// what grouping the call again would give with them made one, without describing it again.
void keptAsOne(Grouping& grouping) {
    if (grouping.keys.empty()) return;
    const int key = grouping.keys.front();
    std::fill(grouping.keys.begin(), grouping.keys.end(), key);
    std::fill(grouping.segmentKey.begin(), grouping.segmentKey.end(), key);
    grouping.relinkedKept = grouping.keptTwo = grouping.relinkedPooled = false;
    grouping.oneGroup = true;
}

// Numbers keys by first appearance: the first key met is 1.
class KeyNumbers {
public:
    KeyNumbers(const std::string& prefix) : prefix_(prefix) {}
    std::string operator()(int key) {
        const auto [it, added] = numbers_.emplace(key, int(numbers_.size()) + 1);
        return prefix_ + " " + std::to_string(it->second);
    }

private:
    const std::string& prefix_;
    std::map<int, int> numbers_;
};

}  // namespace

std::vector<std::string> SpeakerDiarizer::label(const std::vector<LorvanCore::TranscriptSegment>& segments,
                                                std::span<const float> samples, double sampleRate,
                                                double timeOffset) const {
    if (segments.empty()) return {};
    const auto grouping = group(*this, segments, samples, sampleRate, timeOffset, false);
    if (grouping.single) return std::vector<std::string>(segments.size(), labelPrefix + " 1");
    KeyNumbers number(labelPrefix);
    std::vector<std::string> labels;
    labels.reserve(segments.size());
    for (int key : grouping.segmentKey) labels.push_back(number(key));
    return labels;
}

namespace {

// Of two readings of the same pieces, each voice of `of` and the voice of `in` holding most of its pieces.
std::map<int, int> voiceHoldingMost(const std::vector<int>& of, const std::vector<int>& in) {
    std::map<int, std::map<int, std::size_t>> shared;
    for (std::size_t p = 0; p < of.size(); ++p) ++shared[of[p]][in[p]];
    std::map<int, int> most;
    for (const auto& [voice, counts] : shared)
        most[voice] = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                          return a.second < b.second;
                      })->first;
    return most;
}

}  // namespace

std::vector<std::vector<SpeakerDiarizer::Run>> SpeakerDiarizer::follow(
    const std::vector<LorvanCore::TranscriptSegment>& segments, std::span<const float> samples, double sampleRate,
    double timeOffset) const {
    std::vector<std::vector<Run>> runs(segments.size());
    if (segments.empty()) return runs;
    // One reading of the recording's voices: its runs, and where followed through, each piece's voice.
    struct Reading {
        std::vector<std::vector<std::pair<int, double>>> keyed;  // (key, end) runs per segment
        std::vector<int> pieceVoice;
        VoicePieces stretches;  // the pieces' stretches, their copies and pitch, without the pieces
        bool relinked = false;  // Grouping::relinked
        bool relinkedKept = false;  // Grouping::relinkedKept
        bool apartInPitch = false;  // FollowedVoices::apartInPitch
        // Of a call heard again read as more than two voices, none parted, that pitch pools into two apart
        // (FollowedVoices::twoByPitch) where the rules kept them apart: that voice of every piece; else empty.
        std::vector<int> twoByPitch;
        // Each voice read again from its own pieces (followByOwnPieces()), where that moved any: the runs
        // given, the reading's voices standing where the rules below keep them both as followed and so read.
        struct OwnPieces {
            std::vector<int> pieceVoice;
            std::vector<std::vector<std::pair<int, double>>> keyed;
        };
        std::optional<OwnPieces> byOwnPieces;
        std::size_t voices() const { return groupCount(pieceVoice); }
    };
    struct Cut {
        std::int64_t lo = 0, hi = 0, count = 0;
    };
    // What a reading reads of the recording's pieces, whichever groups judge them: the same for every
    // grouping of one set of described slices, so it can serve a second reading of them (keptAsOne()).
    struct PiecesRead {
        bool filled = false;
        VoicePieces pieces;  // its groups and the pieces' groups left to the reading
        std::vector<VoiceFeatures::Moments> sliceFrames;
        std::vector<std::optional<std::size_t>> pieceSlice;
        std::vector<Cut> cuts;
    };
    auto readVoices = [&](const Grouping& grouping, PiecesRead& read) {
        Reading reading;
        reading.relinked = grouping.relinked;
        reading.relinkedKept = grouping.relinkedKept;
        auto& keyed = reading.keyed;
        keyed.resize(segments.size());
        std::map<int, VoiceFeatures::Moments> pooled;
        // One described slice is never clustered: it has moments but no key.
        for (std::size_t k = 0; k < grouping.keys.size() && k < grouping.moments.size(); ++k)
            pooled[grouping.keys[k]] += grouping.moments[k];
        if (grouping.single || embedder || pooled.size() < (grouping.oneGroup ? 1u : 2u)) {
            for (std::size_t i = 0; i < segments.size(); ++i)
                keyed[i].push_back({grouping.single ? 0 : grouping.segmentKey[i], segments[i].end});
        } else {
            // Every segment cut into pieces, each judged under every group's model: a Gaussian of the frames
            // the group's slices were described by. Where the voices' hand-overs count (VoiceChanges.h), read
            // with their pitch, which tells apart voices alike in their sounds.
            double speech = 0;
            for (const auto& s : segments) speech += std::max(0.0, s.end - s.start);
            const bool pitched = speech >= voiceRules.fewestSeconds;
            auto& pieces = read.pieces;
            auto& sliceFrames = read.sliceFrames;
            auto& pieceSlice = read.pieceSlice;
            auto& cuts = read.cuts;
            if (!read.filled) {
                pieces.recordedSeconds = speech;
                pieces.heardAgain = grouping.heardAgain;
                sliceFrames.assign(grouping.ranges.size(), {});
                std::vector<float> sliceLoudest(grouping.ranges.size(), -1.0f);
                // The described slice that holds a sample, if one does (slices are in order and apart).
                auto sliceAt = [&ranges = grouping.ranges](std::int64_t at) -> std::optional<std::size_t> {
                    const auto after =
                        std::upper_bound(ranges.begin(), ranges.end(), at,
                                         [](std::int64_t x, const auto& range) { return x < range.first; });
                    if (after == ranges.begin() || !(at < std::prev(after)->second)) return std::nullopt;
                    return std::size_t(std::prev(after) - ranges.begin());
                };
                auto readPiece = [&](std::int64_t from, std::int64_t to) {
                    const auto slice = sliceAt((from + to) / 2);
                    pieceSlice.push_back(slice);
                    if (!pitched) {
                        pieces.moments.push_back(VoiceFeatures::pieceMoments(
                            samples.subspan(std::size_t(from), std::size_t(to - from)), grouping.normalisation));
                        return;
                    }
                    float loudest = std::numeric_limits<float>::infinity();
                    if (slice) {
                        if (sliceLoudest[*slice] < 0) {
                            const auto [first, last] = grouping.ranges[*slice];
                            sliceLoudest[*slice] = VoiceFeatures::loudestFrame(
                                samples.subspan(std::size_t(first), std::size_t(last - first)));
                        }
                        loudest = sliceLoudest[*slice];
                    }
                    auto piece = VoiceFeatures::readPiece(samples, std::size_t(from), std::size_t(to),
                                                          grouping.normalisation, loudest);
                    if (slice && piece.sliceFrames) sliceFrames[*slice] += *piece.sliceFrames;
                    pieces.pitch.push_back(piece.moments && piece.pitch ? *piece.pitch
                                                                        : std::numeric_limits<float>::quiet_NaN());
                    pieces.moments.push_back(std::move(piece.moments));
                };
                cuts.assign(segments.size(), {});
                const auto pieceSamples = std::int64_t(voiceRules.pieceSeconds * sampleRate);
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    pieces.stretchStart.push_back(pieces.moments.size());
                    const auto [lo, hi] = sampleRange(segments[i], samples.size(), sampleRate, timeOffset);
                    if (hi <= lo || pieceSamples <= 0) continue;
                    const std::int64_t count = std::max<std::int64_t>(1, (hi - lo + pieceSamples / 2) / pieceSamples);
                    cuts[i] = {lo, hi, count};
                    for (std::int64_t p = 0; p < count; ++p)
                        readPiece(lo + (hi - lo) * p / count, lo + (hi - lo) * (p + 1) / count);
                }
                pieces.stretchStart.push_back(pieces.moments.size());
                {
                    // A stretch played again is the same hand-over heard again, not another one.
                    std::vector<VoiceFeatures::Moments> stretches(segments.size());
                    std::vector<const VoiceFeatures::Moments*> of;
                    for (std::size_t i = 0; i < segments.size(); ++i) {
                        for (std::size_t p = pieces.stretchStart[i]; p < pieces.stretchStart[i + 1]; ++p)
                            if (pieces.moments[p]) stretches[i] += *pieces.moments[p];
                        of.push_back(&stretches[i]);
                    }
                    const auto copy = copiesOf(of, voiceRules.copyDistance);
                    std::vector<std::size_t> copies(segments.size(), 0);
                    for (std::size_t i = 0; i < segments.size(); ++i) copies[copy[i]] += 1;
                    for (std::size_t i = 0; i < segments.size(); ++i) pieces.stretchCopies.push_back(copies[copy[i]]);
                }
                if (pitched) standardisePitch(pieces.moments, sliceFrames);
                read.filled = true;
            }
            pieces.groups.clear();
            pieces.ownSpread.clear();
            pieces.pieceGroup.clear();
            pieces.oneVoice.clear();
            std::map<int, int> groupOfKey;
            if (pitched) {
                std::map<int, VoiceFeatures::Moments> voices;
                for (std::size_t k = 0; k < sliceFrames.size(); ++k)
                    if (sliceFrames[k].frames > 0) voices[grouping.keys[k]] += sliceFrames[k];
                for (auto& entry : voices) {
                    groupOfKey[entry.first] = int(pieces.groups.size());
                    pieces.groups.push_back(std::move(entry.second));
                    pieces.ownSpread.push_back(grouping.spreadOfTheirOwn.count(entry.first) > 0);
                }
            } else {
                for (const auto& entry : pooled) {
                    groupOfKey[entry.first] = int(pieces.groups.size());
                    pieces.groups.push_back(entry.second);
                    pieces.ownSpread.push_back(grouping.spreadOfTheirOwn.count(entry.first) > 0);
                }
            }
            for (const auto& [a, b] : grouping.lonePairs) {
                const auto x = groupOfKey.find(a), y = groupOfKey.find(b);
                if (x != groupOfKey.end() && y != groupOfKey.end()) pieces.oneVoice.push_back({x->second, y->second});
            }
            for (const auto& slice : pieceSlice) {
                const auto it = slice && *slice < grouping.keys.size() ? groupOfKey.find(grouping.keys[*slice])
                                                                       : groupOfKey.end();
                pieces.pieceGroup.push_back(it == groupOfKey.end() ? -1 : it->second);
            }
            auto followed = followVoices(pieces, voiceRules);
            // Where the pitch rule parts neither group, and their runs lie no farther apart in pitch than a
            // parting needs, nothing but the floor kept them apart: one voice, as the evidence said. A call of
            // one voice heard again splits in two by its sentences otherwise. So too for groups found only by
            // linking again what the evidence had pooled; of three or more, those whose runs lie within a
            // semitone in pitch count as one (FollowedVoices::twoByPitch).
            // Two groups pooled as a cut's sides that the pitch rule parts neither of, and whose runs lie neither
            // apart in pitch as a parting asks nor a semitone apart (as a relinked call's kept two must), are one
            // voice's sentences told apart: a call of one voice had ended with two speakers, half its turns under
            // each, its groups' runs 0.003 apart in ln pitch. They hand over as two voices do all the same.
            const bool twoWithinASemitone =
                followed.voices == 2 &&
                !(followed.pitchApart && *followed.pitchApart >= voiceRules.fewestPitchApartHeardAgain);
            if (grouping.pooledAsCut && twoWithinASemitone && !followed.parted && !followed.apartInPitch)
                std::fill(followed.pieceVoice.begin(), followed.pieceVoice.end(), 0);
            const bool pooledKept = grouping.keptTwo || grouping.relinkedPooled || grouping.relinkedKept;
            if (pooledKept && !followed.parted) {
                if (!followed.twoByPitch.empty()) followed.pieceVoice = followed.twoByPitch;
                else if (!followed.apartInPitch && !grouping.relinkedKept)
                    std::fill(followed.pieceVoice.begin(), followed.pieceVoice.end(), 0);
            }
            // Where the pitch rule parts one of them into two voices, the other group may be one of the parts'
            // voice: of the three, the two whose runs part least by pitch are one where the two left lie apart.
            if (pooledKept && !followed.pooledAfterParting.empty()) followed.pieceVoice = followed.pooledAfterParting;
            // The evidence may keep two or three turns of a voice apart as a group of their own, too few for a
            // spread of their own, and followed through they end a voice beside it: two-voice calls of two
            // hours had ended with three speakers, 9-20 % under a third name, that group's runs 0.016-0.042 in
            // ln pitch from its voice's. Such a voice is pooled as the floor's groups are (where what is left
            // lies apart in pitch), unless it hands over to the voice it joins as two voices do. A third voice
            // alike in pitch holds turns enough for a spread of its own (three-voice calls' held 4-8).
            if (!pooledKept && !grouping.fewTurns.empty()) {
                const auto& pooled = followed.parted ? followed.pooledAfterParting : followed.twoByPitch;
                if (!pooled.empty() && pooled.size() == followed.pieceVoice.size() &&
                    pooled.size() == pieces.pieceGroup.size()) {
                    // Each voice's pieces, counted by the group they were read under.
                    std::map<int, std::map<int, std::size_t>> groupsOf;
                    std::map<int, int> into;
                    for (std::size_t p = 0; p < pooled.size(); ++p) {
                        into[followed.pieceVoice[p]] = pooled[p];
                        ++groupsOf[followed.pieceVoice[p]][pieces.pieceGroup[p]];
                    }
                    std::set<int> fewGroups;
                    for (const auto& [key, group] : groupOfKey)
                        if (grouping.fewTurns.count(key)) fewGroups.insert(group);
                    // A voice read mostly under such a group: a third voice the evidence found only a few turns
                    // of is read under its neighbours' groups as much (festival's three-voice seed 78: 39 % of
                    // its third voice under the group of three turns, 3 speakers at 0.3 % pooled into 2 at 17 %;
                    // the third voices of the two-voice calls mended, 52-100 %).
                    const auto mostlyFewTurns = [&](int voice) {
                        std::size_t all = 0;
                        for (const auto& entry : groupsOf[voice]) all += entry.second;
                        for (const auto& [group, count] : groupsOf[voice])
                            if (2 * count > all) return fewGroups.count(group) > 0;
                        return false;
                    };
                    bool pools = true;
                    for (auto a = into.begin(); a != into.end(); ++a)
                        for (auto b = std::next(a); b != into.end(); ++b)
                            if (a->second == b->second &&
                                (!(mostlyFewTurns(a->first) || mostlyFewTurns(b->first)) ||
                                 handOverAsTwo(pieces, followed.pieceVoice, std::size_t(a->first),
                                               std::size_t(b->first), voiceRules, true)))
                                pools = false;
                    if (pools) followed.pieceVoice = pooled;
                }
            }
            // Two voices of a relinked call whose groups the evidence would pool stand only a semitone apart
            // in pitch or more: one voice's groups so found that hand over as two lie some 0.02 apart.
            if (grouping.relinkedKept && twoWithinASemitone)
                std::fill(followed.pieceVoice.begin(), followed.pieceVoice.end(), 0);
            reading.pieceVoice = followed.pieceVoice;
            reading.apartInPitch = followed.apartInPitch;
            if (groupCount(followed.pieceVoice) > 2 && followed.twoByPitch.size() == followed.pieceVoice.size())
                reading.twoByPitch = followed.twoByPitch;
            reading.stretches.stretchStart = pieces.stretchStart;
            reading.stretches.stretchCopies = pieces.stretchCopies;
            reading.stretches.heardAgain = pieces.heardAgain;
            reading.stretches.pitch = pieces.pitch;
            auto keyedBy = [&](const std::vector<int>& pieceVoice) {
                std::vector<std::vector<std::pair<int, double>>> out(segments.size());
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    const auto& cut = cuts[i];
                    for (std::int64_t p = 0; p < cut.count; ++p) {
                        // Voices numbered past the clustering's keys, which count slices.
                        const int key =
                            int(grouping.moments.size()) + pieceVoice[pieces.stretchStart[i] + std::size_t(p)];
                        const double end =
                            p + 1 == cut.count
                                ? segments[i].end
                                : timeOffset + double(cut.lo + (cut.hi - cut.lo) * (p + 1) / cut.count) / sampleRate;
                        if (!out[i].empty() && out[i].back().first == key) out[i].back().second = end;
                        else out[i].push_back({key, end});
                    }
                }
                // A segment with no samples in the recording takes the voice before it (the first voice met, for
                // those before any).
                std::optional<int> first;
                for (const auto& runs : out)
                    if (!runs.empty()) {
                        first = runs.front().first;
                        break;
                    }
                std::optional<int> previous;
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    if (out[i].empty()) out[i].push_back({previous.value_or(first.value_or(0)), segments[i].end});
                    previous = out[i].back().first;
                }
                return out;
            };
            keyed = keyedBy(followed.pieceVoice);
            // A group's Gaussian is its slices' frames, and a slice holding a hand-over the detector heard no
            // pause in teaches it the other voice's frames of that very turn. Heard again, those frames come back
            // every playing, and followed through they went to the group that learnt them: three-voice calls of
            // flite's and festival's voices had 6-8 % of their speech so misnamed, the same seconds of the same
            // turns each playing. Once the voices are found, each is read again from the pieces it was followed
            // to. Not of two: one read so may take the other's pieces (a two-voice call had ended as one speaker).
            // Kept beside the reading, not in its place: the rules below judge both (standsAsRead).
            // So read, a voice whose sentences the groups told apart (or a group of blends, read as one of the
            // voices it blends) is two voices of one sound and pitch: two hours of festival's three-voice call 79
            // and espeak-ng's 864 had ended with four speakers, 15 % and 9 % misnamed, the two a voice's, 0.029 and
            // 0.003 apart in ln pitch, sharing one to three stretches, and the evidence pooling their pieces
            // weighed as a cut's sides (-296, -215); two voices' pieces of such calls cost 1334 or more so.
            if (pieces.heardAgain && groupCount(followed.pieceVoice) > 2) {
                auto own = followed.pieceVoice;
                followByOwnPieces(pieces, own, voiceRules.changeCost);
                poolSentencesOfOneVoice(pieces, own, voiceRules,
                                        [this](const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b) {
                                            return mergeEvidence(a, b, a.logDeterminant(), b.logDeterminant(),
                                                                 changePenalty, evidenceSeconds);
                                        });
                if (own != followed.pieceVoice) reading.byOwnPieces = Reading::OwnPieces{own, keyedBy(own)};
            }
        }
        return reading;
    };
    auto grouping = group(*this, segments, samples, sampleRate, timeOffset, true);
    PiecesRead piecesRead;
    auto reading = readVoices(grouping, piecesRead);
    if (!grouping.relinkedKept) piecesRead = PiecesRead{};
    // Voices found only by linking again stand where each pair hands over where they share a stretch, as
    // the pitch rule asks of a parting; else the call is the one voice the first linkage found.
    // Every two voices of a reading that lie within one voice of another (`within`) hand over as two.
    auto handOver = [&](const Reading& read, const std::vector<int>& pieceVoice, const std::map<int, int>& within,
                        bool byPitch = false) {
        for (auto a = within.begin(); a != within.end(); ++a)
            for (auto b = std::next(a); b != within.end(); ++b)
                if (a->second == b->second && !handOverAsTwo(read.stretches, pieceVoice, std::size_t(a->first),
                                                             std::size_t(b->first), voiceRules, byPitch))
                    return false;
        return true;
    };
    // A reading's voices stand where `stands` keeps them as followed and, read again from their own pieces,
    // so too. Judged only so read, a third voice read by turns, some 5 s of one voice's turns each playing,
    // took a fifth of the call from it and then handed over to it as two voices do: a two-voice call of two
    // hours ended with three speakers, 23 % misnamed (1.4 % as followed). The other way, a two-voice call's
    // third voice read by turns that handed over as two only as followed had ended with three, 16 %.
    auto standsAsRead = [](const Reading& read, const auto& stands) {
        return stands(read.pieceVoice) && (!read.byOwnPieces || stands(read.byOwnPieces->pieceVoice));
    };
    auto relinkedHandOver = [&](Reading& read) {
        if (!read.relinked || read.voices() < 2) return;
        const auto stands = [&](const std::vector<int>& pieceVoice) {
            std::map<int, int> within;
            for (int voice : pieceVoice) within[voice] = 0;
            return handOver(read, pieceVoice, within);
        };
        if (!standsAsRead(read, stands)) {
            for (auto& runs : read.keyed) runs.assign(1, {0, runs.empty() ? 0.0 : runs.back().second});
            read.pieceVoice.clear();
            read.byOwnPieces.reset();
        }
    };
    relinkedHandOver(reading);
    // Relinked groups the evidence would pool, kept two, that do not stand as two voices: read again as one
    // group followed through, whose runs the pitch rule may still part (two voices far apart in pitch, most
    // of their stretches holding both, make groups that are blends, and had ended as one speaker).
    if (reading.relinkedKept && reading.voices() < 2) {
        keptAsOne(grouping);
        reading = readVoices(grouping, piecesRead);
        relinkedHandOver(reading);
    }
    grouping = Grouping{};
    piecesRead = PiecesRead{};
    // The call read by turns, its pieces let go at once.
    auto readByTurns = [&](bool cutsOfTwo) {
        PiecesRead turnsPieces;
        return readVoices(group(*this, segments, samples, sampleRate, timeOffset, true, true, cutsOfTwo),
                          turnsPieces);
    };
    // Heard again, a call's two voices may be three, two of them alike in their sounds pooled into one group
    // (its slices are blends: stretches of turns the detector heard as one). Read as the few minutes it holds
    // are, its stretches cut where their voice changes and its turns linked one by one, it may find the
    // third; it stands where every voice it parts from one of the two hands over to the other where they
    // share a stretch, as the pitch rule asks of a parting, and is not one voice's turns told apart. Or as the
    // pitch rule asks of a parting by pitch: a voice of short turns holds no floor of four seconds (three-voice
    // calls of flite's and the foreign voices found their third so, its runs 2.8-4.0 s, 0.16-0.79 in ln pitch
    // from the voice it was pooled with, and ended with two speakers, 18-26 %), and one voice's turns told
    // apart that hand over short of the floor lie within a semitone (a two-voice call's, 0.004).
    if (reading.stretches.heardAgain && reading.voices() == 2) {
        auto turns = readByTurns(false);
        const auto stands = [&](const std::vector<int>& pieceVoice) {
            if (groupCount(pieceVoice) <= 2 || pieceVoice.size() != reading.pieceVoice.size()) return false;
            // Each voice of the turns' reading within the voice of the first reading holding most of its pieces.
            std::map<int, std::map<int, std::size_t>> shared;
            for (std::size_t p = 0; p < pieceVoice.size(); ++p) ++shared[pieceVoice[p]][reading.pieceVoice[p]];
            std::map<int, int> within;
            for (const auto& [voice, of] : shared)
                within[voice] = std::max_element(of.begin(), of.end(), [](const auto& a, const auto& b) {
                                    return a.second < b.second;
                                })->first;
            return handOver(turns, pieceVoice, within, true);
        };
        if (standsAsRead(turns, stands)) reading = std::move(turns);
    }
    // Heard again, two voices close in pitch (half a semitone) whose stretches mostly hold both read as one:
    // the long call's parts and the groups linked again are blends of the two, neither of them a voice. Read
    // by turns, its stretches cut where their voice changes, the cuts' sides are the voices; but beside the
    // blends, a voice's own slices lie as far apart as the sides do, and undone, the cuts leave one group
    // again, or two the evidence would pool, which pitch under a semitone apart does not part. Kept, its
    // voices stand only where every two of them hand over as two where they share a stretch, as the pitch
    // rule asks of a parting: one voice's cut stretches do not.
    if (reading.stretches.heardAgain && reading.voices() < 2) {
        auto turns = readByTurns(true);
        const auto stands = [&](const std::vector<int>& pieceVoice) {
            std::map<int, int> within;
            for (int voice : pieceVoice) within[voice] = 0;
            return groupCount(pieceVoice) >= 2 && handOver(turns, pieceVoice, within);
        };
        if (standsAsRead(turns, stands)) reading = std::move(turns);
    }
    // Heard again and still one voice, a long call's parts may be blends all the same: half of a two-voice
    // call's hand-overs fell inside the detector's stretches, and 48 % of its parts held both voices, chaining
    // their groups into one (one speaker, 48 % under the other's name). Its parts cut where the stretches pause
    // are the turns. They stand as two voices where the first linkage finds two groups of them that the evidence
    // keeps apart even weighed as a cut's sides (one voice's sentences told apart pool so, or link only again):
    // the hand-overs cannot tell, the two voices' runs handing over as one voice's parts do (11 shared
    // stretches, 2.0 changes each, the most the rule allows one voice's parts; the call's one voice alike).
    // Cut so, two voices' turns may still link into one group and part only linked again (a two-voice call
    // had stayed one speaker, 49 % misnamed, its relinked groups' runs 0.062 apart in ln pitch). Relinked, two
    // groups the evidence keeps apart stand where their voices hand over as a relinked call's must and, as the
    // hand-overs alone cannot tell here, their runs lie apart in pitch: one voice's relinked turns the
    // evidence pools, or, kept apart, they hand over as one voice's and lie not apart in pitch.
    // Beside two groups, a turn or two of one voice may be a group of its own, too few turns for a spread of
    // their own, which the reading pools (a two-voice call had stayed one speaker, 49 % misnamed, its two
    // groups each one voice's, its runs 0.28 apart in ln pitch). The evidence weighed no cut's sides of the
    // two, so their voices stand only as a relinked call's do, handing over as two and apart in pitch.
    // The blends may as well leave one voice in several groups, each of its sentences' own (a two-voice call
    // had ended with four speakers, 28 % misnamed: its lower voice in groups of 3, 4 and 6 turns whose runs lay
    // 0.003-0.028 apart in ln pitch, the two groups of four turns or more each a spread of its own, so none of
    // them pooled). Where pitch reads such voices as two, the turns cut at pauses stand as those two where they
    // read as two voices that take the first reading's voices as pitch pools them: a third voice alike in
    // pitch that the turns keep apart from its neighbour leaves three groups, not two.
    const auto poolsAsPitch = [](const Reading& first, const Reading& cut) {
        if (first.twoByPitch.size() != first.pieceVoice.size() || cut.pieceVoice.size() != first.pieceVoice.size())
            return false;
        // Per voice of the first reading, the cut's voice holding most of its pieces, and its voice by pitch.
        const auto most = voiceHoldingMost(first.pieceVoice, cut.pieceVoice);
        std::map<int, int> byPitch;
        for (std::size_t p = 0; p < first.pieceVoice.size(); ++p) byPitch[first.pieceVoice[p]] = first.twoByPitch[p];
        for (auto a = most.begin(); a != most.end(); ++a)
            for (auto b = std::next(a); b != most.end(); ++b)
                if ((a->second == b->second) != (byPitch[a->first] == byPitch[b->first])) return false;
        return true;
    };
    const bool twoByPitch = reading.voices() > 2 && !reading.twoByPitch.empty();
    // Heard again as two voices, one of them may be two whose stretches mostly hold both: the long call's parts
    // are blends of the two, and their groups, chained, one voice (a three-voice call had ended with two
    // speakers, 38 % misnamed, two thirds of its parts blends, its two voices' parting refused by pitch at
    // 0.71 of the spread). Cut where the stretches pause, the parts are the turns, and the evidence keeps
    // three groups apart. They stand where the third parts one of the first reading's voices in two, each
    // two of them handing over as two as a parting by pitch asks (as the turns' reading above): one voice's
    // sentences told apart do not. Two voices answering each other inside the stretches may hand over more
    // often than a parting's parts do (another such call's two, 3.2 changes a shared stretch: it had ended with
    // two speakers, 26 % misnamed); they stand as two that rarely share a stretch do, voices the rules keep a
    // semitone apart in pitch, which one voice's sentences told apart are not.
    if (reading.stretches.heardAgain && reading.voices() == 2 && !embedder) {
        const auto cutGrouping = group(*this, segments, samples, sampleRate, timeOffset, true, false, false, true);
        const bool three = cutGrouping.groups() == 3 && cutGrouping.fewTurns.empty() && !cutGrouping.relinked &&
                           !cutGrouping.relinkedKept && !cutGrouping.keptTwo && !cutGrouping.pooledAsCut &&
                           !cutGrouping.oneGroup && !cutGrouping.relinkedPooled;
        if (three) {
            PiecesRead pausesPieces;
            auto cut = readVoices(cutGrouping, pausesPieces);
            const auto stands = [&](const std::vector<int>& pieceVoice) {
                if (groupCount(pieceVoice) != 3 || pieceVoice.size() != reading.pieceVoice.size()) return false;
                // Each voice of the cut's reading within the voice of the first reading holding most of its pieces.
                const auto within = voiceHoldingMost(pieceVoice, reading.pieceVoice);
                std::set<int> first;
                for (const auto& [voice, of] : within) first.insert(of);
                if (first.size() != 2) return false;
                for (auto a = within.begin(); a != within.end(); ++a)
                    for (auto b = std::next(a); b != within.end(); ++b)
                        if (a->second == b->second &&
                            !handOverAsTwo(cut.stretches, pieceVoice, std::size_t(a->first), std::size_t(b->first),
                                           voiceRules, true) &&
                            !keptApartInPitch(cut.stretches, pieceVoice, std::size_t(a->first),
                                              std::size_t(b->first), voiceRules))
                            return false;
                return true;
            };
            if (standsAsRead(cut, stands)) reading = std::move(cut);
        }
    }
    if (reading.stretches.heardAgain && (reading.voices() < 2 || twoByPitch) && !embedder) {
        const auto cutGrouping = group(*this, segments, samples, sampleRate, timeOffset, true, false, false, true);
        const bool fewBeside =
            cutGrouping.groups() > 2 && cutGrouping.groups() == cutGrouping.fewTurns.size() + 2;
        const bool apart = (cutGrouping.groups() == 2 || fewBeside) && !cutGrouping.relinkedKept &&
                           !cutGrouping.keptTwo && !cutGrouping.pooledAsCut && !cutGrouping.oneGroup &&
                           !cutGrouping.relinkedPooled;
        if (apart) {
            PiecesRead pausesPieces;
            auto cut = readVoices(cutGrouping, pausesPieces);
            if (fewBeside) cut.relinked = true;
            relinkedHandOver(cut);
            if (cut.voices() == 2 && (!cut.relinked || cut.apartInPitch) && (!twoByPitch || poolsAsPitch(reading, cut)))
                reading = std::move(cut);
        }
    }
    const auto& keyed = reading.byOwnPieces ? reading.byOwnPieces->keyed : reading.keyed;
    KeyNumbers number(labelPrefix);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        double start = segments[i].start;
        for (const auto& [key, end] : keyed[i]) {
            runs[i].push_back({number(key), start, end});
            start = end;
        }
    }
    return runs;
}

std::size_t SpeakerDiarizer::speakerCount(const std::vector<std::string>& labels) {
    return std::set<std::string>(labels.begin(), labels.end()).size();
}

}  // namespace LorvanAudio
