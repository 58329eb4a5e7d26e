#pragma once
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QQmlEngine;

namespace LorvanApp {

class DictationPillModel;

// The floating dictation panel: built on first show and then kept, shown and hidden by ordering it in
// and out, placed at the bottom centre of the screen under the pointer each time it is shown. Each show
// asks whether a compositing manager runs (one can start or quit at any time); without one the panel
// loses its shadow margin and is cut to the pill's shape.
class HUDWindowController {
public:
    // `composited` answers that question; by default the X server is asked (other platforms compose).
    HUDWindowController(QQmlEngine& engine, DictationPillModel& model, std::function<bool()> composited = {});
    HUDWindowController(const HUDWindowController&) = delete;
    HUDWindowController& operator=(const HUDWindowController&) = delete;
    ~HUDWindowController();

    // Builds the panel when there is none, places it and shows it without activating anything.
    void show();
    void hide();
    // Sizes nothing (the panel follows its content) and moves the panel; does nothing without one.
    void reposition();

    QQuickWindow* window() const { return window_.data(); }

private:
    void build();
    void shape();

    QQmlEngine& engine_;
    DictationPillModel& model_;
    std::unique_ptr<QObject> object_;
    QPointer<QQuickWindow> window_;
    std::function<bool()> compositedNow_;
    bool composited_ = true;
};

}  // namespace LorvanApp
