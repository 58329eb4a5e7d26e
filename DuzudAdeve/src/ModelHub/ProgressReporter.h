#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "DuzudAdeve/ModelHub/DownloadProgress.h"
#include "DuzudAdeve/ModelHub/FileDownloader.h"

namespace DuzudAdeve {

// Turns transferred bytes into progress reports weighted into the caller's range.
struct ProgressReporter {
    DownloadProgressHandler handler;
    double downloadPhaseWeight = 1.0;

    // The byte callback for one file of a sequential download; empty without a handler.
    FileDownloader::ByteCallback liveBytesCallback(int64_t baseBytes, int64_t totalBytes, int fileIndex,
                                                   int totalFiles) const;
};

// Merges the byte counts of files transferred at the same time; reported fractions never decrease.
class ConcurrentProgress {
public:
    ConcurrentProgress(ProgressReporter reporter, int64_t totalBytes, int totalFiles);

    FileDownloader::ByteCallback liveBytesCallback(int fileIndex);
    // Returns the number of finished files after this one.
    int fileCompleted(int fileIndex, int64_t size);

private:
    struct Counters {
        std::map<int, int64_t> inFlightBytes;
        int64_t completedBytes = 0;
        int completedFiles = 0;
        double maxFraction = 0;
    };
    void emitLocked(Counters& counters, int phaseFiles);

    std::mutex mutex_;
    Counters state_;
    ProgressReporter reporter_;
    int64_t totalBytes_;
    int totalFiles_;
};

}  // namespace DuzudAdeve
