import QtQuick

// The look of a pull-down menu shown as a button (the model choosers): the menu row on the plain
// surface, which adds the wash and the disabled fade.
ButtonBase {
    id: control

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        contentItem: MenuRow { text: control.text }
    }
}
