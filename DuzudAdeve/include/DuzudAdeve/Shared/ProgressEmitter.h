#pragma once
#include <exception>
#include <memory>
#include <mutex>

#include "DuzudAdeve/Shared/AsyncThrowingStream.h"

namespace DuzudAdeve {

// Turns one transcription's progress into a stream of fractions: 0.0 at the start, the reported
// fractions clamped to [0, 1], then 1.0 and the end (or the error). One session at a time.
class ProgressEmitter {
public:
    using Stream = AsyncThrowingStream<double>;

    // The current session's stream, or a new session's (publishing 0.0) when idle.
    std::shared_ptr<Stream> ensureSession();
    void report(double progress);
    void finishSession();
    void failSession(std::exception_ptr error);
    bool isActive() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Stream> stream_;
    bool isActive_ = false;
};

}  // namespace DuzudAdeve
