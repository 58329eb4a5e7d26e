/*
 * Brings the main window up in stages: show finds or opens it, polling until it exists, and
 * activate raises it and asks for focus. Deferred steps pass through the main queue and check
 * self_, whose pointer the destructor clears, before they use the object. Each activation also
 * leaves a hold in holds_ for a while, which applicationDidResignActive spends on taking focus
 * back.
 */
#include "LorvanApp/Controllers/Shell/MainWindowActivation.h"

namespace LorvanApp {

MainWindowActivation::MainWindowActivation(WindowHost& host, std::function<void(LorvanCore::AppSection)> requestSection,
                                           platform::TimerService& timers, MainQueue postToMain,
                                           std::function<void(std::string_view)> logFile)
    : host_(host),
      requestSection_(std::move(requestSection)),
      timers_(timers),
      post_(std::move(postToMain)),
      logFile_(std::move(logFile)),
      self_(std::make_shared<MainWindowActivation*>(this)) {}

MainWindowActivation::~MainWindowActivation() {
    // Timers still armed find the object gone and do nothing.
    *self_ = nullptr;
}

// Runs `job` on the main thread after `delay`, unless this object is gone by then.
void MainWindowActivation::after(std::chrono::milliseconds delay, std::function<void()> job) {
    std::weak_ptr<MainWindowActivation*> weak = self_;
    // Copied because the timer may fire after this object and its members are gone; whether it
    // still lives is checked only when the posted job runs.
    auto post = post_;
    timers_.schedule(delay, [weak, post, job = std::move(job)] {
        post([weak, job] {
            auto self = weak.lock();
            if (self && *self) job();
        });
    });
}

void MainWindowActivation::show(std::optional<LorvanCore::AppSection> section) {
    // Drops the window kept in front by an earlier show, so keepInFront has to be called after
    // show.
    inFront_ = nullptr;
    if (section) requestSection_(*section);
    auto bring = [this] { host_.bringMainWindowForward(); };
    if (host_.hasMainWindow()) {
        activate(bring);
        return;
    }
    // Opened without focus, because activate asks for it later. Only when the window never appears
    // does finishShow send the link again with activation.
    host_.openMainWindowLink(false);
    if (host_.hasMainWindow()) {
        finishShow();
        return;
    }
    waitForWindow(windowPollAttempts, [this] { finishShow(); });
}

void MainWindowActivation::finishShow() {
    if (host_.hasMainWindow()) {
        activate([this] { host_.bringMainWindowForward(); });
        return;
    }
    host_.openMainWindowLink(true);
}

void MainWindowActivation::waitForWindow(int attempts, std::function<void()> then) {
    if (host_.hasMainWindow() || attempts == 0) {
        then();
        return;
    }
    // 40 attempts at 25 ms wait about one second; after that `then` runs even without a window.
    after(windowPoll, [this, attempts, then] { waitForWindow(attempts - 1, then); });
}

void MainWindowActivation::keepInFront(std::function<void()> raise) {
    inFront_ = std::move(raise);
}

void MainWindowActivation::activate(std::function<void()> bring) {
    // Every run of `then` comes from a job that finds this object alive first.
    auto then = [this, bring = std::move(bring)] {
        bring();
        // Read at each run, so a raise set after show still takes part. The copy keeps the
        // function alive if it calls keepInFront itself.
        if (auto raise = inFront_) raise();
    };
    host_.hidePanels();
    if (!host_.otherAppIsFullScreen()) host_.setActivationPolicy(ActivationPolicy::regular);
    std::weak_ptr<MainWindowActivation*> weak = self_;
    post_([weak, then] {
        auto self = weak.lock();
        if (!self || !*self) return;
        MainWindowActivation& activation = **self;
        activation.host_.activateApplication();
        then();
        auto hold = std::make_shared<Hold>();
        hold->then = then;
        // The vector keeps the hold alive; the jobs below have only a weak pointer, which finds
        // nothing once a resignation has used the hold up.
        activation.holds_.push_back(hold);
        std::weak_ptr<Hold> weakHold = hold;
        activation.after(holdPeriod, [&activation, weakHold] {
            std::erase_if(activation.holds_, [&](const auto& h) { return h == weakHold.lock(); });
        });
        activation.after(declineCheck, [&activation, then] {
            if (activation.host_.isApplicationActive()) return;
            activation.logFile_("window activation was declined; asking again");
            activation.host_.activateApplication();
            then();
        });
    });
}

void MainWindowActivation::applicationDidResignActive() {
    // Each hold fires at most once; later resignations are not watched.
    auto fired = std::move(holds_);
    holds_.clear();
    // Two activations within the hold period leave two holds, so one loss of focus posts two
    // requests, each with its own `then`.
    for (const auto& hold : fired) {
        logFile_("window lost activation right after opening; taking it back");
        std::weak_ptr<MainWindowActivation*> weak = self_;
        post_([weak, then = hold->then] {
            auto self = weak.lock();
            if (!self || !*self) return;
            (*self)->host_.activateApplication();
            then();
        });
    }
}

}  // namespace LorvanApp
