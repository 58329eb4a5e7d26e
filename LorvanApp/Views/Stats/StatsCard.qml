import QtQuick
import Miravo.Design

// A card of the statistics pane: its title row, then its content, or only the empty note.
Item {
    id: card
    property string title
    property string symbol
    property bool empty: false
    property string emptyNote
    default property alias content: body.data

    implicitHeight: column.implicitHeight + 44

    // The shared card look: corner radius 16, the hairline border and the soft shadow.
    SoftCard {
        anchors.fill: parent
        radius: 16
    }

    Column {
        id: column
        x: 22
        y: 22
        width: card.width - 44
        spacing: 18
        Row {
            spacing: 8
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: card.symbol
                size: 16
                weight: 1.25
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: card.title
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Theme.ink
            }
        }
        StateText {
            visible: card.empty
            width: column.width
            topPadding: 40
            bottomPadding: 40
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: card.emptyNote
            font.pixelSize: 13
            color: Theme.muted
        }
        Column {
            id: body
            visible: !card.empty
            width: column.width
            spacing: 18
        }
    }
}
