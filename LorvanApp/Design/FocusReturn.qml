import QtQuick
import QtQuick.Templates as T

// Gives the keyboard's focus back, as a pop-up closes, to the control that held it when the pop-up
// opened, for the reason it had then. Closing hands the focus to the window, or to a pop-up under this
// one; in a window it would be left nowhere, and the next Tab started over.
QtObject {
    id: back
    required property T.Popup popup
    // The control to give the focus back to, and only if it held it; unset: whichever item held it.
    property Item owner: null
    // var: a text field or a control, whose focus reason is read back.
    property var held: null
    property int reason: Qt.OtherFocusReason

    function windowOf() {
        return back.popup.parent ? back.popup.parent.Window.window : null
    }
    function remember() {
        const window = back.windowOf()
        back.held = back.owner ? (back.owner.activeFocus ? back.owner : null)
                               : (window ? window.activeFocusItem : null)
        // Read now: a control's reason changes as it loses the focus to the pop-up.
        back.reason = back.held && back.held.focusReason !== undefined ? back.held.focusReason : Qt.OtherFocusReason
    }
    function giveBack() {
        const item = back.held
        back.held = null
        const window = back.windowOf()
        if (!item || !window || !item.visible || !item.enabled || item.activeFocus)
            return
        if (window.activeFocusItem && window.activeFocusItem !== window.contentItem)
            return
        item.forceActiveFocus(back.reason)
    }
    readonly property Connections watch: Connections {
        target: back.popup
        function onAboutToShow() { back.remember() }
        function onClosed() { back.giveBack() }
    }
}
