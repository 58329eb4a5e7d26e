import QtQuick
import Miravo.Design

// Fades the content that scrolls under the ask bar: from clear to `color`, bottom-aligned in its parent
// and `height` tall, taking no clicks. The lowest `solid` points, where the bar and its suggestion chips
// float, are the full colour, so no text shows faintly between or behind them.
Rectangle {
    id: fade
    property color tint: Theme.canvas
    property real solid: 0
    // Where the full colour begins, as a fraction of the height.
    readonly property real full: fade.height > 0 ? Math.max(0, Math.min(1, 1 - fade.solid / fade.height)) : 1

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    enabled: false
    Accessible.ignored: true
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.rgba(fade.tint.r, fade.tint.g, fade.tint.b, 0) }
        GradientStop { position: 0.45 * fade.full; color: Qt.rgba(fade.tint.r, fade.tint.g, fade.tint.b, 0.9) }
        GradientStop { position: fade.full; color: fade.tint }
    }
}
