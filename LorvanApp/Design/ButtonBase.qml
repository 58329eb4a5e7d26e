import QtQuick
import QtQuick.Templates as T

// What every button of the application's own does beyond its look: Tab reaches it and the focus ring
// shows it; Space, Return and Enter press it; a screen reader finds a named button and can press it
// (Qt 6.4's templates answer the press action with nothing).
T.AbstractButton {
    id: control
    // The focus ring's corner radius, to follow the button's own shape.
    property real focusRadius: 8
    // How much of the look shows, for buttons revealed under the pointer or with the focus. The
    // button itself stays opaque: Qt gives an item at opacity 0 no screen box, so a reader or magnifier
    // following the focus would find nothing while the reveal runs.
    property real reveal: 1

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    Accessible.role: Accessible.Button
    Accessible.name: control.text
    Accessible.onPressAction: control.activate()
    Accessible.onToggleAction: control.activate()
    Keys.onReturnPressed: control.activate()
    Keys.onEnterPressed: control.activate()

    // What a click does, for a reader's press and for Return: a checkable button flips and says so first.
    function activate() {
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    FocusRing {
        target: control
        shown: control.visualFocus
        radius: control.focusRadius
    }
}
