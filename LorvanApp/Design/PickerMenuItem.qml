import QtQuick

// One item of the choice field's menu: a check mark when it is the current choice, and its title, on
// the plain button surface.
PlainButton {
    id: entry
    property string title
    property bool current: false

    Accessible.name: entry.title
    // A menu opened again hands the focus back to the entry that last held it, for the popup's own reason,
    // which shows no ring: it is the keyboard's focus all the same, and Return chooses that entry.
    onActiveFocusChanged: if (entry.activeFocus && entry.focusReason === Qt.PopupFocusReason)
        entry.focusReason = Qt.TabFocusReason
    // The button's own checked state is what a reader is told once it connects; a click never flips it.
    checked: entry.current
    Accessible.checked: entry.current

    Item {
        implicitWidth: 6 + check.width + 6 + label.implicitWidth + 12
        implicitHeight: 24

        Symbol {
            id: check
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            name: "checkmark"
            size: 10
            weight: 1.25
            color: Theme.ink
            visible: entry.current
        }
        Text {
            id: label
            x: 6 + check.width + 6
            anchors.verticalCenter: parent.verticalCenter
            text: entry.title
            font.pixelSize: 13
            color: Theme.ink
        }
    }
}
