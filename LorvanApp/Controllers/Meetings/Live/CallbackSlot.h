#pragma once
#include <functional>
#include <mutex>
#include <utility>

#include "LorvanCore/Live/LivePreview.h"

namespace LorvanApp {

// A thread-safe slot for one handler, through which the transcriber and the diarizer reach the live
// session from their own threads. The owner installs the handler once its users exist; a fire copies
// it under the lock and calls the copy outside. Nothing is queued: a fire with no handler is lost.
template <class... Args>
class CallbackSlot {
public:
    using Handler = std::function<void(Args...)>;

    void install(Handler handler) {
        std::lock_guard lock(lock_);
        handler_ = std::move(handler);
    }

    void fire(Args... args) const {
        Handler copy;
        {
            std::lock_guard lock(lock_);
            copy = handler_;
        }
        if (copy) copy(args...);
    }

private:
    mutable std::mutex lock_;
    Handler handler_;
};

// Fired when turns or speakers changed.
using ChangeSignal = CallbackSlot<>;
// Carries each preview event of the transcriber.
using PreviewBox = CallbackSlot<const LorvanCore::LivePreviewEvent&>;

}  // namespace LorvanApp
