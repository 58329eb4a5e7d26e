import QtQuick

// The heading block at the top of a main-window page: a large serif title, an explanation that wraps
// under it, and the page's symbol in a lavender tile at the trailing edge.
Item {
    id: root
    property string title
    property string subtitle
    property string symbol

    implicitWidth: 480
    implicitHeight: Math.max(texts.implicitHeight, tile.height)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: tile.left
        anchors.rightMargin: 18
        spacing: 8
        Text {
            width: parent.width
            text: root.title
            textFormat: Text.PlainText
            font.family: Theme.serifFamily
            font.pixelSize: 32
            font.weight: Font.Medium
            color: Theme.ink
            wrapMode: Text.Wrap
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        StateText {
            width: parent.width
            text: root.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Theme.muted
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        id: tile
        anchors.right: parent.right
        anchors.top: parent.top
        width: 48
        height: 48
        radius: 14
        color: Theme.lavender
        Accessible.ignored: true
        Symbol {
            anchors.centerIn: parent
            name: root.symbol
            size: 24
            weight: 0.8
            color: Theme.ink
        }
    }
}
