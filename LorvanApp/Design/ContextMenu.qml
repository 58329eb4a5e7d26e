import QtQuick
import QtQuick.Templates as T

// A pop-up menu in the application's look (right-click menus, the help button's menu). Each entry is
// {title, destructive, run}, or {divider: true}; a destructive entry reads in the danger colour.
// Choosing an entry closes the menu, then runs it.
T.Popup {
    id: menu
    property var entries: []

    function openAt(px, py) {
        menu.x = px
        menu.y = py
        menu.open()
    }

    width: Math.max(140, implicitContentWidth + leftPadding + rightPadding)
    padding: 4
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    background: SoftCard {
        radius: 8
        fill: Theme.surface
        lifted: true
    }
    contentItem: Column {
        Repeater {
            // Each entry carries the menu: delegates see only what their model gives them.
            model: menu.entries.map(entry => ({ entry: entry, menu: menu }))
            Item {
                id: slot
                required property var modelData
                readonly property bool divider: slot.modelData.entry.divider === true
                width: parent ? parent.width : implicitWidth
                implicitWidth: slot.divider ? 0 : item.implicitWidth
                implicitHeight: slot.divider ? 9 : item.implicitHeight
                Rectangle {
                    visible: slot.divider
                    anchors.verticalCenter: parent.verticalCenter
                    x: 6
                    width: parent.width - 12
                    height: 1
                    color: Theme.stroke
                }
                PlainButton {
                    id: item
                    visible: !slot.divider
                    width: parent.width
                    Accessible.name: slot.modelData.entry.title ?? ""
                    onClicked: {
                        slot.modelData.menu.close()
                        slot.modelData.entry.run()
                    }
                    Text {
                        leftPadding: 10
                        rightPadding: 14
                        topPadding: 4
                        bottomPadding: 4
                        text: slot.modelData.entry.title ?? ""
                        font.pixelSize: Theme.fontBody
                        color: slot.modelData.entry.destructive ? Theme.danger : Theme.ink
                    }
                }
            }
        }
    }
}
