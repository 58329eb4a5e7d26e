import QtQuick
import QtQuick.Templates as T

// What every button of the application's own does beyond its look, whichever of the templates' buttons
// it is made on (a push button, a page tab, a radio button, a menu item: Qt 6.4's controls report their
// own role to readers, never one bound to them): Tab reaches it and the focus ring shows it; Space,
// Return and Enter press it; a screen reader finds a named control and can press it (Qt 6.4's
// templates answer the press action with nothing). Placed inside the control, over its look.
Item {
    id: behavior
    required property T.AbstractButton control
    // The focus ring's corner radius, to follow the control's own shape.
    property real focusRadius: 8
    // Why the control takes no press while it is disabled, for a reader: Qt 6.4's bridge reports a
    // disabled control as enabled, so its description says it is not, and why where the caller knows.
    property string unavailableReason

    anchors.fill: parent
    z: 100

    // What a click does, for a reader's press and for Return: a checkable control flips and says so first.
    function activate() {
        const control = behavior.control
        if (control.checkable) {
            control.toggle()
            control.toggled()
        }
        control.clicked()
    }

    Connections {
        target: behavior.control.Accessible
        // Qt 6.4 hands a reader's press to a disabled control too.
        function onPressAction() {
            if (behavior.control.enabled)
                behavior.activate()
        }
        function onToggleAction() {
            if (behavior.control.enabled)
                behavior.activate()
        }
    }
    Connections {
        target: behavior.control.Keys
        // Once however long the key is held, as Space presses it: a repeat is no new press.
        function onReturnPressed(event) {
            if (!event.isAutoRepeat)
                behavior.activate()
        }
        function onEnterPressed(event) {
            if (!event.isAutoRepeat)
                behavior.activate()
        }
    }
    Connections {
        target: behavior.control
        // Hidden while it holds the focus (its work done, or not offered on this step), it would keep the
        // focus out of sight, and Space would still press it: the next control takes it, with its ring.
        // When a whole pane or pop-up goes, whoever shows the next one places the focus.
        function onVisibleChanged() {
            const control = behavior.control
            if (control.visible || !control.activeFocus || !control.parent || !control.parent.visible)
                return
            const next = control.nextItemInFocusChain(true)
            if (next && next !== control)
                next.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Binding {
        target: behavior.control.Accessible
        property: "description"
        when: !behavior.control.enabled
        value: behavior.unavailableReason !== "" ? "Unavailable: " + behavior.unavailableReason : "Unavailable"
    }

    FocusRing {
        target: behavior
        shown: behavior.control.visualFocus
        radius: behavior.focusRadius
    }
}
