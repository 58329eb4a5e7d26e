#pragma once
#include <QCoreApplication>
#include <QKeyEvent>

#include "LorvanApp/Previews/OffscreenScene.h"

namespace LorvanApp::testing {

// A key pressed and released in an offscreen scene's window, as the keyboard sends it, then a frame drawn.
inline void typeKey(OffscreenScene& scene, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&scene.window(), &press);
    QCoreApplication::sendEvent(&scene.window(), &release);
    scene.grab();
}

}  // namespace LorvanApp::testing
