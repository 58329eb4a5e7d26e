// The probing long-audio path: the first chunks decoded in three layouts, one layout chosen from
// their readings for the rest of the recording, every chunk on one recogniser in turn.
#include <algorithm>

#include "ChunkProcessor+Window.h"
#include "DuzudAdeve/src/ASR/Parakeet/DualDecodeProbe.h"

namespace DuzudAdeve {

namespace {

// At 0.08 seconds a frame the window lasts 14.96 seconds and the warm-up 0.56.
constexpr std::int64_t kWindow = 239360;  // 187 encoder frames
constexpr std::int64_t kWarmup = 8960;    // 7 encoder frames
constexpr std::size_t kProbeChunks = 3;

// The sort is stable, so tokens with equal timestamps keep the order the merge gave them.
void sortByTimestamp(std::vector<ChunkToken>& tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const ChunkToken& a, const ChunkToken& b) { return a.timestamp < b.timestamp; });
}

}  // namespace

// Decodes chunk 0 once, then up to three more chunks in each layout, lets the probe pick a layout
// from those readings, decodes the rest in that layout alone and merges everything in order. All
// decoding runs one chunk at a time on a single recogniser, the first worker if there is one.
ASRResult ChunkProcessor::processWithDualDecodeArbitration(
    AsrManager& manager, const std::vector<AsrManager*>& workers, int decoderLayers, int maxModelSamples,
    std::optional<AsrModelVersion> /*modelVersion*/, std::chrono::steady_clock::time_point startTime,
    const ProgressHandler& progressHandler, std::optional<Language> language, std::stop_token stop) const {
    const AppLogger probeLogger("ChunkProcessor");
    const std::int64_t stride = strideSamples(kWindow);
    const std::int64_t speechEnd = speechEndSamples();
    const std::vector<ChunkStartDecision> layoutA = silenceAlignedChunkStarts(kWindow, stride, false);
    const std::vector<ChunkStartDecision> layoutB = silenceAlignedChunkStarts(kWindow, stride, true);
    const std::vector<ChunkStartDecision> layoutC = regularChunkStarts(stride);
    AsrManager& decoder = workers.empty() ? manager : *workers.front();
    // An empty recording has no chunk to decode, whatever the start list says.
    if (totalSamples <= 0 || layoutA.empty()) return makeResult(manager, {}, startTime);

    const auto decodeAt = [&](const std::vector<ChunkStartDecision>& layout, std::size_t index, std::int64_t warmup) {
        return decodeOneChunk(layout[index].start, static_cast<int>(index), kWindow, warmup, speechEnd, decoder,
                              decoderLayers, maxModelSamples, language, stop);
    };
    const auto report = [&](std::size_t done) {
        if (progressHandler)
            progressHandler(std::min(static_cast<double>(done) / static_cast<double>(layoutA.size()), 1.0));
    };

    std::vector<std::vector<ChunkToken>> results;
    results.reserve(layoutA.size());
    // Chunk 0 is read in layout A without warm-up and opens the result whichever layout wins.
    results.push_back(decodeAt(layoutA, 0, 0));
    report(1);

    // Probe: a chunk that starts where A's does is A's reading, never decoded again.
    const std::size_t probeCount = std::min(layoutA.size() - 1, kProbeChunks);
    DualDecodeProbe probe;
    for (std::size_t j = 1; j <= probeCount; ++j) {
        chunkwindow::throwIfCancelled(stop);
        std::vector<ChunkToken> a = decodeAt(layoutA, j, 0);
        std::vector<ChunkToken> b = a;
        // Where B has no chunk at this index, A's reading stands in, which keeps the three probe
        // lists equally long.
        if (j < layoutB.size()) {
            const ChunkStartDecision& decision = layoutB[j];
            // The warm-up is cut to the chunk's start because no more audio than that precedes it.
            // Even at the same start, a warm-up makes B's reading differ from A's, so it is
            // decoded separately unless both start at 0.
            if (decision.useWarmupPrefix && !(decision.start == 0 && layoutA[j].start == 0))
                b = decodeAt(layoutB, j, std::min(decision.start, kWarmup));
            else if (!decision.useWarmupPrefix && decision.start != layoutA[j].start) b = decodeAt(layoutB, j, 0);
        }
        std::vector<ChunkToken> c = a;
        if (j < layoutC.size() && layoutC[j].start != layoutA[j].start) c = decodeAt(layoutC, j, 0);
        probe.a.push_back(std::move(a));
        probe.b.push_back(std::move(b));
        probe.c.push_back(std::move(c));
    }
    // The metrics have to be taken before the chosen lists are moved out of the probe below.
    const DualDecodeProbe::Metrics metrics = probe.metrics(overlapSeconds);
    const DualDecodeProbe::Layout chosen = DualDecodeProbe::choose(metrics);
    probeLogger.debug(DualDecodeProbe::logLine(metrics, chosen));

    const bool withWarmup = chosen == DualDecodeProbe::Layout::B;
    const auto& layout = chosen == DualDecodeProbe::Layout::A ? layoutA : withWarmup ? layoutB : layoutC;
    auto& probed = chosen == DualDecodeProbe::Layout::A ? probe.a : withWarmup ? probe.b : probe.c;
    for (auto& list : probed) results.push_back(std::move(list));
    if (probeCount > 0) report(probeCount + 1);
    // The chunk that reaches the speech end is the last: later starts would only repeat it.
    const std::int64_t audioEnd = std::clamp<std::int64_t>(speechEnd, 0, totalSamples);
    // Uses the same warm-up rule for the end test and for the decoding, so both work from the same
    // span.
    const auto warmupAt = [&](std::size_t i) {
        return withWarmup && i > 0 && layout[i].useWarmupPrefix ? std::min(layout[i].start, kWarmup) : 0;
    };
    const auto reachesEnd = [&](std::size_t i) {
        return i < layout.size() &&
               chunkwindow::chunkSpan(layout[i].start, kWindow, warmupAt(i), audioEnd, true).isLast;
    };
    // The last probed chunk may already reach the end of speech, in which case the loop below does
    // not run.
    bool ended = reachesEnd(probeCount);
    for (std::size_t i = probeCount + 1; i < layout.size() && !ended; ++i) {
        chunkwindow::throwIfCancelled(stop);
        results.push_back(decodeAt(layout, i, warmupAt(i)));
        report(i + 1);
        ended = reachesEnd(i);
    }

    std::vector<ChunkToken> merged = results.front();
    if (results.size() > 1) {
        // The vocabulary and both id tables are built once and serve every merge.
        const TokenVocabulary vocabulary = manager.vocabulary();
        const auto safeIds = spliceSafeTokenIds(vocabulary);
        const auto variants = caseVariantCanonicalIds(vocabulary);
        // Merging runs left to right, each chunk against all that came before it, so results must
        // be in chunk order.
        for (std::size_t k = 1; k < results.size(); ++k) merged = mergeChunks(merged, results[k], safeIds, variants);
        sortByTimestamp(merged);
        merged = collapseSeamWordDuplicates(merged, vocabulary);
    } else {
        // A single chunk has no seam, so the merge and the duplicate collapse are left out.
        sortByTimestamp(merged);
    }
    return makeResult(manager, merged, startTime);
}

}  // namespace DuzudAdeve
