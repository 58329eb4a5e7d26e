/*
 * Publishes progress through one stream per session, with mutex_ guarding both the stream and the
 * active flag. ensureSession opens it at 0.0 or returns the open one; finishing or failing clears
 * it, so the next call starts afresh.
 */
#include "DuzudAdeve/Shared/ProgressEmitter.h"

#include <algorithm>

namespace DuzudAdeve {

std::shared_ptr<ProgressEmitter::Stream> ProgressEmitter::ensureSession() {
    std::lock_guard lock(mutex_);
    if (stream_) return stream_;
    stream_ = std::make_shared<Stream>();
    isActive_ = true;
    stream_->yield(0.0);
    return stream_;
}

// Reports outside a session are dropped.
void ProgressEmitter::report(double progress) {
    std::lock_guard lock(mutex_);
    if (!isActive_ || !stream_) return;
    stream_->yield(std::clamp(progress, 0.0, 1.0));
}

void ProgressEmitter::finishSession() {
    std::lock_guard lock(mutex_);
    if (!isActive_) return;
    if (stream_) {
        stream_->yield(1.0);
        stream_->finish();
    }
    stream_.reset();
    isActive_ = false;
}

// Ends the stream with the error and without a final 1.0.
void ProgressEmitter::failSession(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (stream_) stream_->finish(error);
    stream_.reset();
    isActive_ = false;
}

bool ProgressEmitter::isActive() const {
    std::lock_guard lock(mutex_);
    return isActive_;
}

}  // namespace DuzudAdeve
