import QtQuick
import Miravo.Design

// One action tile of the home page: an icon on its plate over (or, compact, beside) the title and a
// detail line; lifted while the pointer is over it, pressed in like a card.
PressableCard {
    id: tile
    // {id, symbol, title, prominent, detail, keyCap}
    required property var tile
    required property var labels
    property bool compact: false
    // The width of the full (not compact) tile at its ideal size: its words are never cut.
    readonly property real wideIdealWidth: 32 + Math.max(32, words.implicitWidth)
    readonly property bool lifted: tile.hovered || PreviewEnvironment.hover === true

    objectName: "tile-" + tile.tile.id
    Accessible.name: tile.tile.title + ", " + (tile.tile.keyCap !== ""
        ? tile.labels.hold + " " + tile.tile.keyCap + " " + tile.labels.anywhere : tile.tile.detail)

    transform: Translate { y: tile.lifted ? -1 : 0 }

    SoftCard {
        radius: 16
        fill: tile.tile.prominent ? Theme.lavender : Theme.surface
        lifted: tile.lifted
        implicitWidth: tile.compact ? 14 + 32 + 12 + words.implicitWidth + 14 : tile.wideIdealWidth
        implicitHeight: tile.compact ? Math.max(32, words.implicitHeight) + 22
                                     : Math.max(112, 16 + 32 + 16 + words.implicitHeight + 16)
        Item {
            Rectangle {
                id: plate
                x: tile.compact ? 14 : 16
                y: tile.compact ? (parent.height - height) / 2 : 16
                width: 32
                height: 32
                radius: 9
                color: tile.tile.prominent ? Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.75)
                                           : Qt.rgba(Theme.lavender.r, Theme.lavender.g, Theme.lavender.b, 0.7)
                Symbol {
                    anchors.centerIn: parent
                    name: tile.tile.symbol
                    size: 17
                    weight: 1.1
                    color: Theme.accent
                }
            }
            Column {
                id: words
                x: tile.compact ? plate.x + plate.width + 12 : 16
                y: tile.compact ? (parent.height - height) / 2 : parent.height - height - 16
                spacing: 3
                Text {
                    text: tile.tile.title
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Item {
                    implicitWidth: tile.tile.keyCap !== "" ? holdRow.implicitWidth : detail.implicitWidth
                    implicitHeight: 18
                    Row {
                        id: holdRow
                        visible: tile.tile.keyCap !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.labels.hold
                            font.pixelSize: 12
                            color: Theme.muted
                        }
                        KeyCap {
                            anchors.verticalCenter: parent.verticalCenter
                            label: tile.tile.keyCap
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: tile.labels.anywhere
                            font.pixelSize: 12
                            color: Theme.muted
                        }
                    }
                    Text {
                        id: detail
                        visible: tile.tile.keyCap === ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: tile.tile.detail
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.muted
                    }
                }
            }
        }
    }
}
