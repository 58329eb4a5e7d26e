/*
 * Polishes every item of a window's tree, children before their parent, starting at the content
 * item and doing nothing without one.
 */
#include "LorvanApp/Controllers/SettledLayout.h"

#include <QQuickItem>

namespace LorvanApp {
namespace {

void polishTree(QQuickItem& item) {
    for (QQuickItem* child : item.childItems()) polishTree(*child);
    item.ensurePolished();
}

}  // namespace

void settleLayout(QQuickWindow& window) {
    if (QQuickItem* root = window.contentItem()) polishTree(*root);
}

}  // namespace LorvanApp
