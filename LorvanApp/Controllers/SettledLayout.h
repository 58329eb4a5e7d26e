#pragma once
#include <QQuickWindow>

namespace LorvanApp {

// Positioners and layouts size themselves only when polished, and a hidden window is never polished:
// a window whose size follows its content would be mapped at the size it had when last hidden and
// grow a frame later. Polishes the window's items now, deepest first, so its size is current.
void settleLayout(QQuickWindow& window);

}  // namespace LorvanApp
