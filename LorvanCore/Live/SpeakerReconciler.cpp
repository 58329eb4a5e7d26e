/*
 * Translates the speaker labels of one window into labels that hold for the whole meeting. Window
 * labels are paired with already settled ones by how long their spans coincide, the strongest
 * pairs first, and a label left without a partner gets a fresh numbered name. adopt registers
 * labels that exist already and moves the counter past their numbers, so it should run before a
 * reconcile that may create names. The counter and the known labels persist between calls.
 */
#include "LorvanCore/Live/SpeakerReconciler.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_set>

namespace LorvanCore {

namespace {

// The distinct labels in order of first appearance in time; equal starts keep their given order.
std::vector<std::string> orderedLabels(const std::vector<SpeakerReconciler::Span>& spans) {
    std::vector<const SpeakerReconciler::Span*> sorted;
    sorted.reserve(spans.size());
    for (const auto& span : spans) sorted.push_back(&span);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->startMs < b->startMs; });
    std::vector<std::string> labels;
    // The views point into the caller's spans, not into labels, whose strings may move as it
    // grows.
    std::unordered_set<std::string_view> seen;
    for (const auto* span : sorted)
        if (seen.insert(span->label).second) labels.push_back(span->label);
    return labels;
}

// A possible pairing of a window label with a settled one, and the milliseconds they share.
struct Candidate {
    std::string local;
    std::string settled;
    int64_t total = 0;
};

}  // namespace

void SpeakerReconciler::adopt(const std::vector<std::string>& labels) {
    for (const auto& label : labels) {
        if (!assigned_.insert(label).second) continue;
        knownSpeakers_.push_back(label);
        // The largest number cannot be followed: the next fresh label then stays where it is.
        if (auto n = number(label); n && *n < std::numeric_limits<int64_t>::max())
            nextNumber_ = std::max(nextNumber_, *n + 1);
    }
}

std::vector<SpeakerReconciler::Span> SpeakerReconciler::reconcile(const std::vector<Span>& window,
                                                                  const std::vector<Span>& against) {
    const std::vector<std::string> locals = orderedLabels(window);
    // An empty window returns before any number is used up.
    if (locals.empty()) return {};

    std::vector<Candidate> candidates;
    for (const auto& local : locals) {
        // Settled labels in the order first met in `against`, so ties resolve the same way every run.
        std::vector<std::pair<std::string, int64_t>> totals;
        for (const auto& s : window) {
            if (s.label != local) continue;
            for (const auto& a : against) {
                const int64_t overlap = std::min(s.endMs, a.endMs) - std::max(s.startMs, a.startMs);
                if (overlap <= 0) continue;
                auto it = std::find_if(totals.begin(), totals.end(), [&](auto& t) { return t.first == a.label; });
                if (it == totals.end()) totals.emplace_back(a.label, overlap);
                else it->second += overlap;
            }
        }
        for (auto& [settled, total] : totals)
            if (total >= minimumAgreementMs_) candidates.push_back({local, settled, total});
    }
    // On equal totals the local label that sorts later goes first; for the same local label the
    // order of meeting stands.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.total != b.total) return a.total > b.total;
        return a.local > b.local;
    });

    // The pairing is one to one. If X shares 5000 with S1, and Y shares 4000 with S1 and 1000 with
    // S2, X takes S1 and Y falls back to S2, provided 1000 reaches the minimum agreement.
    std::map<std::string, std::string> mapping;
    std::set<std::string> used;
    for (const auto& c : candidates) {
        if (mapping.count(c.local) || used.count(c.settled)) continue;
        mapping[c.local] = c.settled;
        used.insert(c.settled);
    }
    for (const auto& local : locals) {
        if (mapping.count(local)) continue;
        std::string fresh = name(nextNumber_++);
        assigned_.insert(fresh);
        knownSpeakers_.push_back(fresh);
        mapping[local] = std::move(fresh);
    }

    std::vector<Span> out;
    out.reserve(window.size());
    for (const auto& s : window) out.push_back(Span{mapping.at(s.label), s.startMs, s.endMs});
    return out;
}

// Reads the last non-empty piece between underscores: "SPEAKER_07" and "SPEAKER_7_" both give 7,
// while "SPEAKER_7b" gives nothing because the whole piece must be digits with an optional sign.
std::optional<int64_t> SpeakerReconciler::number(std::string_view label) {
    std::string_view piece;
    std::size_t end = label.size();
    while (end > 0) {
        const std::size_t cut = label.rfind('_', end - 1);
        const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        if (start < end) {
            piece = label.substr(start, end - start);
            break;
        }
        if (cut == std::string_view::npos) break;
        end = cut;
    }
    // from_chars takes a minus but no plus, so the plus is removed by hand, and "+-5" has to be
    // refused here or it would read as -5.
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
        if (!piece.empty() && piece.front() == '-') return std::nullopt;
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (piece.empty() || ec != std::errc{} || ptr != piece.data() + piece.size()) return std::nullopt;
    return value;
}

std::string SpeakerReconciler::name(int64_t number) {
    char buffer[32];
    // Two digits are a minimum width, not a limit: 7 gives SPEAKER_07 and 123 gives SPEAKER_123.
    // The buffer holds the longest 64-bit number.
    std::snprintf(buffer, sizeof buffer, "SPEAKER_%02lld", static_cast<long long>(number));
    return buffer;
}

}  // namespace LorvanCore
