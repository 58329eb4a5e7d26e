/*
 * Sends the usage ping from a background task when a timed check finds one due, and records the
 * day once the answer settles it. Both timers post to the main queue, where pingIfDue() runs; its
 * detached task posts the status back the same way to handle(). sending_ is a plain bool and
 * relies on both methods running on that one thread. The posted closures reach the reporter
 * through the shared self_ cell, so one that runs after destruction finds null and does nothing.
 */
#include "LorvanCore/Services/UsageReporter.h"

#include "LorvanCore/Services/Log.h"
#include "LorvanCore/Services/UsageCount.h"
#include "platform/foundation/ThreadPool.h"

namespace LorvanCore {

UsageReporter::UsageReporter(platform::UserDefaults& defaults, std::function<bool()> countsAsActiveUser,
                             Configuration configuration, MainQueue postToMain,
                             std::shared_ptr<platform::HttpClient> http, platform::TimerService& timers,
                             platform::AbsoluteClock& clock)
    : defaults_(defaults),
      countsAsActiveUser_(std::move(countsAsActiveUser)),
      configuration_(std::move(configuration)),
      postToMain_(std::move(postToMain)),
      // The process's client lives until exit; it is borrowed, not owned.
      http_(http ? std::move(http)
                 : std::shared_ptr<platform::HttpClient>(std::shared_ptr<void>(), &platform::HttpClient::shared())),
      timers_(timers),
      clock_(clock),
      self_(std::make_shared<std::atomic<UsageReporter*>>(this)) {}

UsageReporter::~UsageReporter() {
    first_.cancel();
    repeating_.cancel();
    // Destroy on the main thread: a posted closure loads this pointer and then calls through it,
    // and the atomic does not keep the object alive in between.
    self_->store(nullptr);
}

std::string UsageReporter::currentVersion() {
#ifdef MIRAVO_VERSION
    return MIRAVO_VERSION;
#else
    return "?";
#endif
}

void UsageReporter::start() {
    if (!configuration_.updaterAvailable || first_) return;
    auto self = self_;
    auto post = postToMain_;
    auto check = [self, post] {
        post([self] {
            if (auto* reporter = self->load()) reporter->pingIfDue();
        });
    };
    first_ = timers_.schedule(configuration_.firstCheck, check);
    repeating_ = timers_.scheduleRepeating(configuration_.interval, check);
}

bool UsageReporter::pingIfDue() {
    if (sending_) return false;
    // Read once and carried through to handle(): a ping checked at 23:59:50 and answered at
    // 00:00:05 is recorded under the day of the check.
    const auto checkTime = clock_.now();
    if (!UsageCount::isDue(countsAsActiveUser_(), defaults_.string(UsageCount::Keys::lastDay), checkTime)) return false;
    sending_ = true;

    platform::HttpRequest request;
    request.method = "POST";
    request.url = configuration_.endpoint;
    request.timeout = std::chrono::seconds(20);
    request.headers.set("Content-Type", "application/json");
    request.body = UsageCount::body(UsageCount::installID(defaults_), configuration_.version);

    auto self = self_;
    auto post = postToMain_;
    platform::detachedTask([self, post, http = http_, request = std::move(request), checkTime] {
        int status = 0;
        try {
            status = http->send(request).status;
        } catch (const std::exception&) {
            status = 0;  // no HTTP answer: tried again at the next check
        }
        post([self, status, checkTime] {
            if (auto* reporter = self->load()) reporter->handle(status, checkTime);
        });
    });
    return true;
}

void UsageReporter::handle(int status, std::chrono::system_clock::time_point checkTime) {
    sending_ = false;
    // Asked again because the answer can have changed during the request; on false no day is
    // stored, even for a settling status.
    if (UsageCount::settles(status) && countsAsActiveUser_()) {
        defaults_.set(UsageCount::Keys::lastDay, UsageCount::day(checkTime));
        if (status >= 400) Log::file("usage count: refused with " + std::to_string(status));
    }
    // Emitted last, so observers find sending_ cleared and the day already stored.
    exchangeFinished.emit();
}

}  // namespace LorvanCore
