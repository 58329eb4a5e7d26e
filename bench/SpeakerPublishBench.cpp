// The speaker pass at the end of a long call: 3,000 call turns attributed to 3,000 speaker spans and
// each split over its own words (60,000 in all), against the rules written out literally (every turn
// and every word against every span) on the same data, with identical output. The user waits for this
// after Stop.
#include <cstdio>
#include <limits>
#include <random>
#include <stdexcept>

#include "BenchReport.h"
#include "LorvanCore/Live/SlidingDiarization.h"

namespace {

using namespace LorvanCore;
using Span = SpeakerReconciler::Span;

// The vectors turns and words run in parallel: words[i] belongs to turns[i], and pass() pairs them
// by that index.
struct Meeting {
    std::vector<TurnRecord> turns;
    std::vector<Span> spans;
    std::vector<std::vector<WordRecord>> words;  // per turn
};

// Turns of 6 s every 6 s; spans of 4 to 8 s with changing voices, so some turns change speaker.
const Meeting& meeting() {
    static const Meeting m = [] {
        Meeting out;
        std::mt19937 random(5);
        std::int64_t at = 0;
        for (int i = 0; i < 3000; ++i) {
            // Spans follow one another without gaps. Their mean length of 6,000 ms makes 3,000 of
            // them cover about as much time as the turns, though the last turns may lie beyond the
            // last span.
            const std::int64_t length = std::uniform_int_distribution<std::int64_t>(4000, 8000)(random);
            out.spans.push_back({SpeakerReconciler::name(1 + random() % 4), at, at + length});
            at += length;
        }
        for (int i = 0; i < 3000; ++i) {
            TurnRecord t;
            t.id = "c" + std::to_string(i);
            t.source = AudioTrack::systemAudio;
            t.speakerID = "PENDING";
            t.startMs = i * 6000;
            t.endMs = t.startMs + 6000;
            t.rawText = "words";
            std::vector<WordRecord> words;
            // Words start every 300 ms and last 250 ms, so the last of the 20 ends at 19 * 300 +
            // 250 = 5,950 ms, inside its turn.
            for (int w = 0; w < 20; ++w)
                words.push_back({t.id, w, "w" + std::to_string(w), t.startMs + w * 300, t.startMs + w * 300 + 250});
            out.turns.push_back(std::move(t));
            out.words.push_back(std::move(words));
        }
        return out;
    }();
    return m;
}

// --- The rules as written: every turn and every word against every span ---

std::vector<TurnRecord> literalAttribute(const std::vector<TurnRecord>& turns, const std::vector<Span>& spans,
                                         double minimum, MeetingMode mode) {
    std::vector<TurnRecord> out;
    for (auto t : turns) {
        // Turns from a track other than the one diarized in this mode pass through unchanged, so
        // the output keeps one record per turn in the same order.
        if (t.source != diarizedTrack(mode)) {
            out.push_back(t);
            continue;
        }
        // A vector, not a map, because the labels must stay in the order in which they first
        // overlap the turn: that order decides ties below.
        std::vector<std::pair<std::string, std::int64_t>> totals;
        for (const auto& s : spans) {
            // A turn from 6,000 to 12,000 and a span from 4,500 to 10,000 share 10,000 - 6,000 =
            // 4,000 ms. Zero or less means that they only touch or lie apart.
            const auto o = std::min(t.endMs, s.endMs) - std::max(t.startMs, s.startMs);
            if (o <= 0) continue;
            auto it = std::find_if(totals.begin(), totals.end(), [&](auto& p) { return p.first == s.label; });
            if (it == totals.end()) totals.emplace_back(s.label, o);
            else it->second += o;
        }
        const std::pair<std::string, std::int64_t>* best = nullptr;
        for (const auto& p : totals)
            if (!best || p.second > best->second) best = &p;
        // The label's total share of the turn: 4,000 of 6,000 ms gives 0.67. The divisor is at
        // least 1, so a turn of zero length does not divide by zero.
        const double ratio = best ? double(best->second) / double(std::max<std::int64_t>(1, t.endMs - t.startMs)) : 0;
        if (best && ratio >= minimum) {
            t.speakerID = best->first;
            t.state = TurnState::final;
            t.attribution = AttributionSource::voiceSeparation;
        } else {
            t.speakerID = "PENDING";
            t.state = TurnState::provisional;
            t.attribution = AttributionSource::unknown;
        }
        out.push_back(t);
    }
    return out;
}

std::vector<TurnRecord> literalSplit(const TurnRecord& turn, std::vector<WordRecord> words,
                                     const std::vector<Span>& spans, std::int64_t minimumMs,
                                     std::int64_t minimumWords) {
    // Works on the function's own copy. Everything below refers to words by index and takes
    // neighbours as consecutive in time, so the sort must come first; position settles equal
    // starts.
    std::sort(words.begin(), words.end(), [](auto& a, auto& b) {
        return a.startMs != b.startMs ? a.startMs < b.startMs : a.position < b.position;
    });
    // Two runs of the minimum size need twice that many words: with a minimum of 3, a turn of 5
    // cannot be split. A turn without a speaker is returned as it is too.
    if (std::int64_t(words.size()) < 2 * minimumWords || turn.speakerID == "PENDING") return {turn};
    std::vector<std::optional<std::string>> labels;
    for (const auto& w : words) {
        std::optional<std::string> label;
        // Starting at 0 with a strict comparison, a label needs a real overlap, and the earlier
        // span wins a tie.
        std::int64_t best = 0;
        for (const auto& s : spans) {
            const auto o = std::min(w.endMs, s.endMs) - std::max(w.startMs, s.startMs);
            if (o > best) {
                best = o;
                label = s.label;
            }
        }
        // Reached for instance by a word of zero length. The interval is half open, so a word at
        // exactly 6,000 falls to the span that starts there and not to the one that ends there.
        if (!label) {
            const std::int64_t mid = (w.startMs + w.endMs) / 2;
            for (const auto& s : spans)
                if (s.startMs <= mid && mid < s.endMs) {
                    label = s.label;
                    break;
                }
        }
        labels.push_back(label);
    }
    // A word still without a label takes that of the word before it. After this pass only words at
    // the very start can be unlabelled.
    for (std::size_t i = 1; i < labels.size(); ++i)
        if (!labels[i]) labels[i] = labels[i - 1];
    std::optional<std::string> first;
    for (const auto& l : labels)
        if (l) {
            first = l;
            break;
        }
    // Those leading words take the first label found, or the turn's speaker if there is none. From
    // here on every label is set, which the dereferences below rely on.
    for (auto& l : labels)
        if (!l) l = first ? first : turn.speakerID;

    // Both indexes are inclusive, so a run holds last - first + 1 words.
    struct Run {
        std::string label;
        std::size_t first, last;
    };
    std::vector<Run> runs;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!runs.empty() && runs.back().label == *labels[i]) runs.back().last = i;
        else runs.push_back({*labels[i], i, i});
    }
    // Either limit makes a run short. With 1,200 ms and 3 words, four words of this data last 3 *
    // 300 + 250 = 1,150 ms and are still short; five last 1,450 ms and stand.
    auto isShort = [&](const Run& r) {
        return std::int64_t(r.last - r.first + 1) < minimumWords ||
               words[r.last].endMs - words[r.first].startMs < minimumMs;
    };
    // Each round either stops or removes at least one run, so the loop ends. The smallest run goes
    // first, as a merge may lengthen its neighbour enough to stand.
    while (runs.size() >= 2) {
        std::size_t pick = 0;
        std::int64_t weight = std::numeric_limits<std::int64_t>::max();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // Runs that are long enough weigh the maximum and are not picked while a short one
            // exists. If none is short, pick stays 0 and the check below leaves the loop.
            const std::int64_t w = isShort(runs[r]) ? std::int64_t(runs[r].last - runs[r].first + 1)
                                                    : std::numeric_limits<std::int64_t>::max();
            if (w < weight) {
                weight = w;
                pick = r;
            }
        }
        if (!isShort(runs[pick])) break;
        // The first run has nothing before it and joins the next; any other joins the one before.
        // The absorbing run keeps its label.
        if (pick == 0) runs[1].first = runs[0].first;
        else runs[pick - 1].last = runs[pick].last;
        runs.erase(runs.begin() + std::ptrdiff_t(pick));
        // A removal can bring equal labels together: runs A, B, A with B absorbed become a single
        // A. The index stays put after an erase so that the new neighbour is compared too.
        for (std::size_t r = 1; r < runs.size();) {
            if (runs[r].label == runs[r - 1].label) {
                runs[r - 1].last = runs[r].last;
                runs.erase(runs.begin() + std::ptrdiff_t(r));
            } else {
                ++r;
            }
        }
    }
    // An undivided turn keeps its id, text and times; only the speaker may change to the label its
    // words agreed on.
    if (runs.size() == 1) {
        auto same = turn;
        same.speakerID = runs[0].label;
        return {same};
    }
    std::vector<TurnRecord> parts;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        TurnRecord p;
        // The first part keeps the turn's id and the others get a suffix: "c7", "c7~1", "c7~2".
        p.id = k == 0 ? turn.id : turn.id + "~" + std::to_string(k);
        p.source = turn.source;
        p.speakerID = runs[k].label;
        // Times come from the words, so silence at the edges of the turn or between two parts
        // belongs to no part.
        p.startMs = words[runs[k].first].startMs;
        p.endMs = words[runs[k].last].endMs;
        for (std::size_t i = runs[k].first; i <= runs[k].last; ++i)
            p.rawText += (i > runs[k].first ? " " : "") + words[i].text;
        p.state = TurnState::final;
        p.attribution = AttributionSource::voiceSeparation;
        parts.push_back(std::move(p));
    }
    return parts;
}

template <class Attribute, class Split>
std::vector<TurnRecord> pass(Attribute attribute, Split split) {
    const auto& m = meeting();
    // Both versions go through here with the same data and limits, so their results can be
    // compared record by record. It needs attribute to return the turns in their original order.
    const auto attributed = attribute(m.turns, m.spans, 0.2, MeetingMode::online);
    std::vector<TurnRecord> written;
    for (std::size_t i = 0; i < attributed.size(); ++i)
        for (auto& part : split(attributed[i], m.words[i], m.spans, 1200, 3)) written.push_back(std::move(part));
    return written;
}

std::vector<TurnRecord> fast() {
    return pass(SlidingDiarization::attribute, SlidingDiarization::split);
}
std::vector<TurnRecord> literal() {
    return pass(literalAttribute, literalSplit);
}

void BM_Literal(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(literal());
}
void BM_SpeakerPublish(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fast());
}

BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond)->Repetitions(3)->ComputeStatistics("min", miravo::bench::fastest);
BENCHMARK(BM_SpeakerPublish)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ComputeStatistics("min", miravo::bench::fastest);

}  // namespace

int main(int argc, char** argv) {
    // Also builds the meeting, so its generation is not part of any timing.
    const auto parts = fast();
    // Checked before the benchmarks run, so no ratio is printed for passes whose output differs.
    if (parts != literal()) throw std::logic_error("the speaker passes disagree");
    std::printf("%zu turns written from %zu\n", parts.size(), meeting().turns.size());
    const auto seconds = miravo::bench::runAll(argc, argv);
    std::printf(
        "speaker-publish: %.4f ratio to the literal rules (%.2f ms), 3,000 call turns, 3,000 spans, 60,000 words, "
        "identical output (goal <= 1)\n",
        seconds.at("BM_SpeakerPublish") / seconds.at("BM_Literal"), seconds.at("BM_SpeakerPublish") * 1000);
    return 0;
}
