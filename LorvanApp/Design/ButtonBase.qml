import QtQuick
import QtQuick.Templates as T

// The application's push button without a look of its own: keys, reader and focus ring (ButtonBehavior).
T.AbstractButton {
    id: control
    // The focus ring's corner radius, to follow the button's own shape.
    property real focusRadius: 8
    property string unavailableReason
    // How much of the look shows, for buttons revealed under the pointer or with the focus. The
    // button itself stays opaque: Qt gives an item at opacity 0 no screen box, so a reader or magnifier
    // following the focus would find nothing while the reveal runs.
    property real reveal: 1

    padding: 0
    hoverEnabled: true
    // A disabled control is not offered to the keyboard, nor to a reader as one it can focus.
    focusPolicy: control.enabled ? Qt.StrongFocus : Qt.NoFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    Accessible.name: control.text

    ButtonBehavior {
        control: control
        focusRadius: control.focusRadius
        unavailableReason: control.unavailableReason
    }
}
