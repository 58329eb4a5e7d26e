/*
 * Measures the diarization error rate of hypothesis segments against reference segments, and reads
 * segments from RTTM text. compute() numbers the speakers of both sides, turns segment ends and
 * collars into edges on a frame grid, and sweeps that grid twice with the same visitor. The first
 * pass gathers the overlap of every speaker pair, an assignment on those overlaps maps hypothesis
 * to reference speakers, and the second pass counts errors under that mapping. The order is fixed,
 * because each stage reads what the one before it left. Counts stay in whole frames until the end,
 * where they become seconds.
 */
#include "DuzudAdeve/Diarizer/Scoring/DiarizationDER.h"

#include <algorithm>
#include <sstream>
#include <cmath>
#include <unordered_map>

#include "DuzudAdeve/Diarizer/HungarianAssignment.h"
#include "DuzudAdeve/Shared/TextValue.h"

namespace DuzudAdeve::DiarizationDER {

namespace {

struct LabelTable {
    std::vector<std::string> labels;
    // Runs parallel to the input segments; each value is an index into labels.
    std::vector<int> ofSegment;
};

// Ids are given in order of first appearance, so speakers B, A, B yield labels {B, A} and
// ofSegment {0, 1, 0}. Segments without length get an id too, which keeps ofSegment aligned with
// the input that addSegments walks by index.
LabelTable labelTable(const std::vector<DERSpeakerSegment>& segments) {
    LabelTable table;
    std::unordered_map<std::string, int> index;
    for (const auto& segment : segments) {
        const auto [it, added] = index.try_emplace(segment.speaker, static_cast<int>(table.labels.size()));
        if (added) table.labels.push_back(segment.speaker);
        table.ofSegment.push_back(it->second);
    }
    return table;
}

// Frame numbers beyond this cannot be held or counted; no real recording comes near it.
constexpr double largestFrame = 9.0e15;

// A NaN or infinite time has to stop here, since the later conversion to an integer frame would be
// undefined for it.
void checkTimes(const std::vector<DERSpeakerSegment>& segments, const char* argument) {
    for (const auto& segment : segments)
        if (!std::isfinite(segment.start) || !std::isfinite(segment.end))
            throw ArgumentError(argument, "holds a time that is not finite (speaker " + segment.speaker + ")");
}

// Frames of [start, end): nearest frame at both ends, halves going down.
std::int64_t nearestFrame(double time, double frameStep) {
    // A time of 2.5 frames gives ceil(2.0) = 2, and 2.6 frames gives ceil(2.1) = 3. Two segments
    // that meet at one time get the same border frame, so no frame is counted twice or lost
    // between them.
    return static_cast<std::int64_t>(std::ceil(time / frameStep - 0.5));
}

// One change of the frame grid's state: from `frame` on, `who` (a reference speaker, a hypothesis
// speaker, or the collar) gains or loses one covering interval.
struct Edge {
    std::int64_t frame;
    int who;
    int delta;
};

// The grid is counted by a sweep over interval ends rather than held frame by frame, so the work and
// the memory follow the number of segments, not the length of the recording: a segment that ends at
// 1e8 s (or a file written in milliseconds) costs no more than one that ends at 10 s.
class Sweep {
public:
    Sweep(std::int64_t frames, std::int64_t refSpeakers, std::int64_t hypSpeakers)
        : frames_(frames), refSpeakers_(refSpeakers), hypSpeakers_(hypSpeakers) {}

    // The three id ranges lie end to end in one cover array. With 2 reference and 3 hypothesis
    // speakers, ids 0 and 1 are reference, 2 to 4 hypothesis, and 5 is the collar.
    int refId(std::int64_t r) const { return static_cast<int>(r); }
    int hypId(std::int64_t h) const { return static_cast<int>(refSpeakers_ + h); }
    int collarId() const { return static_cast<int>(refSpeakers_ + hypSpeakers_); }

    // Cuts the interval to the grid and drops it if nothing remains, as happens when rounding puts
    // both ends on one frame. A collar around a start at time 0 begins at a negative frame and
    // relies on this cut.
    void add(std::int64_t first, std::int64_t last, int who) {
        first = std::max<std::int64_t>(first, 0);
        last = std::min(last, frames_);
        if (first >= last) return;
        edges_.push_back({first, who, +1});
        edges_.push_back({last, who, -1});
    }

    // Calls visit(length, refActive, hypActive, scored) for each run of frames with one state.
    template <typename Visit>
    void run(Visit&& visit) {
        // Sorting by frame alone is enough, because all deltas at one frame are applied before the
        // state is read. The edges are otherwise left as they are, so the sweep can be run again
        // with the same result.
        std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.frame < b.frame; });
        // These are counts, not flags, because intervals of one speaker may overlap. For [0, 10)
        // and [5, 8) the count drops from 2 to 1 at frame 8 and the speaker stays active until 10.
        std::vector<std::int64_t> cover(static_cast<std::size_t>(collarId() + 1), 0);
        std::vector<std::uint8_t> refActive(static_cast<std::size_t>(refSpeakers_), 0);
        std::vector<std::uint8_t> hypActive(static_cast<std::size_t>(hypSpeakers_), 0);
        std::size_t i = 0;
        while (i < edges_.size()) {
            const std::int64_t at = edges_[i].frame;
            for (; i < edges_.size() && edges_[i].frame == at; ++i)
                cover[static_cast<std::size_t>(edges_[i].who)] += edges_[i].delta;
            // Every interval added a +1 and a -1, so after the last edge all counts are back to 0
            // and there is nothing left to report.
            if (i == edges_.size()) break;
            const std::int64_t length = edges_[i].frame - at;
            for (std::int64_t r = 0; r < refSpeakers_; ++r)
                refActive[static_cast<std::size_t>(r)] = cover[static_cast<std::size_t>(refId(r))] > 0;
            for (std::int64_t h = 0; h < hypSpeakers_; ++h)
                hypActive[static_cast<std::size_t>(h)] = cover[static_cast<std::size_t>(hypId(h))] > 0;
            visit(length, refActive, hypActive, cover[static_cast<std::size_t>(collarId())] == 0);
        }
    }

private:
    std::int64_t frames_, refSpeakers_, hypSpeakers_;
    std::vector<Edge> edges_;
};

void addSegments(Sweep& sweep, const std::vector<DERSpeakerSegment>& segments, const LabelTable& table,
                 double frameStep, bool reference) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        // Reversed and zero-length segments carry no speech, but their speaker still keeps its id
        // and its row or column in the overlap table.
        if (!(segment.start < segment.end)) continue;
        const std::int64_t k = table.ofSegment[i];
        sweep.add(nearestFrame(segment.start, frameStep), nearestFrame(segment.end, frameStep),
                  reference ? sweep.refId(k) : sweep.hypId(k));
    }
}

// Masks the frames around each reference boundary; hypothesis boundaries get no collar. The collar
// is the full width, half on each side, and is widened outwards to whole frames. With a boundary
// at 1.0 s, a collar of 0.5 s and a step of 0.1 s, 7.5 goes down to 7 and 12.5 up to 13, so frames
// 7 to 12 are not scored.
void addCollars(Sweep& sweep, const std::vector<DERSpeakerSegment>& ref, double frameStep, double collar) {
    if (collar <= 0) return;
    for (const auto& segment : ref) {
        // A segment that adds no speech must not add a collar either, or it would take other
        // speakers' frames out of the score.
        if (!(segment.start < segment.end)) continue;
        for (const double boundary : {segment.start, segment.end})
            sweep.add(static_cast<std::int64_t>(std::floor((boundary - collar / 2) / frameStep)),
                      static_cast<std::int64_t>(std::ceil((boundary + collar / 2) / frameStep)), sweep.collarId());
    }
}

}  // namespace

// The base class is initialised before argument_, so the message has already been built when the
// string is moved.
ArgumentError::ArgumentError(std::string argument, const std::string& reason)
    : platform::LocalizedError("The diarization error rate's " + argument + " " + reason + "."),
      argument_(std::move(argument)) {}

DERResult compute(const std::vector<DERSpeakerSegment>& ref, const std::vector<DERSpeakerSegment>& hyp,
                  double frameStep, double collar) {
    if (!std::isfinite(frameStep) || frameStep <= 0) throw ArgumentError("frameStep", "must be a positive number");
    if (!std::isfinite(collar) || collar < 0) throw ArgumentError("collar", "must not be negative");
    checkTimes(ref, "ref");
    checkTimes(hyp, "hyp");

    const LabelTable refTable = labelTable(ref);
    const LabelTable hypTable = labelTable(hyp);
    const auto R = static_cast<std::int64_t>(refTable.labels.size());
    const auto H = static_cast<std::int64_t>(hypTable.labels.size());

    // Starting from 0 keeps the grid at one frame or more even if there are no segments or all of
    // them end before 0.
    double maxEnd = 0;
    for (const auto* list : {&ref, &hyp})
        for (const auto& segment : *list) maxEnd = std::max(maxEnd, segment.end);
    const double lastFrame = std::ceil(maxEnd / frameStep);
    // The comparison is made on the double, before the cast, so a quotient that has overflowed to
    // infinity is caught as well.
    if (lastFrame > largestFrame) throw ArgumentError("frameStep", "gives more frames than can be counted");
    const auto N = static_cast<std::int64_t>(lastFrame) + 1;

    DERResult result;
    // Past this point at least one side has a speaker, so the cost matrix below has at least one
    // row.
    if (R == 0 && H == 0) return result;

    Sweep sweep(N, R, H);
    addSegments(sweep, ref, refTable, frameStep, true);
    addSegments(sweep, hyp, hypTable, frameStep, false);
    addCollars(sweep, ref, frameStep, collar);

    // Frames both speak, collar or not: the mapping is chosen on all of them.
    std::vector<std::int64_t> overlap(static_cast<std::size_t>(H * R), 0);
    std::int64_t miss = 0, falseAlarm = 0, confusion = 0, totalRef = 0;
    std::vector<std::int64_t> mappedTo;
    bool scoring = false;
    // One visitor serves both passes, switched by the scoring flag it captures by reference. While
    // the flag is off it only adds to overlap; mappedTo is still empty then and must not be read.
    const auto visit = [&](std::int64_t length, const std::vector<std::uint8_t>& refRow,
                           const std::vector<std::uint8_t>& hypRow, bool scored) {
        if (!scoring) {
            for (std::int64_t h = 0; h < H; ++h) {
                if (!hypRow[static_cast<std::size_t>(h)]) continue;
                for (std::int64_t r = 0; r < R; ++r)
                    if (refRow[static_cast<std::size_t>(r)]) overlap[static_cast<std::size_t>(h * R + r)] += length;
            }
            return;
        }
        if (!scored) return;
        std::int64_t nRef = 0, nHyp = 0, nCorrect = 0;
        for (std::int64_t r = 0; r < R; ++r) nRef += refRow[static_cast<std::size_t>(r)];
        for (std::int64_t h = 0; h < H; ++h) {
            if (!hypRow[static_cast<std::size_t>(h)]) continue;
            ++nHyp;
            const std::int64_t r = mappedTo[static_cast<std::size_t>(h)];
            if (r >= 0 && refRow[static_cast<std::size_t>(r)]) ++nCorrect;
        }
        // Per frame, the surplus of reference speakers is missed, the surplus of hypothesis
        // speakers is false alarm, and matched slots without the right speaker are confusion. With
        // two reference speakers, one hypothesis speaker and no correct match, a frame adds 1
        // miss, 1 confusion and 2 to the reference total.
        miss += length * std::max<std::int64_t>(0, nRef - nHyp);
        falseAlarm += length * std::max<std::int64_t>(0, nHyp - nRef);
        confusion += length * (std::min(nRef, nHyp) - nCorrect);
        totalRef += length * nRef;
    };
    sweep.run(visit);

    mappedTo.assign(static_cast<std::size_t>(H), -1);
    const std::int64_t M = std::max(R, H);
    const std::int64_t top = overlap.empty() ? 0 : *std::max_element(overlap.begin(), overlap.end());
    // The solver gets a square matrix of costs, so overlaps are turned round as top minus overlap,
    // and padding cells cost as much as no overlap. One hypothesis speaker with overlaps {30, 5}
    // gives the rows {0, 25} and {30, 30}, and the cheapest choice is the pair that shares 30
    // frames.
    std::vector<std::int64_t> cost(static_cast<std::size_t>(M * M), top);
    for (std::int64_t h = 0; h < H; ++h)
        for (std::int64_t r = 0; r < R; ++r)
            cost[static_cast<std::size_t>(h * M + r)] = top - overlap[static_cast<std::size_t>(h * R + r)];
    const std::vector<int> assigned = HungarianAssignment::solve(cost, static_cast<std::size_t>(M));
    for (std::int64_t h = 0; h < H; ++h) {
        const std::int64_t r = assigned[static_cast<std::size_t>(h)];
        // Padding columns and pairs that never speak together are refused. Such a hypothesis
        // speaker keeps -1 and does not appear in result.mapping.
        if (r >= 0 && r < R && overlap[static_cast<std::size_t>(h * R + r)] > 0) {
            mappedTo[static_cast<std::size_t>(h)] = r;
            result.mapping[hypTable.labels[static_cast<std::size_t>(h)]] = refTable.labels[static_cast<std::size_t>(r)];
        }
    }

    scoring = true;
    sweep.run(visit);
    result.miss = static_cast<double>(miss) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarm) * frameStep;
    result.confusion = static_cast<double>(confusion) * frameStep;
    result.totalRefSpeech = static_cast<double>(totalRef) * frameStep;
    // Without scored reference speech there is nothing to divide by, and der keeps its initial
    // value.
    if (result.totalRefSpeech > 0)
        result.der = (result.confusion + (result.falseAlarm + result.miss)) / result.totalRefSpeech;
    return result;
}

// Uses only lines whose first field is SPEAKER and skips the rest. Counting fields from 0, field 3
// is the start, 4 the duration and 7 the speaker, so 2.5 and 1.5 become a segment from 2.5 to 4.0.
// One unreadable SPEAKER line fails the whole parse.
std::vector<DERSpeakerSegment> parseRTTM(const std::string& text) {
    std::vector<DERSpeakerSegment> segments;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Skipped and blank lines count too, so the number in the error message is the line's
        // place in the text.
        ++number;
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string field; fields >> field;) f.push_back(field);
        if (f.empty() || f[0] != "SPEAKER") continue;
        // Read whole and without the locale: "0.5s" or "1,5" is no time, and a decimal comma locale
        // must not turn "0.5" into 0.
        const auto start = f.size() >= 8 ? TextValue::parseDouble(f[3]) : std::nullopt;
        const auto duration = f.size() >= 8 ? TextValue::parseDouble(f[4]) : std::nullopt;
        if (!start || !duration || !std::isfinite(*start) || !std::isfinite(*duration))
            throw ArgumentError("RTTM", "line " + std::to_string(number) + " is not a readable SPEAKER line");
        segments.push_back({f[7], *start, *start + *duration});
    }
    return segments;
}

}  // namespace DuzudAdeve::DiarizationDER
