import QtQuick
import Miravo.Design

// Fades the content that scrolls under the ask bar: from clear to `color`, bottom-aligned in its parent
// and `height` tall, taking no clicks.
Rectangle {
    id: fade
    property color tint: Theme.canvas

    anchors.left: parent.left
    anchors.right: parent.right
    anchors.bottom: parent.bottom
    enabled: false
    Accessible.ignored: true
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.rgba(fade.tint.r, fade.tint.g, fade.tint.b, 0) }
        GradientStop { position: 0.45; color: Qt.rgba(fade.tint.r, fade.tint.g, fade.tint.b, 0.9) }
        GradientStop { position: 1; color: fade.tint }
    }
}
