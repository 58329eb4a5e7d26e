import QtQuick
import QtQuick.Templates as T

// A page tab of the application's own without a look of its own: one of a row of views, of which the
// `current` one is on screen. Tab reaches the current tab alone and the arrow keys choose the one beside
// it, as in every tab bar: the tab a reader hears as it takes the focus is the one on screen (readers
// do not say which tab is selected).
T.TabButton {
    id: control
    property bool current: false
    property real focusRadius: 8
    property string unavailableReason
    // The look, on the plain button surface; a control may give its own contentItem instead.
    default property Item label

    padding: 0
    hoverEnabled: true
    // Tab reaches the current tab alone (the others take the focus from the arrows or a click); a disabled
    // one is not offered to the keyboard, nor to a reader as one it can focus.
    focusPolicy: !control.enabled ? Qt.NoFocus : control.current ? Qt.StrongFocus : Qt.ClickFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    // The caller's selection decides which tab is current: a click asks for it and changes nothing here.
    checkable: false
    autoExclusive: false
    checked: control.current
    Accessible.name: control.text
    Accessible.selectable: true
    Accessible.selected: control.current

    // What holds the row's tabs, at any depth (a sidebar's groups); the parent by default.
    property Item tabRow: control.parent

    // The tab `step` places along from this one among the row's tabs on screen, chosen and focused.
    function chooseBeside(step: int) {
        const tabs = []
        const collect = item => {
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (!child.visible)
                    continue
                if (child instanceof T.TabButton) {
                    if (child.enabled)
                        tabs.push(child)
                } else {
                    collect(child)
                }
            }
        }
        if (control.tabRow)
            collect(control.tabRow)
        const at = tabs.indexOf(control)
        const next = at >= 0 ? tabs[at + step] : undefined
        if (!next)
            return
        next.clicked()
        next.forceActiveFocus(Qt.TabFocusReason)
    }
    // Left and right along a bar, up and down along a sidebar.
    Keys.onLeftPressed: control.chooseBeside(-1)
    Keys.onRightPressed: control.chooseBeside(1)
    Keys.onUpPressed: control.chooseBeside(-1)
    Keys.onDownPressed: control.chooseBeside(1)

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
