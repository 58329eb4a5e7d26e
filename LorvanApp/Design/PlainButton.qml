import QtQuick

// The most used button: its label as given, with only the surface's hover and press wash and the
// disabled fade (icon buttons, rows, tabs, close buttons).
ButtonBase {
    id: control
    default property Item label

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        reveal: control.reveal
        contentItem: control.label
    }
}
