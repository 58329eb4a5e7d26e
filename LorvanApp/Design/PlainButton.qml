import QtQuick
import QtQuick.Templates as T

// The most used button: its label as given, with only the surface's hover and press wash and the
// disabled fade (icon buttons, rows, tabs, close buttons).
T.AbstractButton {
    id: control
    default property Item label

    padding: 0
    hoverEnabled: true
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        contentItem: control.label
    }
}
