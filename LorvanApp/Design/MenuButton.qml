import QtQuick
import QtQuick.Templates as T

// The look of a pull-down menu shown as a button (the model choosers): the menu row on the plain
// surface, which adds the wash and the disabled fade.
T.AbstractButton {
    id: control

    padding: 0
    hoverEnabled: true
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    Accessible.name: control.text

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        contentItem: MenuRow { text: control.text }
    }
}
