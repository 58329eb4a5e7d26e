#include "LorvanApp/Controllers/Meetings/MeetingPromptController.h"

#include <stdexcept>

namespace LorvanApp {

namespace {

// The card's clear margin inside the panel; the card's top sits 8 points below the available area's top.
constexpr double kMargin = 32;
constexpr double kGap = 8;

bool contains(const LorvanMeet::WindowFrame& f, double x, double y) {
    return x >= f.x && x < f.x + f.width && y >= f.y && y < f.y + f.height;
}

}  // namespace

MeetingPromptController::MeetingPromptController(PromptPanelFactory factory, std::function<Screens()> screens,
                                                 Post post, platform::TimerService& timers)
    : factory_(std::move(factory)),
      screens_(std::move(screens)),
      post_(std::move(post)),
      timers_(timers),
      self_(std::make_shared<MeetingPromptController*>(this)) {
    // Refused here rather than when the first call is offered, long after launch.
    if (!factory_) throw std::invalid_argument("the record-this-call panel was given no way to make its window");
}

MeetingPromptController::~MeetingPromptController() {
    autoDismiss_.cancel();
    self_.reset();
}

std::optional<LorvanMeet::WindowFrame> MeetingPromptController::placement(const Screens& screens,
                                                                          PromptPanel::Size size) {
    if (screens.screens.empty()) return std::nullopt;
    const PromptScreen* chosen = &screens.screens.front();
    for (const PromptScreen& s : screens.screens)
        if (contains(s.frame, screens.pointerX, screens.pointerY)) {
            chosen = &s;
            break;
        }
    const auto& v = chosen->available;
    return LorvanMeet::WindowFrame{v.x + v.width / 2 - size.width / 2, v.y - kMargin + kGap, size.width, size.height};
}

void MeetingPromptController::hide() {
    autoDismiss_.cancel();
    autoDismiss_ = {};
    showing_.reset();
    if (auto panel = std::move(panel_)) panel->close();
}

void MeetingPromptController::show(const LorvanMeet::MeetingWindow& meeting, std::function<void()> onStart,
                                   std::function<void()> onDismiss) {
    hide();
    auto showing = std::make_shared<int>(0);
    showing_ = showing;
    std::weak_ptr<MeetingPromptController*> weak = self_;
    std::weak_ptr<int> thisShowing = showing;
    // The panel's own actions hide it (while the controller lives) and then tell the caller, once.
    const auto wrap = [weak, thisShowing](std::function<void()> action) {
        return [weak, thisShowing, action] {
            if (auto self = weak.lock()) {
                if (thisShowing.expired()) return;  // a button of a panel already replaced
                (*self)->hide();
            }
            if (action) action();
        };
    };
    panel_ = factory_(meeting, wrap(onStart), wrap(onDismiss));
    const auto frame = placement(screens_(), panel_->fittingSize());
    panel_->showAt(frame);

    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(visibleFor));
    autoDismiss_ = timers_.schedule(delay, [post = post_, weak, thisShowing, onDismiss] {
        post([weak, thisShowing, onDismiss] {
            // A hide() or a newer showing since then cancels this one.
            if (thisShowing.expired()) return;
            if (auto self = weak.lock()) (*self)->hide();
            if (onDismiss) onDismiss();
        });
    });
}

}  // namespace LorvanApp
