import QtQuick
import QtQuick.Templates as T

// One choice of several, without a look of its own: a reader hears a radio button, checked while it is
// the `current` choice.
T.RadioButton {
    id: control
    property bool current: false
    property real focusRadius: 8
    property string unavailableReason
    // The look, on the plain button surface; a control may give its own contentItem instead.
    default property Item label

    padding: 0
    indicator: null
    hoverEnabled: true
    // A disabled control is not offered to the keyboard, nor to a reader as one it can focus.
    focusPolicy: control.enabled ? Qt.StrongFocus : Qt.NoFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    // The caller's selection decides which choice is current: a click asks for it and changes nothing here.
    checkable: false
    autoExclusive: false
    checked: control.current
    Accessible.name: control.text

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        contentItem: control.label
    }

    ButtonBehavior {
        control: control
        focusRadius: control.focusRadius
        unavailableReason: control.unavailableReason
    }
}
