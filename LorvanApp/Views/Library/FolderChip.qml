import QtQuick
import Miravo.Design

// One chip of the folder strip: symbol, name and count in a capsule; lavender while chosen, washed
// while hovered or while meetings are dragged over it, with an accent border then. Meetings dropped on
// it arrive as their ids in plain text.
PressableCard {
    id: chip
    property string title
    property string symbol
    property int count
    property bool selected: false
    readonly property bool targeted: drop.containsDrag
    signal dropped(var ids)
    signal menuRequested(real x, real y)

    text: chip.title
    focusRadius: height / 2
    Accessible.name: chip.title + ", " + chip.count
    // The button's own checked state is what a reader is told once it connects; a click never flips it.
    checked: chip.selected
    Accessible.checkable: true
    Accessible.checked: chip.selected

    Keys.onMenuPressed: chip.menuRequested(8, chip.height)
    Item {
        implicitWidth: content.implicitWidth + 22
        implicitHeight: content.implicitHeight + 12
        Rectangle {
            anchors.fill: parent
            radius: height / 2
            color: chip.selected ? Theme.lavender
                 : Qt.rgba(Theme.hover.r, Theme.hover.g, Theme.hover.b, chip.hovered || chip.targeted ? 0.8 : 0)
            border.width: chip.targeted ? 1.5 : 1
            border.color: chip.targeted ? Theme.accent
                        : Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, chip.selected ? 0 : 1)
            MotionBehavior on color { duration: Motion.hover }
        }
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 6
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.selected ? chip.symbol + ".fill" : chip.symbol
                size: 13
                weight: 1.25
                color: chip.selected ? Theme.accent : Theme.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.title
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: chip.selected ? Theme.accent : Theme.ink
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.count
                font.pixelSize: 11
                color: chip.selected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.7) : Theme.muted
            }
        }
        TapHandler {
            acceptedButtons: Qt.RightButton
            onTapped: point => chip.menuRequested(point.position.x, point.position.y)
        }
        DropArea {
            id: drop
            anchors.fill: parent
            keys: ["text/plain"]
            onDropped: event => {
                const ids = event.text.split("\n").filter(id => id !== "")
                if (ids.length === 0)
                    return
                chip.dropped(ids)
                event.acceptProposedAction()
            }
        }
    }
}
