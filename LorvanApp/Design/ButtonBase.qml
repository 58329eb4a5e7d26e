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
    // Qt 6.4 hands a reader's press to a disabled control too.
    Accessible.onPressAction: if (control.enabled) control.activate()
    Accessible.onToggleAction: if (control.enabled) control.activate()
    // Once however long the key is held, as Space presses it: a repeat is no new press.
    Keys.onReturnPressed: event => {
        if (!event.isAutoRepeat)
            control.activate()
    }
    Keys.onEnterPressed: event => {
        if (!event.isAutoRepeat)
            control.activate()
    }
    // Hidden while it holds the focus (its work done, or not offered on this step), it would keep the
    // focus out of sight, and Space would still press it: the next control takes it, with its ring. When
    // a whole pane or pop-up goes, whoever shows the next one places the focus.
    onVisibleChanged: {
        if (control.visible || !control.activeFocus || !control.parent || !control.parent.visible)
            return
        const next = control.nextItemInFocusChain(true)
        if (next && next !== control)
            next.forceActiveFocus(Qt.TabFocusReason)
    }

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
