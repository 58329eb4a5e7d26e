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
    std::vector<int> ofSegment;
};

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

void checkTimes(const std::vector<DERSpeakerSegment>& segments, const char* argument) {
    for (const auto& segment : segments)
        if (!std::isfinite(segment.start) || !std::isfinite(segment.end))
            throw ArgumentError(argument, "holds a time that is not finite (speaker " + segment.speaker + ")");
}

// Frames of [start, end): nearest frame at both ends, halves going down.
void markGrid(const std::vector<DERSpeakerSegment>& segments, const LabelTable& table, std::int64_t frames,
              double frameStep, std::vector<std::uint8_t>& grid) {
    const auto speakers = static_cast<std::int64_t>(table.labels.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        if (!(segment.start < segment.end)) continue;
        const auto first = static_cast<std::int64_t>(std::ceil(segment.start / frameStep - 0.5));
        const auto last = static_cast<std::int64_t>(std::ceil(segment.end / frameStep - 0.5));
        const std::int64_t k = table.ofSegment[i];
        for (std::int64_t f = std::max<std::int64_t>(first, 0); f < std::min(last, frames); ++f)
            grid[static_cast<std::size_t>(f * speakers + k)] = 1;
    }
}

std::vector<std::uint8_t> collarMask(const std::vector<DERSpeakerSegment>& ref, std::int64_t frames, double frameStep,
                                     double collar) {
    std::vector<std::uint8_t> scored(static_cast<std::size_t>(frames), 1);
    if (collar <= 0) return scored;
    for (const auto& segment : ref) {
        if (!(segment.start < segment.end)) continue;
        for (const double boundary : {segment.start, segment.end}) {
            const auto low = static_cast<std::int64_t>(std::floor((boundary - collar / 2) / frameStep));
            const auto high = static_cast<std::int64_t>(std::ceil((boundary + collar / 2) / frameStep));
            for (std::int64_t f = std::max<std::int64_t>(low, 0); f < std::min(high, frames); ++f)
                scored[static_cast<std::size_t>(f)] = 0;
        }
    }
    return scored;
}

}  // namespace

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

    double maxEnd = 0;
    for (const auto* list : {&ref, &hyp})
        for (const auto& segment : *list) maxEnd = std::max(maxEnd, segment.end);
    const double lastFrame = std::ceil(maxEnd / frameStep);
    if (lastFrame > largestFrame) throw ArgumentError("frameStep", "gives more frames than can be counted");
    const auto N = static_cast<std::int64_t>(lastFrame) + 1;

    DERResult result;
    if (R == 0 && H == 0) return result;

    std::vector<std::uint8_t> refGrid(static_cast<std::size_t>(N * R), 0);
    std::vector<std::uint8_t> hypGrid(static_cast<std::size_t>(N * H), 0);
    markGrid(ref, refTable, N, frameStep, refGrid);
    markGrid(hyp, hypTable, N, frameStep, hypGrid);

    std::vector<std::int64_t> overlap(static_cast<std::size_t>(H * R), 0);
    for (std::int64_t f = 0; f < N; ++f) {
        const std::uint8_t* hypRow = hypGrid.data() + f * H;
        const std::uint8_t* refRow = refGrid.data() + f * R;
        for (std::int64_t h = 0; h < H; ++h) {
            if (!hypRow[h]) continue;
            for (std::int64_t r = 0; r < R; ++r) overlap[static_cast<std::size_t>(h * R + r)] += refRow[r];
        }
    }

    std::vector<std::int64_t> mappedTo(static_cast<std::size_t>(H), -1);
    const std::int64_t M = std::max(R, H);
    const std::int64_t top = overlap.empty() ? 0 : *std::max_element(overlap.begin(), overlap.end());
    std::vector<std::int64_t> cost(static_cast<std::size_t>(M * M), top);
    for (std::int64_t h = 0; h < H; ++h)
        for (std::int64_t r = 0; r < R; ++r)
            cost[static_cast<std::size_t>(h * M + r)] = top - overlap[static_cast<std::size_t>(h * R + r)];
    const std::vector<int> assigned = HungarianAssignment::solve(cost, static_cast<std::size_t>(M));
    for (std::int64_t h = 0; h < H; ++h) {
        const std::int64_t r = assigned[static_cast<std::size_t>(h)];
        if (r >= 0 && r < R && overlap[static_cast<std::size_t>(h * R + r)] > 0) {
            mappedTo[static_cast<std::size_t>(h)] = r;
            result.mapping[hypTable.labels[static_cast<std::size_t>(h)]] = refTable.labels[static_cast<std::size_t>(r)];
        }
    }

    const std::vector<std::uint8_t> scored = collarMask(ref, N, frameStep, collar);
    std::int64_t miss = 0, falseAlarm = 0, confusion = 0, totalRef = 0;
    for (std::int64_t f = 0; f < N; ++f) {
        if (!scored[static_cast<std::size_t>(f)]) continue;
        const std::uint8_t* hypRow = hypGrid.data() + f * H;
        const std::uint8_t* refRow = refGrid.data() + f * R;
        std::int64_t nRef = 0, nHyp = 0, nCorrect = 0;
        for (std::int64_t r = 0; r < R; ++r) nRef += refRow[r];
        for (std::int64_t h = 0; h < H; ++h) {
            if (!hypRow[h]) continue;
            ++nHyp;
            const std::int64_t r = mappedTo[static_cast<std::size_t>(h)];
            if (r >= 0 && refRow[r]) ++nCorrect;
        }
        miss += std::max<std::int64_t>(0, nRef - nHyp);
        falseAlarm += std::max<std::int64_t>(0, nHyp - nRef);
        confusion += std::min(nRef, nHyp) - nCorrect;
        totalRef += nRef;
    }
    result.miss = static_cast<double>(miss) * frameStep;
    result.falseAlarm = static_cast<double>(falseAlarm) * frameStep;
    result.confusion = static_cast<double>(confusion) * frameStep;
    result.totalRefSpeech = static_cast<double>(totalRef) * frameStep;
    if (result.totalRefSpeech > 0)
        result.der = (result.confusion + (result.falseAlarm + result.miss)) / result.totalRefSpeech;
    return result;
}

std::vector<DERSpeakerSegment> parseRTTM(const std::string& text) {
    std::vector<DERSpeakerSegment> segments;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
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
