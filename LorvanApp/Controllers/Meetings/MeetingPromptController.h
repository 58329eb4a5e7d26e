#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "meet/Calls/MeetingWindow.h"
#include "platform/foundation/Clock.h"

namespace LorvanApp {

// A screen as the placement sees it: its whole frame and the part windows may use (without panels).
// Y grows downwards, as on X11.
struct PromptScreen {
    LorvanMeet::WindowFrame frame;
    LorvanMeet::WindowFrame available;
};

// The window that carries the card: frameless, never focused, above everything, on every desktop.
class PromptPanel {
public:
    virtual ~PromptPanel() = default;
    // The panel's size with its 32-point clear margin around the card.
    struct Size {
        double width = 0, height = 0;
    };
    virtual Size fittingSize() const = 0;
    virtual void showAt(std::optional<LorvanMeet::WindowFrame> frame) = 0;
    virtual void close() = 0;
};

// Makes the panel for one showing; the actions are the wrapped Record and close actions.
using PromptPanelFactory = std::function<std::unique_ptr<PromptPanel>(
    const LorvanMeet::MeetingWindow&, std::function<void()> onStart, std::function<void()> onDismiss)>;

// Owns the record-this-call panel and its 25-second timer. One showing ends in exactly one way:
// Record (onStart), the close button or the time-out (onDismiss), or hide() (no callback).
// Used on the UI thread; the timer's callback comes back to it through `post`.
class MeetingPromptController {
public:
    using Post = std::function<void(std::function<void()>)>;
    struct Screens {
        std::vector<PromptScreen> screens;  // the system's order; the first is the main screen
        double pointerX = 0, pointerY = 0;
    };

    // Throws std::invalid_argument for an empty factory: a call offered later would find no window.
    MeetingPromptController(PromptPanelFactory factory, std::function<Screens()> screens, Post post,
                            platform::TimerService& timers);
    ~MeetingPromptController();

    double visibleFor = 25;

    void show(const LorvanMeet::MeetingWindow& meeting, std::function<void()> onStart, std::function<void()> onDismiss);
    void hide();
    bool isShowing() const { return panel_ != nullptr; }

    // The panel's frame: centred at the top of the available area of the screen under the pointer
    // (else the first screen), the card 8 points below its top edge; none without any screen.
    static std::optional<LorvanMeet::WindowFrame> placement(const Screens& screens, PromptPanel::Size size);

private:
    PromptPanelFactory factory_;
    std::function<Screens()> screens_;
    Post post_;
    platform::TimerService& timers_;
    std::unique_ptr<PromptPanel> panel_;
    platform::TimerHandle autoDismiss_;
    // Each showing's token: a timer or action of an earlier showing finds it changed and does nothing.
    std::shared_ptr<int> showing_;
    std::shared_ptr<MeetingPromptController*> self_;
};

}  // namespace LorvanApp
