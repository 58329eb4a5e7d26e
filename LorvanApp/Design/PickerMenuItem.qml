import QtQuick
import QtQuick.Templates as T

// One item of the choice field's menu: a check mark when it is the current choice, and its title, on
// the plain button surface. A reader hears a menu item, checked or not; the arrow keys move along the
// menu.
T.MenuItem {
    id: entry
    property string title
    property bool current: false

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    implicitWidth: contentItem ? contentItem.implicitWidth : 0
    implicitHeight: contentItem ? contentItem.implicitHeight : 0
    text: entry.title
    Accessible.name: entry.title
    // Checked while current: a click chooses and never leaves it unchecked (the templates flip a checkable
    // item as it is clicked, and that undoes the binding's value until the choice changes).
    checkable: true
    checked: entry.current
    onToggled: entry.checked = Qt.binding(() => entry.current)
    // A menu opened again hands the focus back to the entry that last held it, for the popup's own reason,
    // which shows no ring: it is the keyboard's focus all the same, and Return chooses that entry.
    onActiveFocusChanged: if (entry.activeFocus && entry.focusReason === Qt.PopupFocusReason)
        entry.focusReason = Qt.TabFocusReason
    Keys.onDownPressed: entry.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    Keys.onUpPressed: entry.nextItemInFocusChain(false).forceActiveFocus(Qt.TabFocusReason)

    contentItem: ButtonSurface {
        pressed: entry.pressed
        hovered: entry.hovered
        contentItem: entry.face
    }
    readonly property Item face: Item {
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

    ButtonBehavior {
        control: entry
    }
}
