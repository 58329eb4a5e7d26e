/*
 * Converts byte counts from running downloads into weighted fractions for a progress handler. For
 * sequential downloads the caller supplies the bytes finished earlier; for parallel ones
 * ConcurrentProgress keeps the sums itself under a mutex, and both its byte callbacks and
 * fileCompleted() report through emitLocked().
 */
#include "DuzudAdeve/src/ModelHub/ProgressReporter.h"

#include <algorithm>

namespace DuzudAdeve {

FileDownloader::ByteCallback ProgressReporter::liveBytesCallback(int64_t baseBytes, int64_t totalBytes, int fileIndex,
                                                                 int totalFiles) const {
    if (!handler) return {};
    // Captures copies, so the callback may outlive the reporter. With weight 0.5, 300 earlier
    // bytes, 100 written and a total of 1000, it reports 0.2.
    return [handler = handler, weight = downloadPhaseWeight, baseBytes, totalBytes, fileIndex, totalFiles](
               int64_t written, int64_t) {
        if (totalBytes < 1) return;
        double f = totalFiles < 1
                       ? 1.0
                       : std::min(1.0, static_cast<double>(baseBytes + written) / static_cast<double>(totalBytes));
        handler(DownloadProgress{weight * f, DownloadPhase::downloading(fileIndex, totalFiles)});
    };
}

ConcurrentProgress::ConcurrentProgress(ProgressReporter reporter, int64_t totalBytes, int totalFiles)
    : reporter_(std::move(reporter)), totalBytes_(totalBytes), totalFiles_(totalFiles) {}

FileDownloader::ByteCallback ConcurrentProgress::liveBytesCallback(int fileIndex) {
    if (!reporter_.handler) return {};
    // Captures this, so the object must outlive the callbacks it hands out.
    return [this, fileIndex](int64_t written, int64_t) {
        if (totalBytes_ < 1) return;
        std::lock_guard lock(mutex_);
        // The count is cumulative for the file, hence assigned rather than added.
        state_.inFlightBytes[fileIndex] = written;
        emitLocked(state_, state_.completedFiles);
    };
}

int ConcurrentProgress::fileCompleted(int fileIndex, int64_t size) {
    std::lock_guard lock(mutex_);
    // Dropping the live count before adding the final size avoids counting the file twice; its
    // byte callbacks must have ended by now.
    state_.inFlightBytes.erase(fileIndex);
    state_.completedBytes += std::max<int64_t>(0, size);
    state_.completedFiles += 1;
    emitLocked(state_, state_.completedFiles);
    return state_.completedFiles;
}

// Call with mutex_ held. The handler runs under that lock, so it must not call back into this
// object.
void ConcurrentProgress::emitLocked(Counters& counters, int phaseFiles) {
    int64_t bytes = counters.completedBytes;
    for (const auto& [index, written] : counters.inFlightBytes) bytes += written;
    double f;
    if (totalFiles_ < 1) f = 1;
    else if (totalBytes_ < 1) f = std::min(1.0, static_cast<double>(phaseFiles) / totalFiles_);
    else f = std::min(1.0, static_cast<double>(bytes) / static_cast<double>(totalBytes_));
    counters.maxFraction = std::max(counters.maxFraction, reporter_.downloadPhaseWeight * f);
    if (reporter_.handler)
        reporter_.handler(DownloadProgress{counters.maxFraction, DownloadPhase::downloading(phaseFiles, totalFiles_)});
}

}  // namespace DuzudAdeve
