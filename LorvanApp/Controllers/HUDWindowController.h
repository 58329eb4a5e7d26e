#pragma once
#include <QPointer>
#include <QQuickWindow>

#include <memory>

class QQmlEngine;

namespace LorvanApp {

class DictationPillModel;

// The floating dictation panel: built on first show and then kept, shown and hidden by ordering it in
// and out, placed at the bottom centre of the screen under the pointer each time it is shown.
class HUDWindowController {
public:
    HUDWindowController(QQmlEngine& engine, DictationPillModel& model);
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

    QQmlEngine& engine_;
    DictationPillModel& model_;
    std::unique_ptr<QObject> object_;
    QPointer<QQuickWindow> window_;
};

}  // namespace LorvanApp
