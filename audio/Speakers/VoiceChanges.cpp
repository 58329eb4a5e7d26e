#include "audio/Speakers/VoiceChanges.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace LorvanAudio {

namespace {

// What Moments::logDeterminant() adds to every variance.
constexpr double momentsVarianceFloor = 0.05;

}  // namespace

VoiceModel::VoiceModel(const VoiceFeatures::Moments& voice) {
    const std::size_t c = voice.sum.size();
    mean_.assign(c, 0);
    inverse_.assign(c * c, 0);
    if (!(voice.frames > 0) || c == 0) return;
    for (std::size_t i = 0; i < c; ++i) mean_[i] = voice.sum[i] / voice.frames;
    std::vector<double> a(c * c);
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < c; ++j)
            a[i * c + j] = voice.products[i * c + j] / voice.frames - mean_[i] * mean_[j] + (i == j ? momentsVarianceFloor : 0);
    // Cholesky, then the inverse from the triangular factor's: inverse = L^-T L^-1.
    std::vector<double> l(c * c, 0);
    for (std::size_t j = 0; j < c; ++j) {
        double d = a[j * c + j];
        for (std::size_t k = 0; k < j; ++k) d -= l[j * c + k] * l[j * c + k];
        if (!(d > 1e-12)) d = 1e-12;
        l[j * c + j] = std::sqrt(d);
        logDeterminant_ += std::log(d);
        for (std::size_t i = j + 1; i < c; ++i) {
            double v = a[i * c + j];
            for (std::size_t k = 0; k < j; ++k) v -= l[i * c + k] * l[j * c + k];
            l[i * c + j] = v / l[j * c + j];
        }
    }
    std::vector<double> li(c * c, 0);  // L^-1, lower triangular
    for (std::size_t j = 0; j < c; ++j) {
        li[j * c + j] = 1 / l[j * c + j];
        for (std::size_t i = j + 1; i < c; ++i) {
            double v = 0;
            for (std::size_t k = j; k < i; ++k) v -= l[i * c + k] * li[k * c + j];
            li[i * c + j] = v / l[i * c + i];
        }
    }
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < c; ++j) {
            double v = 0;
            for (std::size_t k = std::max(i, j); k < c; ++k) v += li[k * c + i] * li[k * c + j];
            inverse_[i * c + j] = v;
        }
}

double VoiceModel::logLikelihood(const VoiceFeatures::Moments& piece) const {
    const std::size_t c = mean_.size();
    if (!(piece.frames > 0) || piece.sum.size() != c) return 0;
    // The sum over the frames of (x - mean)' inverse (x - mean), from the piece's moments alone.
    double spread = 0;
    for (std::size_t i = 0; i < c; ++i)
        for (std::size_t j = 0; j < c; ++j) {
            const double scatter = piece.products[i * c + j] - piece.sum[i] * mean_[j] - mean_[i] * piece.sum[j] +
                                   piece.frames * mean_[i] * mean_[j];
            spread += inverse_[i * c + j] * scatter;
        }
    return -0.5 * (piece.frames * logDeterminant_ + spread);
}

double divergence(const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b, double logDetA, double logDetB) {
    const double smaller = std::min(a.frames, b.frames);
    if (!(smaller > 0)) return std::numeric_limits<double>::max();
    VoiceFeatures::Moments both = a;
    both += b;
    const double d = double(a.sum.size());
    const double chance = 0.5 * (d + d * (d + 1) / 2);
    const double gain = 0.5 * (both.frames * both.logDeterminant() - a.frames * logDetA - b.frames * logDetB);
    return (gain - chance) / smaller;
}

namespace {

// copiesOf()'s test of two sets of frames.
bool sameSound(const VoiceFeatures::Moments& a, const VoiceFeatures::Moments& b, double copyDistance) {
    if (!(a.frames > 0) || !(b.frames > 0) || a.sum.size() != b.sum.size() || a.sum.empty()) return false;
    if (std::max(a.frames, b.frames) > std::min(a.frames, b.frames) * (1 + 1.0 / 30)) return false;
    const double limit = copyDistance * copyDistance;
    double apart = 0;
    for (std::size_t k = 0; k < a.sum.size() && apart < limit; ++k) {
        const double d = a.sum[k] / a.frames - b.sum[k] / b.frames;
        apart += d * d;
    }
    return apart < limit;
}

}  // namespace

std::vector<std::size_t> copiesOf(const std::vector<const VoiceFeatures::Moments*>& sets, double copyDistance) {
    const std::size_t n = sets.size();
    std::vector<std::size_t> first(n);
    for (std::size_t i = 0; i < n; ++i) first[i] = i;
    auto root = [&first](std::size_t i) {
        while (first[i] != i) i = first[i] = first[first[i]];
        return i;
    };
    // In order of their frames, each set compared with those of as many frames, give or take a thirtieth.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < n; ++i)
        if (sets[i]->frames > 0 && !sets[i]->sum.empty()) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&sets](std::size_t a, std::size_t b) { return sets[a]->frames < sets[b]->frames; });
    for (std::size_t x = 0; x < order.size(); ++x) {
        const auto& a = *sets[order[x]];
        for (std::size_t y = x + 1; y < order.size() && sets[order[y]]->frames <= a.frames * (1 + 1.0 / 30); ++y) {
            if (!sameSound(a, *sets[order[y]], copyDistance)) continue;
            const auto ra = root(order[x]), rb = root(order[y]);
            if (ra != rb) first[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    for (std::size_t i = 0; i < n; ++i) first[i] = root(i);
    return first;
}

std::vector<std::size_t> copiesAcrossCuttings(
    const std::vector<const VoiceFeatures::Moments*>& sets, const std::vector<std::pair<double, double>>& spans,
    const std::function<std::optional<VoiceFeatures::Moments>(double from, double to)>& read, double copyDistance,
    double coveredShare) {
    auto first = copiesOf(sets, copyDistance);
    const std::size_t n = sets.size();
    if (spans.size() != n) return first;
    // How far apart in time each set's copies lie, one copy from the next.
    std::vector<double> apart;
    {
        std::vector<std::size_t> last(n, n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t r = first[i];
            if (last[r] < n) apart.push_back(spans[i].first - spans[last[r]].first);
            last[r] = i;
        }
    }
    std::sort(apart.begin(), apart.end());
    // The periods: shifts that recur (three times at least; the detector cuts a copy a frame or two apart,
    // so each within a thousandth of the one before), each the mean of its copies', the three that recur
    // most. A call cut one way in every other playing (or every third) recurs at twice its period (or
    // thrice).
    std::vector<std::pair<std::size_t, double>> recurring;  // (how often, mean shift)
    for (std::size_t x = 0; x < apart.size();) {
        std::size_t y = x + 1;
        double sum = apart[x];
        while (y < apart.size() && apart[y] - apart[y - 1] <= 0.001 * apart[y - 1]) sum += apart[y++];
        if (y - x >= 3 && apart[x] > 0) recurring.push_back({y - x, sum / double(y - x)});
        x = y;
    }
    std::stable_sort(recurring.begin(), recurring.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (recurring.size() > 3) recurring.resize(3);
    std::vector<double> periods;
    for (const auto& entry : recurring)
        for (int part = 1; part <= 3; ++part) {
            const double period = entry.second / part;
            if (std::none_of(periods.begin(), periods.end(),
                             [period](double p) { return std::abs(p - period) <= 0.001 * p; }))
                periods.push_back(period);
        }
    std::sort(periods.begin(), periods.end());
    if (periods.empty()) return first;
    for (std::size_t i = 0; i < n; ++i) {
        if (first[i] != i || !(sets[i]->frames > 0)) continue;
        for (double period : periods) {
            const double from = spans[i].first - period, to = spans[i].second - period;
            if (!(to > from)) continue;
            // The earlier sets' spans within [from, to), pooled where they overlap, and the set that holds most.
            double covered = 0, reached = from, most = 0;
            std::size_t holder = n;
            for (std::size_t j = 0; j < i && spans[j].first < to; ++j) {
                const double lo = std::max(spans[j].first, from), hi = std::min(spans[j].second, to);
                if (!(hi > lo)) continue;
                if (hi - lo > most) {
                    most = hi - lo;
                    holder = j;
                }
                covered += std::max(0.0, hi - std::max(lo, reached));
                reached = std::max(reached, hi);
            }
            if (holder == n || covered < coveredShare * (to - from)) continue;
            const auto heard = read(from, to);
            if (!heard || !sameSound(*sets[i], *heard, copyDistance)) continue;
            std::size_t of = holder;
            while (first[of] != of) of = first[of];
            first[i] = of;
            break;
        }
    }
    // A set's copies follow it to what it was found a copy of (each first copy comes before them).
    for (std::size_t i = 0; i < n; ++i) first[i] = first[first[i]];
    return first;
}

std::vector<int> followVoices(const std::vector<std::vector<double>>& fit, double changeCost) {
    if (fit.empty()) return {};
    const std::size_t voices = fit.front().size();
    std::vector<int> path(fit.size(), 0);
    if (voices < 2) return path;
    // Best score of a path ending in each voice, and where each came from.
    std::vector<double> score(fit.front());
    std::vector<std::vector<int>> from(fit.size(), std::vector<int>(voices, 0));
    for (std::size_t p = 1; p < fit.size(); ++p) {
        std::size_t best = 0;
        for (std::size_t v = 1; v < voices; ++v)
            if (score[v] > score[best]) best = v;
        std::vector<double> next(voices);
        for (std::size_t v = 0; v < voices; ++v) {
            const double stay = score[v], change = score[best] - changeCost;
            from[p][v] = stay >= change ? int(v) : int(best);
            next[v] = std::max(stay, change) + fit[p][v];
        }
        score = std::move(next);
    }
    std::size_t last = 0;
    for (std::size_t v = 1; v < voices; ++v)
        if (score[v] > score[last]) last = v;
    path.back() = int(last);
    for (std::size_t p = fit.size() - 1; p > 0; --p) path[p - 1] = from[p][std::size_t(path[p])];
    return path;
}

namespace {

// A run's pitch: the median of its pieces' pitches, when it has `fewestPitched` of them or more.
std::optional<double> runPitch(std::vector<float>& of, double fewestPitched) {
    if (of.empty() || double(of.size()) < fewestPitched) return std::nullopt;
    std::nth_element(of.begin(), of.begin() + std::ptrdiff_t(of.size() / 2), of.end());
    return of[of.size() / 2];
}

// Every run of `path` with `fewestPitched` pieces of a pitch or more: its voice, its median pitch and its
// weight (those pieces, each stretch weighed by its copies). Pieces without moments have no pitch; a reading's
// stretches kept without their pieces' moments (`moments` empty) have a pitch wherever one was read.
void forEachRunPitch(const VoicePieces& pieces, const std::vector<int>& path, double fewestPitched,
                     const std::function<void(std::size_t, double, double)>& run) {
    for (std::size_t s = 0; s + 1 < pieces.stretchStart.size(); ++s) {
        std::vector<float> of;
        for (std::size_t p = pieces.stretchStart[s]; p < pieces.stretchStart[s + 1]; ++p) {
            if (p < pieces.pitch.size() && (pieces.moments.empty() || pieces.moments[p]) &&
                !std::isnan(pieces.pitch[p]))
                of.push_back(pieces.pitch[p]);
            const bool ends = p + 1 == pieces.stretchStart[s + 1] || path[p + 1] != path[p];
            if (!ends) continue;
            if (const auto median = runPitch(of, fewestPitched))
                run(std::size_t(path[p]), *median, double(of.size()) * pieces.weight(s));
            of.clear();
        }
    }
}

// Each of the `v` voices of `path`: its runs' pitch (as pitchShare() weighs them), none for a voice without a
// run of a pitch.
std::vector<std::optional<double>> runPitches(const VoicePieces& pieces, const std::vector<int>& path, std::size_t v,
                                              double fewestPitched) {
    std::vector<double> weight(v, 0), sum(v, 0);
    forEachRunPitch(pieces, path, fewestPitched, [&](std::size_t k, double pitch, double w) {
        weight[k] += w;
        sum[k] += w * pitch;
    });
    std::vector<std::optional<double>> out(v);
    for (std::size_t k = 0; k < v; ++k)
        if (weight[k] > 0) out[k] = sum[k] / weight[k];
    return out;
}

struct Followed {
    std::vector<int> path;  // per piece
    std::vector<std::vector<double>> changes, together;
    std::vector<double> held, runs;  // pieces held, runs, per voice
    double rate(std::size_t a, std::size_t b) const {
        return together[a][b] >= 3 ? changes[a][b] / together[a][b] : 0;
    }
    double meanRun(std::size_t k) const { return runs[k] > 0 ? held[k] / runs[k] : 0; }
};

// How the voices of a path (a voice per piece, `v` of them) hold the floor and hand over, stretch by stretch.
Followed tally(const VoicePieces& pieces, std::vector<int> path, std::size_t v) {
    Followed out;
    out.path = std::move(path);
    // Counted in whole copies, apart by how many copies a stretch has, each count divided by them once:
    // forty fortieths added one by one fall a hair short of one, and three stretches so heard had
    // summed to 2.9999999999999933, under the three the pitch rule asks.
    struct Tally {
        std::vector<std::vector<std::size_t>> changes, together;
        std::vector<std::size_t> held, runs;
    };
    std::map<std::size_t, Tally> byCopies;
    for (std::size_t s = 0; s + 1 < pieces.stretchStart.size(); ++s) {
        const std::size_t from = pieces.stretchStart[s], to = pieces.stretchStart[s + 1];
        if (to <= from) continue;
        auto [at, fresh] = byCopies.try_emplace(pieces.copies(s));
        auto& tally = at->second;
        if (fresh) {
            tally.changes.assign(v, std::vector<std::size_t>(v, 0));
            tally.together = tally.changes;
            tally.held.assign(v, 0);
            tally.runs.assign(v, 0);
        }
        std::vector<bool> present(v, false);
        for (std::size_t p = from; p < to; ++p) {
            const auto k = std::size_t(out.path[p]);
            present[k] = true;
            ++tally.held[k];
            if (p == from || out.path[p - 1] != out.path[p]) ++tally.runs[k];
            if (p > from && out.path[p - 1] != out.path[p]) {
                ++tally.changes[k][std::size_t(out.path[p - 1])];
                ++tally.changes[std::size_t(out.path[p - 1])][k];
            }
        }
        for (std::size_t a = 0; a < v; ++a)
            for (std::size_t b = 0; b < v; ++b)
                if (a != b && present[a] && present[b]) ++tally.together[a][b];
    }
    out.changes.assign(v, std::vector<double>(v, 0));
    out.together = out.changes;
    out.held.assign(v, 0);
    out.runs.assign(v, 0);
    for (const auto& [copies, tally] : byCopies) {
        const auto n = double(copies);
        for (std::size_t a = 0; a < v; ++a) {
            out.held[a] += double(tally.held[a]) / n;
            out.runs[a] += double(tally.runs[a]) / n;
            for (std::size_t b = 0; b < v; ++b) {
                out.changes[a][b] += double(tally.changes[a][b]) / n;
                out.together[a][b] += double(tally.together[a][b]) / n;
            }
        }
    }
    return out;
}

// Whether voice `k` of a tally holds runs the rules keep: longer than `shortestRun` on average (counts weighed by
// 1 / copies, so a run of exactly `shortestRun` may sum a hair above it).
bool keptByTheRules(const Followed& t, std::size_t k, const VoiceRules& rules) {
    return t.meanRun(k) > rules.shortestRun / rules.pieceSeconds * (1 + 1e-9);
}

// Whether voices `a` and `b` of a reading have runs whose pitches lie `fewestPitchApartHeardAgain` apart or more.
bool runsApartInPitch(const VoicePieces& pieces, const std::vector<int>& pieceVoice, std::size_t v, std::size_t a,
                      std::size_t b, const VoiceRules& rules) {
    const auto pitch = runPitches(pieces, pieceVoice, v, rules.shortestRun / rules.pieceSeconds);
    return pitch[a] && pitch[b] && std::abs(*pitch[a] - *pitch[b]) >= rules.fewestPitchApartHeardAgain;
}

// The parting's test (VoiceRules): two voices hand over where they share a stretch, and each holds the floor.
// `byPitch`: a parting by pitch, whose parts in a call heard again need only be voices the rules keep.
bool handOverAsTwo(const Followed& followed, std::size_t a, std::size_t b, bool heardAgain, const VoiceRules& rules,
                   bool byPitch = false) {
    const double rate = followed.rate(a, b);
    auto holds = [&](std::size_t k) {
        if (heardAgain && byPitch) return keptByTheRules(followed, k, rules);
        return followed.meanRun(k) >= rules.floorRun / rules.pieceSeconds;
    };
    return followed.together[a][b] >= (heardAgain ? rules.fewestSharedHeardAgain : 3) &&
           rate >= rules.fewestSplitChanges && rate <= rules.splitChanges && holds(a) && holds(b);
}

class Voices {
public:
    explicit Voices(const VoicePieces& pieces) : Voices(pieces, pieces.groups) {}
    Voices(const VoicePieces& pieces, const std::vector<VoiceFeatures::Moments>& models) : pieces_(pieces) {
        for (const auto& m : models) voices.push_back({add(m)});
    }

    // A model's log-likelihood of every piece (0 where a piece cannot be judged).
    int add(const VoiceFeatures::Moments& moments) {
        const VoiceModel model(moments);
        auto& column = fit_.emplace_back(pieces_.moments.size(), 0.0);
        for (std::size_t p = 0; p < column.size(); ++p)
            if (pieces_.moments[p]) column[p] = model.logLikelihood(*pieces_.moments[p]);
        return int(fit_.size()) - 1;
    }

    Followed follow(const std::vector<std::vector<int>>& of, double changeCost) const {
        const std::size_t v = of.size();
        std::vector<int> path(pieces_.moments.size(), 0);
        for (std::size_t s = 0; s + 1 < pieces_.stretchStart.size(); ++s) {
            const std::size_t from = pieces_.stretchStart[s], to = pieces_.stretchStart[s + 1];
            if (to <= from) continue;
            std::vector<std::vector<double>> fit(to - from, std::vector<double>(v, 0));
            for (std::size_t p = from; p < to; ++p) {
                if (!pieces_.moments[p]) continue;
                for (std::size_t k = 0; k < v; ++k) {
                    double best = -std::numeric_limits<double>::infinity();
                    for (int m : of[k]) best = std::max(best, fit_[std::size_t(m)][p]);
                    fit[p - from][k] = best;
                }
            }
            const auto stretch = followVoices(fit, changeCost);
            std::copy(stretch.begin(), stretch.end(), path.begin() + std::ptrdiff_t(from));
        }
        return tally(pieces_, std::move(path), v);
    }

    // The pieces of voice `k` on `path` parted in two by their pitch, a model added for each part. Parted
    // are its runs (consecutive pieces of it within a stretch: a run is one voice more often than a piece
    // is), those with `fewestPitched` pieces of a pitch or more each at the median of theirs, where that
    // explains most of their spread (weighed by their pieces); then every run goes to the part whose
    // Gaussian explains it better, until none moves. Nothing when the parting explains less than
    // `twoPitches` of the spread, a part is left empty, or the parts' pitches (their runs', weighed) lie
    // less than `fewestApart` apart. Given a `changeCost`, runs a parting explains too little of are cut
    // where its two parts' Gaussians change along them (a run of two voices handing over), and parted anew.
    std::optional<std::pair<int, int>> halves(const std::vector<int>& path, std::size_t k, double twoPitches,
                                              double fewestPitched, double fewestApart = 0, double changeCost = 0) {
        std::vector<std::vector<std::size_t>> units;
        std::vector<double> unitWeight;  // its stretch's
        for (std::size_t s = 0; s + 1 < pieces_.stretchStart.size(); ++s) {
            bool open = false;
            for (std::size_t p = pieces_.stretchStart[s]; p < pieces_.stretchStart[s + 1]; ++p) {
                const bool mine = std::size_t(path[p]) == k && pieces_.moments[p];
                if (mine && !open) {
                    units.emplace_back();
                    unitWeight.push_back(pieces_.weight(s));
                }
                if (mine) units.back().push_back(p);
                open = mine || (open && !pieces_.moments[p]);
            }
        }
        // Each run's pitch and weight (its pieces of a pitch; 0 for too few), in order of pitch; how much of
        // their spread the best parting by pitch explains, and where it cuts them.
        struct Pitched {
            double pitch = 0, weight = 0;
            std::size_t unit = 0;
        };
        std::vector<Pitched> pitched;
        double runs = 0, spread = 0, explained = -1;
        std::size_t cut = 0;
        auto partByPitch = [&] {
            pitched.clear();
            for (std::size_t u = 0; u < units.size(); ++u) {
                std::vector<float> of;
                for (std::size_t p : units[u])
                    if (p < pieces_.pitch.size() && !std::isnan(pieces_.pitch[p])) of.push_back(pieces_.pitch[p]);
                if (const auto pitch = runPitch(of, fewestPitched))
                    pitched.push_back({*pitch, double(of.size()) * unitWeight[u], u});
            }
            runs = 0;
            for (const auto& r : pitched) runs += unitWeight[r.unit];
            std::sort(pitched.begin(), pitched.end(),
                      [](const Pitched& a, const Pitched& b) { return a.pitch < b.pitch; });
            double weight = 0, sum = 0, squares = 0;
            for (const auto& r : pitched) {
                weight += r.weight;
                sum += r.weight * r.pitch;
                squares += r.weight * r.pitch * r.pitch;
            }
            spread = weight > 0 ? squares - sum * sum / weight : 0;
            double below = 0, belowSum = 0;
            explained = -1;
            cut = 0;
            for (std::size_t i = 0; i + 1 < pitched.size(); ++i) {
                below += pitched[i].weight;
                belowSum += pitched[i].weight * pitched[i].pitch;
                const double above = weight - below, aboveSum = sum - belowSum;
                const double between = belowSum * belowSum / below + aboveSum * aboveSum / above - sum * sum / weight;
                if (between > explained) {
                    explained = between;
                    cut = i;
                }
            }
        };
        partByPitch();
        // Runs played again are the same runs: a parting of a few pitches explains more of their spread by chance.
        if (runs < 4 * (1 - 1e-9)) return std::nullopt;
        if (!(spread > 0)) return std::nullopt;
        // A run may hold two voices, one answering the other without a pause the detector hears, and its
        // pitch then lies between theirs. Short of the share, each run is followed through by the parting's
        // two Gaussians (`changeCost` a change, as the voices are), cut where they change, and parted again.
        if (changeCost > 0 && explained < twoPitches * spread) {
            std::vector<bool> up(units.size(), false);
            for (std::size_t i = cut + 1; i < pitched.size(); ++i) up[pitched[i].unit] = true;
            VoiceFeatures::Moments a, b;
            for (std::size_t u = 0; u < units.size(); ++u)
                for (std::size_t p : units[u]) (up[u] ? b : a) += *pieces_.moments[p];
            if (a.frames > 0 && b.frames > 0) {
                const VoiceModel lower(a), higher(b);
                std::vector<std::vector<std::size_t>> cutUnits;
                std::vector<double> cutWeight;
                for (std::size_t u = 0; u < units.size(); ++u) {
                    std::vector<std::vector<double>> fit;
                    for (std::size_t p : units[u])
                        fit.push_back({lower.logLikelihood(*pieces_.moments[p]), higher.logLikelihood(*pieces_.moments[p])});
                    const auto side = followVoices(fit, changeCost);
                    for (std::size_t i = 0; i < side.size(); ++i) {
                        if (i == 0 || side[i] != side[i - 1]) {
                            cutUnits.emplace_back();
                            cutWeight.push_back(unitWeight[u]);
                        }
                        cutUnits.back().push_back(units[u][i]);
                    }
                }
                std::swap(units, cutUnits);
                std::swap(unitWeight, cutWeight);
                partByPitch();
                if (runs < 4 * (1 - 1e-9) || !(spread > 0)) return std::nullopt;
            }
        }
        if (explained < twoPitches * spread) return std::nullopt;
        std::vector<VoiceFeatures::Moments> pooled(units.size());
        for (std::size_t u = 0; u < units.size(); ++u)
            for (std::size_t p : units[u]) pooled[u] += *pieces_.moments[p];
        // The runs without a pitch of their own start on the lower side; the Gaussians place them.
        std::vector<bool> upper(units.size(), false);
        for (std::size_t i = cut + 1; i < pitched.size(); ++i) upper[pitched[i].unit] = true;
        for (int round = 0; round < 8; ++round) {
            VoiceFeatures::Moments a, b;
            for (std::size_t u = 0; u < units.size(); ++u) (upper[u] ? b : a) += pooled[u];
            if (!(a.frames > 0) || !(b.frames > 0)) return std::nullopt;
            const VoiceModel lower(a), higher(b);
            bool moved = false;
            for (std::size_t u = 0; u < units.size(); ++u) {
                const bool toUpper = higher.logLikelihood(pooled[u]) > lower.logLikelihood(pooled[u]);
                moved = moved || toUpper != upper[u];
                upper[u] = toUpper;
            }
            if (!moved) break;
        }
        VoiceFeatures::Moments a, b;
        for (std::size_t u = 0; u < units.size(); ++u) (upper[u] ? b : a) += pooled[u];
        if (!(a.frames > 0) || !(b.frames > 0)) return std::nullopt;
        if (fewestApart > 0) {
            double weighed[2] = {0, 0}, pitch[2] = {0, 0};
            for (const auto& r : pitched) {
                weighed[upper[r.unit]] += r.weight;
                pitch[upper[r.unit]] += r.weight * r.pitch;
            }
            if (!(weighed[0] > 0) || !(weighed[1] > 0) ||
                !(std::abs(pitch[1] / weighed[1] - pitch[0] / weighed[0]) >= fewestApart))
                return std::nullopt;
        }
        return std::pair(add(a), add(b));
    }

    // How much of the spread of the runs' pitches (each run's median, weighed by its pieces of a pitch,
    // `fewestPitched` or more) the voices of `path` explain; of the runs of two of them, where given.
    double pitchShare(const std::vector<int>& path, double fewestPitched,
                      std::optional<std::pair<std::size_t, std::size_t>> only = std::nullopt) const {
        std::vector<double> weight(voices.size(), 0), sum(voices.size(), 0);
        double all = 0, total = 0, squares = 0;
        forEachRunPitch(pieces_, path, fewestPitched, [&](std::size_t k, double pitch, double w) {
            if (only && k != only->first && k != only->second) return;
            weight[k] += w;
            sum[k] += w * pitch;
            all += w;
            total += w * pitch;
            squares += w * pitch * pitch;
        });
        if (!(all > 0)) return 0;
        const double spread = squares - total * total / all;
        if (!(spread > 0)) return 0;
        double between = -total * total / all;
        for (std::size_t k = 0; k < voices.size(); ++k)
            if (weight[k] > 0) between += sum[k] * sum[k] / weight[k];
        return between / spread;
    }

    std::vector<std::vector<int>> voices;  // the models of each voice

private:
    const VoicePieces& pieces_;
    std::vector<std::vector<double>> fit_;  // per model, per piece
};

// Steps of a following that reads its voices anew, in case two readings take turns.
constexpr int mostFollowSteps = 64;

}  // namespace

void followByOwnPieces(const VoicePieces& pieces, std::vector<int>& pieceVoice, double changeCost) {
    if (pieces.stretchStart.size() < 2) return;
    for (int step = 0; step < mostFollowSteps; ++step) {
        std::map<int, VoiceFeatures::Moments> of;
        for (std::size_t p = 0; p < pieceVoice.size(); ++p)
            if (pieces.moments[p]) of[pieceVoice[p]] += *pieces.moments[p];
        std::vector<int> voice;
        std::vector<VoiceFeatures::Moments> models;
        for (const auto& [v, moments] : of) {
            voice.push_back(v);
            models.push_back(moments);
        }
        const Voices voices(pieces, models);
        const auto path = voices.follow(voices.voices, changeCost).path;
        bool moved = false;
        for (std::size_t p = 0; p < pieceVoice.size() && p < path.size(); ++p) {
            if (p < pieces.stretchStart.front() || p >= pieces.stretchStart.back()) continue;
            const int v = voice[std::size_t(path[p])];
            moved = moved || pieceVoice[p] != v;
            pieceVoice[p] = v;
        }
        if (!moved) break;
    }
}

void poolSentencesOfOneVoice(
    const VoicePieces& pieces, std::vector<int>& pieceVoice, const VoiceRules& rules,
    const std::function<double(const VoiceFeatures::Moments&, const VoiceFeatures::Moments&)>& cost) {
    if (pieces.stretchStart.empty() || pieceVoice.size() != pieces.stretchStart.back()) return;
    for (int step = 0; step < mostFollowSteps; ++step) {
        std::map<int, VoiceFeatures::Moments> of;
        for (std::size_t s = 0; s + 1 < pieces.stretchStart.size(); ++s)
            for (std::size_t p = pieces.stretchStart[s]; p < pieces.stretchStart[s + 1]; ++p)
                if (pieces.moments[p]) {
                    auto piece = *pieces.moments[p];
                    of[pieceVoice[p]] += piece.scale(pieces.weight(s));
                }
        if (of.size() < 3) return;
        std::size_t v = 0;
        for (int k : pieceVoice) v = std::max(v, std::size_t(k) + 1);
        const auto pitch = runPitches(pieces, pieceVoice, v, rules.shortestRun / rules.pieceSeconds);
        std::optional<std::pair<double, std::pair<int, int>>> cheapest;
        for (auto a = of.begin(); a != of.end(); ++a)
            for (auto b = std::next(a); b != of.end(); ++b) {
                const auto& pa = pitch[std::size_t(a->first)];
                const auto& pb = pitch[std::size_t(b->first)];
                if (!pa || !pb || std::abs(*pa - *pb) >= rules.fewestPitchApartHeardAgain) continue;
                const double c = cost(a->second, b->second);
                if (c < 0 && (!cheapest || c < cheapest->first)) cheapest = std::pair{c, std::pair{a->first, b->first}};
            }
        if (!cheapest) return;
        const auto [into, from] = cheapest->second;
        std::replace(pieceVoice.begin(), pieceVoice.end(), from, into);
        followByOwnPieces(pieces, pieceVoice, rules.changeCost);
    }
}

std::size_t VoicePieces::copies(std::size_t stretch) const {
    if (stretch >= stretchCopies.size()) return 1;
    if (stretchCopies[stretch] > 1 || !heardAgain) return std::max<std::size_t>(1, stretchCopies[stretch]);
    // A stretch of a call heard again with no copy is still one playing of its audio, cut otherwise: the
    // first turn heard from where the call's stream began, the last cut by the stop. Heard once, it counted
    // as much as all the playings of its turn together: festival's two-hour call 46, heard two seconds late,
    // had its first turn's runs lift a pitch part of one voice to 8.3 pieces a run, over the floor of 8 that
    // would have refused it (7.9 weighed as a playing), and ended with three speakers, 9.9 % of its speech
    // misnamed. Such stretches are few, so the median is found only for them. One amid the playings is speech
    // heard once, not a playing cut short, and counts once.
    const auto copied = [this](std::size_t s) { return stretchCopies[s] > 1; };
    bool before = false, after = false;
    for (std::size_t s = 0; s < stretch && !before; ++s) before = copied(s);
    for (std::size_t s = stretch + 1; s < stretchCopies.size() && !after; ++s) after = copied(s);
    if (before && after) return 1;
    auto sorted = stretchCopies;
    const auto middle = sorted.begin() + std::ptrdiff_t(sorted.size() / 2);
    std::nth_element(sorted.begin(), middle, sorted.end());
    return std::max<std::size_t>(1, *middle);
}

FollowedVoices followVoices(const VoicePieces& pieces, const VoiceRules& rules) {
    Voices voices(pieces);
    // The speech the rules judge: each stretch once, however often the recording plays it.
    double distinct = 0;
    for (std::size_t s = 0; s + 1 < pieces.stretchStart.size(); ++s)
        distinct += double(pieces.stretchStart[s + 1] - pieces.stretchStart[s]) * pieces.weight(s);
    const double shortest = rules.shortestRun / rules.pieceSeconds, floor = rules.floorRun / rules.pieceSeconds;
    const double recorded = pieces.recordedSeconds.value_or(double(pieces.moments.size()) * rules.pieceSeconds);
    std::vector<bool> triedSplit(voices.voices.size(), false);
    // Voice `from` of `models` pooled into `into`, which keeps its place (into < from).
    auto pool = [](std::vector<std::vector<int>>& models, std::size_t into, std::size_t from) {
        models[into].insert(models[into].end(), models[from].begin(), models[from].end());
        models.erase(models.begin() + std::ptrdiff_t(from));
    };
    auto join = [&](std::size_t into, std::size_t from) {
        pool(voices.voices, into, from);
        triedSplit.erase(triedSplit.begin() + std::ptrdiff_t(from));
    };
    auto drop = [&](std::size_t k) {
        voices.voices.erase(voices.voices.begin() + std::ptrdiff_t(k));
        triedSplit.erase(triedSplit.begin() + std::ptrdiff_t(k));
    };
    // Pairs of voices (by their models) a call heard again keeps apart though they hand over as one.
    std::set<std::pair<std::vector<int>, std::vector<int>>> keptApart;
    // Voice `k` of `models` (a voice's models each) parted by the pitches of its runs along `path`, where the
    // pitch rule parts it: the parts hand over as two voices do. The parts take its place and the last.
    // Given `regrouped`, a parting refused because one part is another voice's runs left among voice `k`'s
    // turns (it changes into that voice as one voice does, `mergeChanges` times a shared stretch, one of
    // them short of the floor, and their runs' pitches lie within the semitone a part must keep) leaves
    // there `models` with that part pooled into the voice it is and voice `k` the other part.
    using Models = std::vector<std::vector<int>>;
    auto partedByPitch = [&](const Models& models, const std::vector<int>& path, std::size_t k,
                             Models* regrouped) -> std::optional<Models> {
        const auto halves = voices.halves(path, k, pieces.heardAgain ? rules.twoPitchesHeardAgain : rules.twoPitches,
                                          shortest, pieces.heardAgain ? rules.fewestPitchApartHeardAgain : 0,
                                          pieces.heardAgain ? rules.changeCost : 0);
        if (!halves) return std::nullopt;
        auto trial = models;
        trial[k] = {halves->first};
        trial.push_back({halves->second});
        const auto split = voices.follow(trial, rules.changeCost);
        const std::size_t last = trial.size() - 1;
        // Of a call heard again: two voices whose runs' pitches lie within the semitone a part must keep.
        const auto pitch = pieces.heardAgain ? runPitches(pieces, split.path, trial.size(), shortest)
                                             : std::vector<std::optional<double>>{};
        auto nearInPitch = [&](std::size_t a, std::size_t b) {
            return pitch[a] && pitch[b] && std::abs(*pitch[a] - *pitch[b]) < rules.fewestPitchApartHeardAgain;
        };
        if (!handOverAsTwo(split, k, last, pieces.heardAgain, rules, true)) {
            if (!regrouped || !pieces.heardAgain) return std::nullopt;
            for (const std::size_t part : {k, last})
                for (std::size_t other = 0; other < last; ++other)
                    if (other != k && nearInPitch(part, other) && split.rate(part, other) >= rules.mergeChanges &&
                        std::min(split.meanRun(part), split.meanRun(other)) < floor) {
                        *regrouped = models;
                        (*regrouped)[k] = trial[part == k ? last : k];
                        (*regrouped)[other].insert((*regrouped)[other].end(), trial[part].begin(), trial[part].end());
                        return std::nullopt;
                    }
            return std::nullopt;
        }
        // A part of a call heard again that does not hold the floor, its pitch within a semitone of another
        // voice's, is that voice's runs left among the parted voice's turns, not a voice of short turns, where
        // its frames lie nearer that voice's than the other part's. A third voice of short turns sounds like
        // neither: flite's three-voice calls had ended with two speakers (16-29 % misnamed), such a part
        // 0.040-0.055 in ln pitch from a voice it lay 1.0-2.4 times as far from as from the other part. The runs
        // of espeak-ng's seed 922 so refused lie 0.69 from their voice, 4.4 from the other part.
        std::optional<std::vector<VoiceFeatures::Moments>> frames;  // each voice's along the split
        auto nearerThanTheOtherPart = [&](std::size_t part, std::size_t other) {
            if (!frames) {
                frames.emplace(trial.size());
                for (std::size_t p = 0; p < split.path.size(); ++p)
                    if (pieces.moments[p]) (*frames)[std::size_t(split.path[p])] += *pieces.moments[p];
            }
            const auto& of = *frames;
            const std::size_t sibling = part == k ? last : k;
            const double logDet = of[part].logDeterminant();
            return divergence(of[part], of[other], logDet, of[other].logDeterminant()) <
                   divergence(of[part], of[sibling], logDet, of[sibling].logDeterminant());
        };
        if (pieces.heardAgain)
            for (const std::size_t part : {k, last})
                if (split.meanRun(part) < floor)
                    for (std::size_t other = 0; other < trial.size(); ++other)
                        if (other != part && nearInPitch(part, other) && nearerThanTheOtherPart(part, other))
                            return std::nullopt;
        return trial;
    };
    Followed followed;
    bool parted = false;
    std::set<std::pair<int, int>> joined;  // of pieces.oneVoice
    for (int step = 0; step < mostFollowSteps; ++step) {
        auto& of = voices.voices;
        followed = voices.follow(of, rules.changeCost);
        const std::size_t v = of.size();
        // A group whose own slices each hold several voices (turns the detector heard as one) is a blend
        // of them: followed through, its pieces go mostly to the voices they are. Of three voices or
        // more, the one keeping least of its own is none, its pieces going to the others.
        if (v > 2 && !pieces.pieceGroup.empty() && recorded >= rules.fewestSeconds) {
            // Each group's voice: its model is the group's own (the halves of a split come after, and hold
            // no slices of their own).
            std::vector<int> voiceOfGroup(pieces.groups.size(), -1);
            for (std::size_t k = 0; k < v; ++k)
                for (int m : of[k])
                    if (std::size_t(m) < voiceOfGroup.size()) voiceOfGroup[std::size_t(m)] = int(k);
            std::vector<double> own(v, 0), kept(v, 0);
            // What each voice's groups gave each voice, in pieces and in frames, each stretch weighed.
            std::vector<std::vector<double>> gave(v, std::vector<double>(v, 0));
            std::vector<std::vector<VoiceFeatures::Moments>> took(v, std::vector<VoiceFeatures::Moments>(v));
            for (std::size_t s = 0; s + 1 < pieces.stretchStart.size(); ++s)
                for (std::size_t p = pieces.stretchStart[s]; p < pieces.stretchStart[s + 1]; ++p) {
                    const int g = pieces.pieceGroup[p];
                    if (g < 0 || !pieces.moments[p] || voiceOfGroup[std::size_t(g)] < 0) continue;
                    const auto k = std::size_t(voiceOfGroup[std::size_t(g)]);
                    const auto to = std::size_t(followed.path[p]);
                    own[k] += pieces.weight(s);
                    if (to == k) kept[k] += pieces.weight(s);
                    gave[k][to] += pieces.weight(s);
                    VoiceFeatures::Moments piece = *pieces.moments[p];
                    took[to][k] += piece.scale(pieces.weight(s));
                }
            // A blend gives its pieces to the voices it is made of, and what it keeps is as much them as
            // the rest of it. A group giving all it does not keep to one voice, which holds more pieces of
            // its own than it took, and keeping pieces that lie nearer its own Gaussian than what that
            // voice holds of the others, is a voice heard only in stretches beside another: what it keeps
            // is that voice. One giving more than the taker holds is the bulk of the taker's voice.
            auto keepsAVoice = [&](std::size_t k) {
                std::optional<std::size_t> taker;
                for (std::size_t j = 0; j < v; ++j) {
                    if (j == k || !(gave[k][j] > 0)) continue;
                    if (taker) return false;
                    taker = j;
                }
                const auto& mine = took[k][k];
                if (!taker || gave[k][*taker] > own[*taker] || !(mine.frames > 0)) return false;
                VoiceFeatures::Moments groups, others;
                for (std::size_t g = 0; g < pieces.groups.size(); ++g)
                    if (voiceOfGroup[g] == int(k) && pieces.groups[g].frames > 0) groups += pieces.groups[g];
                for (std::size_t i = 0; i < v; ++i)
                    if (i != k && took[*taker][i].frames > 0) others += took[*taker][i];
                const double logDet = mine.logDeterminant();
                return divergence(mine, others, logDet, others.logDeterminant()) >
                       divergence(mine, groups, logDet, groups.logDeterminant());
            };
            std::optional<std::size_t> blend;
            double least = rules.ownShare;
            for (std::size_t k = 0; k < v; ++k)
                if (own[k] > 0 && kept[k] < least * own[k] && !keepsAVoice(k)) {
                    least = kept[k] / own[k];
                    blend = k;
                }
            if (blend) {
                drop(*blend);
                continue;
            }
        }
        // How voices hand over says something only over many stretches: a minute of four voices has a
        // handful, in which two people may well trade turns twice without a pause.
        // A call that plays a few minutes again (heard long enough, too little of it once) is judged by its
        // pitches alone: each shared stretch counts once, and its few would merge or drop a voice by chance.
        const bool handOvers = distinct * rules.pieceSeconds >= rules.fewestSeconds;
        if (v == 0 || (!handOvers && recorded < rules.fewestSeconds)) break;
        // The voice of the shortest runs, and whether they last no longer than `shortest`: a noise, a click.
        auto weakest = [&]() -> std::optional<std::size_t> {
            std::size_t k = 0;
            for (std::size_t j = 1; j < v; ++j)
                if (followed.meanRun(j) < followed.meanRun(k)) k = j;
            // Counts weighed by 1 / copies: a run of exactly `shortest` may sum a hair above it.
            if (followed.meanRun(k) <= shortest * (1 + 1e-9)) return k;
            return std::nullopt;
        };
        // The last voice left is still parted by its pitch: the evidence may have made one group of voices
        // alike in their sounds, and the hand-overs then pooled a group of short runs into it.
        if (handOvers && v >= 2) {
            std::size_t ma = 0, mb = 0;
            double most = 0;
            for (std::size_t a = 0; a < v; ++a)
                for (std::size_t b = a + 1; b < v; ++b)
                    if (followed.rate(a, b) > most &&
                        std::min(followed.meanRun(a), followed.meanRun(b)) < floor && !keptApart.count({of[a], of[b]})) {
                        most = followed.rate(a, b);
                        ma = a;
                        mb = b;
                    }
            // A call heard again is judged by its pitches; its hand-overs count here only where its
            // stretches, cut otherwise from one playing to the next, summed to more speech than it holds.
            // Two voices they pool are then the pitch rule's to part anew, and the pooling stands only
            // where it does: else the two stay as the evidence kept them.
            if (most >= rules.mergeChanges && pieces.heardAgain) {
                auto pooled = of;
                pool(pooled, ma, mb);
                if (!partedByPitch(pooled, voices.follow(pooled, rules.changeCost).path, ma, nullptr)) {
                    keptApart.insert({of[ma], of[mb]});
                    continue;
                }
            }
            if (most >= rules.mergeChanges) {
                join(ma, mb);
                continue;
            }
            if (const auto k = weakest()) {
                drop(*k);
                continue;
            }
        }
        // A call heard again, its hand-overs not counted, keeps a voice of short turns, but not one whose runs
        // never last `shortest`: a turn or two of another voice heard forty times, the linkage's group of its
        // copies taking pieces of that voice around it (two hours of a festival call, a fourth speaker of
        // 1.5-s runs). Of two voices, the one left would be the call's only one, which the evidence had not said.
        // A voice holding a group of turns enough for a spread of its own is not that: the following may cut
        // its turns into short runs where a neighbour's Gaussian lies as near (espeak-ng's three-voice seed 946,
        // its slowest voice's group of 9 turns, runs of 1.6 s, had been dropped: two speakers, 27 % misnamed).
        const auto spreadOfItsOwn = [&](std::size_t k) {
            return std::any_of(of[k].begin(), of[k].end(), [&](int m) {
                return std::size_t(m) < pieces.ownSpread.size() && pieces.ownSpread[std::size_t(m)];
            });
        };
        if (!handOvers && pieces.heardAgain && v > 2)
            if (const auto k = weakest(); k && !spreadOfItsOwn(*k)) {
                drop(*k);
                continue;
            }
        // A turn alone and the voice the evidence, weighed as a cut's sides, pools it with are one voice unless
        // their runs part by pitch as two voices' do (VoicePieces::oneVoice). Asked once the blends and the
        // hand-overs have had their say, so the runs weighed are the voices those leave.
        if (recorded >= rules.fewestSeconds) {
            auto voiceOf = [&](int group) -> std::optional<std::size_t> {
                for (std::size_t k = 0; k < v; ++k)
                    if (std::find(of[k].begin(), of[k].end(), group) != of[k].end()) return k;
                return std::nullopt;
            };
            std::optional<std::pair<std::size_t, std::size_t>> one;
            for (const auto& pair : pieces.oneVoice) {
                if (joined.count(pair)) continue;
                const auto a = voiceOf(pair.first), b = voiceOf(pair.second);
                if (!a || !b || *a == *b) continue;
                joined.insert(pair);
                if (voices.pitchShare(followed.path, shortest, std::pair{*a, *b}) <
                    (pieces.heardAgain ? rules.twoPitchesHeardAgain : rules.twoPitches)) {
                    one = std::pair{std::min(*a, *b), std::max(*a, *b)};
                    break;
                }
            }
            if (one) {
                join(one->first, one->second);
                continue;
            }
        }
        // The voice holding the most speech that has not been tried yet.
        std::optional<std::size_t> candidate;
        for (std::size_t k = 0; k < v; ++k)
            if (!triedSplit[k] && (!candidate || followed.held[k] > followed.held[*candidate])) candidate = k;
        if (!candidate || v >= 12) break;
        triedSplit[*candidate] = true;
        // Where hand-overs count, a part that is another voice's runs goes to it, and the rest is tried anew.
        Models regrouped;
        auto trial = partedByPitch(of, followed.path, *candidate, handOvers ? &regrouped : nullptr);
        if (!trial && !regrouped.empty()) {
            of = std::move(regrouped);
            triedSplit[*candidate] = false;
            continue;
        }
        if (!trial) continue;
        of = std::move(*trial);
        triedSplit.push_back(false);
        triedSplit[*candidate] = false;
        parted = true;
    }
    FollowedVoices out{followed.path, voices.voices.size(), parted};
    if (out.voices == 2) {
        out.apartInPitch = voices.pitchShare(followed.path, rules.shortestRun / rules.pieceSeconds) >=
                           (pieces.heardAgain ? rules.twoPitchesHeardAgain : rules.twoPitches);
        const auto pitch = runPitches(pieces, followed.path, 2, rules.shortestRun / rules.pieceSeconds);
        if (pitch[0] && pitch[1]) out.pitchApart = std::abs(*pitch[0] - *pitch[1]);
    }
    // The path with its voices renumbered (`number[k]` voice k's new one), where that leaves two voices apart
    // in pitch as a call heard again asks; else empty.
    auto twoApartInPitch = [&](auto number) {
        std::vector<int> path = followed.path;
        for (int& k : path) k = number(std::size_t(k));
        if (voices.pitchShare(path, shortest) >= rules.twoPitchesHeardAgain) return path;
        return std::vector<int>{};
    };
    // Of three voices of a call heard again, one of them parted by pitch, the two whose runs part least by
    // pitch, short of what a parting asks: where the evidence said one voice, a group the floor kept apart
    // beside the one parted may be the voice of one of its parts (FollowedVoices::pooledAfterParting).
    if (out.voices == 3 && pieces.heardAgain && parted) {
        std::optional<std::pair<int, int>> least;
        double lowest = rules.twoPitchesHeardAgain;
        for (std::size_t a = 0; a < 3; ++a)
            for (std::size_t b = a + 1; b < 3; ++b) {
                const double share = voices.pitchShare(followed.path, shortest, std::pair{a, b});
                if (share < lowest) {
                    lowest = share;
                    least = std::pair{int(a), int(b)};
                }
            }
        if (least)
            out.pooledAfterParting = twoApartInPitch([&](std::size_t k) {
                const int voice = int(k) == least->second ? least->first : int(k);
                return voice > least->second ? voice - 1 : voice;
            });
    }
    // In a call heard again, two voices whose runs lie within a semitone in pitch are no two voices to the
    // pitch (a parting so near is refused): where the evidence said one voice, what pitch tells apart is
    // the voices left once those are pooled.
    if (out.voices > 2 && pieces.heardAgain && !parted) {
        const std::size_t v = out.voices;
        const auto pitch = runPitches(pieces, followed.path, v, shortest);
        std::vector<std::size_t> into(v);
        for (std::size_t k = 0; k < v; ++k) into[k] = k;
        auto root = [&into](std::size_t k) {
            while (into[k] != k) k = into[k];
            return k;
        };
        for (std::size_t a = 0; a < v; ++a)
            for (std::size_t b = a + 1; b < v; ++b)
                if (pitch[a] && pitch[b] && std::abs(*pitch[a] - *pitch[b]) < rules.fewestPitchApartHeardAgain) {
                    const auto x = root(a), y = root(b);
                    if (x != y) into[std::max(x, y)] = std::min(x, y);
                }
        std::map<std::size_t, int> number;
        for (std::size_t k = 0; k < v; ++k) number.emplace(root(k), int(number.size()));
        if (number.size() == 2) out.twoByPitch = twoApartInPitch([&](std::size_t k) { return number[root(k)]; });
    }
    return out;
}

bool handOverAsTwo(const VoicePieces& pieces, const std::vector<int>& pieceVoice, std::size_t a, std::size_t b,
                   const VoiceRules& rules, bool byPitch) {
    if (pieces.stretchStart.empty() || pieceVoice.size() != pieces.stretchStart.back()) return false;
    std::size_t v = std::max(a, b) + 1;
    for (int k : pieceVoice) v = std::max(v, std::size_t(k) + 1);
    const auto t = tally(pieces, pieceVoice, v);
    if (handOverAsTwo(t, a, b, pieces.heardAgain, rules)) return true;
    if (!byPitch || !pieces.heardAgain) return false;
    // Two voices a third speaks between share few stretches, too few for their hand-overs to count (a call of
    // three had two of its voices together in 2 of its 20 stretches, 0.23 apart in ln pitch, and ended with
    // two speakers, 20.7 %): they stand as voices the rules keep that lie apart in pitch, as a parting's parts.
    const bool rarelyTogether = t.together[a][b] < rules.fewestSharedHeardAgain;
    if (rarelyTogether ? !(keptByTheRules(t, a, rules) && keptByTheRules(t, b, rules))
                       : !handOverAsTwo(t, a, b, pieces.heardAgain, rules, true))
        return false;
    // Parts that need not hold the floor lie a semitone apart in pitch, as a parting by pitch asks: one voice's
    // turns told apart hand over as two voices' do.
    return runsApartInPitch(pieces, pieceVoice, v, a, b, rules);
}

bool keptApartInPitch(const VoicePieces& pieces, const std::vector<int>& pieceVoice, std::size_t a, std::size_t b,
                      const VoiceRules& rules) {
    if (!pieces.heardAgain || pieces.stretchStart.empty() || pieceVoice.size() != pieces.stretchStart.back())
        return false;
    std::size_t v = std::max(a, b) + 1;
    for (int k : pieceVoice) v = std::max(v, std::size_t(k) + 1);
    const auto t = tally(pieces, pieceVoice, v);
    return keptByTheRules(t, a, rules) && keptByTheRules(t, b, rules) &&
           runsApartInPitch(pieces, pieceVoice, v, a, b, rules);
}

}  // namespace LorvanAudio
