/*
 * Cuts audio time into overlapping windows, has a window clustered into speaker spans, and uses
 * such spans to give turns and words their speakers. In diarize the engine's labels pass through
 * the reconciler together with established spans near the window's start, so that labels carry
 * over between windows. attribute picks one speaker for a whole turn by summed overlap, while
 * split works word by word to find changes inside a turn that is no longer pending. Those two are
 * static and stateless; what is remembered between windows lives in the caller's reconciler and
 * span list.
 */
#include "LorvanCore/Live/SlidingDiarization.h"

#include "LorvanCore/Live/LiveTranscriber.h"  // the pending speaker id

#include <algorithm>
#include <limits>
#include <map>

namespace LorvanCore {

namespace {

// The cast drops the fraction, so 1.2345 seconds becomes 1234.
std::int64_t milliseconds(double seconds) {
    return static_cast<std::int64_t>(seconds * 1000.0);
}

// Zero when the stretches merely touch and negative when they are apart, so callers must test for
// a positive result before adding it up.
std::int64_t overlap(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart, std::int64_t bEnd) {
    return std::min(aEnd, bEnd) - std::max(aStart, bStart);
}

// The spans in order of start, for the "which spans touch [a, b)" question asked once per turn and per
// word: with the running maximum of the ends, the spans that cannot reach past `a` are skipped by a
// binary search, so a query costs the spans near it rather than all of them.
class SpanIndex {
public:
    // The list is held by reference and must outlive the index, unchanged, since order_ and
    // maxEnd_ describe its present contents.
    explicit SpanIndex(const std::vector<SpeakerReconciler::Span>& spans) : spans_(spans) {
        order_.resize(spans.size());
        for (std::size_t i = 0; i < spans.size(); ++i) order_[i] = i;
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return spans[a].startMs < spans[b].startMs; });
        maxEnd_.resize(order_.size());
        // Ends need not rise with the starts, but their running maximum does, which the binary
        // search needs. Ends 5000, 2000, 7000 give 5000, 5000, 7000, so a query from 5000 starts
        // at the third span.
        std::int64_t running = std::numeric_limits<std::int64_t>::min();
        for (std::size_t k = 0; k < order_.size(); ++k) {
            running = std::max(running, spans[order_[k]].endMs);
            maxEnd_[k] = running;
        }
    }

    // Indices (into the given list, ascending) of the spans with endMs > from and startMs < to.
    void touching(std::int64_t from, std::int64_t to, std::vector<std::size_t>& out) const {
        out.clear();
        auto first = std::upper_bound(maxEnd_.begin(), maxEnd_.end(), from) - maxEnd_.begin();
        for (auto k = static_cast<std::size_t>(first); k < order_.size(); ++k) {
            const auto& span = spans_[order_[k]];
            // Starts ascend in this order, so no later span can touch the stretch either.
            if (span.startMs >= to) break;
            if (span.endMs > from) out.push_back(order_[k]);
        }
        // Going back to the list's own order makes attribute meet labels as the caller gave them,
        // which decides its ties.
        std::sort(out.begin(), out.end());
    }

private:
    const std::vector<SpeakerReconciler::Span>& spans_;
    std::vector<std::size_t> order_;
    std::vector<std::int64_t> maxEnd_;
};

// A stretch of consecutive words with one speaker; both indices are inclusive.
struct Run {
    std::string label;
    std::size_t first = 0;
    std::size_t last = 0;
};

}  // namespace

// The stride is at least 1 even when the overlap is as long as the window, otherwise the loop in
// windows would not advance. It is computed from windowMs_ and overlapMs_, so those two must stay
// declared before it.
SlidingDiarization::SlidingDiarization(MeetingConfiguration config, std::shared_ptr<WindowDiarizing> diarizer)
    : config_(config),
      diarizer_(std::move(diarizer)),
      windowMs_(milliseconds(config.diarizationWindowSeconds)),
      overlapMs_(milliseconds(config.diarizationOverlapSeconds)),
      strideMs_(std::max<std::int64_t>(1, windowMs_ - overlapMs_)),
      shortestPartialMs_(milliseconds(config.minSegmentSeconds)) {}

std::vector<SlidingDiarization::Window> SlidingDiarization::windows(std::int64_t fromMs, std::int64_t availableMs,
                                                                    bool includePartial) const {
    std::vector<Window> out;
    std::int64_t start = fromMs;
    if (start < 0) {
        if (availableMs <= 0) return out;
        start = 0;
    }
    if (start >= availableMs) return out;
    // With a window of 10000, an overlap of 2000 and 25000 available from 0, this gives [0, 10000)
    // and [8000, 18000). The next would end at 26000, so it becomes the partial [16000, 25000) if
    // partials are wanted and 9000 is long enough.
    for (;;) {
        const std::int64_t end = start + windowMs_;
        if (end <= availableMs) {
            out.push_back({start, end});
            start += strideMs_;
            if (start >= availableMs) break;
            continue;
        }
        if (includePartial && availableMs - start >= shortestPartialMs_) out.push_back({start, availableMs});
        break;
    }
    return out;
}

std::vector<SpeakerReconciler::Span> SlidingDiarization::diarize(Window window, std::span<const float> samples,
                                                                 const std::vector<Span>& speechSpans,
                                                                 const std::vector<Span>& established,
                                                                 SpeakerReconciler& reconciler,
                                                                 double sampleRate) const {
    // Spans that cross the window's edge are passed on whole, not clipped to it.
    std::vector<Span> kept;
    for (const auto& span : speechSpans)
        if (span.endMs > window.lowerMs && span.startMs < window.upperMs) kept.push_back(span);
    if (kept.empty()) return {};

    auto found = diarizer_->cluster(samples, window.lowerMs, kept, sampleRate);
    if (found.empty()) return {};

    // Anchors are the established spans touching the window's first overlapMs_, the part shared
    // with the window one stride earlier. For [8000, 18000) with an overlap of 2000, a span must
    // start before 10000 and end after 8000.
    const std::int64_t anchorEnd = std::min(window.upperMs, window.lowerMs + overlapMs_);
    std::vector<Span> anchors;
    for (const auto& span : established)
        if (span.endMs > window.lowerMs && span.startMs < anchorEnd) anchors.push_back(span);
    return reconciler.reconcile(found, anchors);
}

std::vector<TurnRecord> SlidingDiarization::attribute(const std::vector<TurnRecord>& turns,
                                                      const std::vector<Span>& spans, double minimumOverlap,
                                                      MeetingMode mode) {
    const SpanIndex index(spans);
    std::vector<std::size_t> near;
    // The labels are borrowed from the spans by pointer, which holds because the spans do not
    // change during the call.
    std::vector<std::pair<const std::string*, std::int64_t>> totals;  // in the order labels are met
    std::vector<TurnRecord> out;
    out.reserve(turns.size());
    for (const auto& turn : turns) {
        out.push_back(turn);
        if (turn.source != diarizedTrack(mode)) continue;
        auto& result = out.back();

        index.touching(turn.startMs, turn.endMs, near);
        totals.clear();
        // Separate spans of one label add up. In a turn from 0 to 4000, A at 0 to 1000 and 3000 to
        // 4000 totals 2000 and beats B at 1000 to 2500 with 1500; A's share is then 0.5.
        for (auto i : near) {
            const auto shared = overlap(turn.startMs, turn.endMs, spans[i].startMs, spans[i].endMs);
            if (shared <= 0) continue;
            auto it = std::find_if(totals.begin(), totals.end(), [&](auto& t) { return *t.first == spans[i].label; });
            if (it == totals.end()) totals.emplace_back(&spans[i].label, shared);
            else it->second += shared;
        }
        // The strict comparison leaves a tie with the label met first.
        const std::pair<const std::string*, std::int64_t>* best = nullptr;
        for (const auto& t : totals)
            if (!best || t.second > best->second) best = &t;

        const double length = static_cast<double>(std::max<std::int64_t>(1, turn.endMs - turn.startMs));
        if (best && static_cast<double>(best->second) / length >= minimumOverlap) {
            result.speakerID = *best->first;
            result.state = TurnState::final;
            result.attribution = AttributionSource::voiceSeparation;
        } else {
            // This also clears a speaker given earlier, so a turn may go back to pending when the
            // spans change.
            result.speakerID = std::string(pendingSpeakerID);
            result.state = TurnState::provisional;
            result.attribution = AttributionSource::unknown;
        }
    }
    return out;
}

std::vector<TurnRecord> SlidingDiarization::split(const TurnRecord& turn, std::vector<WordRecord> words,
                                                  const std::vector<Span>& spans, std::int64_t minimumMs,
                                                  std::int64_t minimumWords) {
    std::sort(words.begin(), words.end(), [](const WordRecord& a, const WordRecord& b) {
        return a.startMs != b.startMs ? a.startMs < b.startMs : a.position < b.position;
    });
    // With fewer words than two minimum runs need, no cut could survive the merging below.
    if (static_cast<std::int64_t>(words.size()) < 2 * minimumWords || turn.speakerID == pendingSpeakerID) return {turn};

    // Each word's speaker: the span overlapping it most (the earlier on equal overlap), else the first
    // span holding its midpoint. Only the spans reaching the turn's words can answer; one pass over
    // the list finds them in their order, which keeps "the earlier" as it is.
    std::int64_t from = std::numeric_limits<std::int64_t>::max(), to = std::numeric_limits<std::int64_t>::min();
    for (const auto& word : words) {
        from = std::min(from, word.startMs);
        to = std::max(to, word.endMs);
    }
    // A start equal to the last word end is let in because a word of no length there has its
    // midpoint exactly on it.
    std::vector<const Span*> near;
    for (const auto& span : spans)
        if (span.endMs > from && span.startMs <= to) near.push_back(&span);
    std::vector<const std::string*> labels(words.size(), nullptr);
    for (std::size_t w = 0; w < words.size(); ++w) {
        const auto& word = words[w];
        std::int64_t bestOverlap = 0;
        for (const auto* span : near) {
            const auto shared = overlap(word.startMs, word.endMs, span->startMs, span->endMs);
            if (shared > bestOverlap) {
                bestOverlap = shared;
                labels[w] = &span->label;
            }
        }
        if (labels[w]) continue;
        // This serves words of no length, whose overlap can never be positive.
        const std::int64_t mid = (word.startMs + word.endMs) / 2;
        for (const auto* span : near)
            if (span->startMs <= mid && mid < span->endMs) {
                labels[w] = &span->label;
                break;
            }
    }
    // A word outside all spans takes the speaker before it. Words ahead of the first labelled one
    // take that one's speaker, and if none is labelled the turn's own speaker fills them all, so
    // every label can be dereferenced below.
    for (std::size_t w = 1; w < words.size(); ++w)
        if (!labels[w]) labels[w] = labels[w - 1];
    const std::string* firstLabel = nullptr;
    for (const auto* label : labels)
        if (label) {
            firstLabel = label;
            break;
        }
    if (!firstLabel) firstLabel = &turn.speakerID;
    for (auto& label : labels) {
        if (label) break;
        label = firstLabel;
    }

    std::vector<Run> runs;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (!runs.empty() && runs.back().label == *labels[w]) runs.back().last = w;
        else runs.push_back({*labels[w], w, w});
    }

    // Failing either limit makes a run short; its duration includes the pauses between its words.
    const auto isShort = [&](const Run& run) {
        const auto count = static_cast<std::int64_t>(run.last - run.first + 1);
        return count < minimumWords || words[run.last].endMs - words[run.first].startMs < minimumMs;
    };
    // The short run with the fewest words goes first, the earliest on a tie, and the rest are
    // judged again because merging changes their sizes. Each pass removes at least one run, so the
    // loop ends. With a minimum of 2 words and no duration limit, runs A 5, B 1, A 4 become A 6, A
    // 4 and then a single A of 10.
    while (runs.size() >= 2) {
        std::size_t pick = 0;
        std::int64_t pickWeight = std::numeric_limits<std::int64_t>::max();
        bool anyShort = false;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            if (!isShort(runs[r])) continue;
            const auto weight = static_cast<std::int64_t>(runs[r].last - runs[r].first + 1);
            if (!anyShort || weight < pickWeight) {
                pick = r;
                pickWeight = weight;
                anyShort = true;
            }
        }
        if (!anyShort) break;
        // The absorbing neighbour keeps its label: the run before, or the run after when the first
        // is picked.
        if (pick == 0) {
            runs[1].first = runs[0].first;
        } else {
            runs[pick - 1].last = runs[pick].last;
        }
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(pick));
        // Removing a run can bring two runs of the same speaker together; they must be joined
        // before being measured again.
        std::vector<Run> joined;
        joined.reserve(runs.size());
        for (auto& run : runs) {
            if (!joined.empty() && joined.back().label == run.label) joined.back().last = run.last;
            else joined.push_back(std::move(run));
        }
        runs = std::move(joined);
    }

    // Without a change of speaker the turn keeps its text, times and state, and just the speaker
    // may differ.
    if (runs.size() == 1) {
        TurnRecord same = turn;
        same.speakerID = runs.front().label;
        return {same};
    }
    std::vector<TurnRecord> parts;
    parts.reserve(runs.size());
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const auto& run = runs[k];
        // Parts are rebuilt from the words, so their times and text come from there and pauses
        // between parts belong to neither. Fields not set here keep the record's defaults instead
        // of the turn's values.
        TurnRecord part;
        part.id = k == 0 ? turn.id : turn.id + "~" + std::to_string(k);
        part.source = turn.source;
        part.speakerID = run.label;
        part.startMs = words[run.first].startMs;
        part.endMs = words[run.last].endMs;
        for (std::size_t w = run.first; w <= run.last; ++w) {
            if (w > run.first) part.rawText += ' ';
            part.rawText += words[w].text;
        }
        part.state = TurnState::final;
        part.attribution = AttributionSource::voiceSeparation;
        parts.push_back(std::move(part));
    }
    return parts;
}

}  // namespace LorvanCore
