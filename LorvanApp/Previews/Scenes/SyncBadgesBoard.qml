import QtQuick
import Miravo.Design
import Miravo.Views

// A library row's tail in each state of the meeting's bucket copy, side by side.
Rectangle {
    id: board
    // { symbol, help, warning } per state.
    required property var badges

    implicitWidth: row.implicitWidth + 40
    implicitHeight: row.implicitHeight + 40
    color: Theme.canvas

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 18
        Repeater {
            model: board.badges
            Row {
                required property var modelData
                spacing: 5
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "10:30 · 54:12"
                    font.pixelSize: Theme.fontCaption
                    color: Theme.muted
                }
                SyncBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: parent.modelData.symbol
                    help: parent.modelData.help
                    warning: parent.modelData.warning
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: parent.modelData.message
                    font.pixelSize: Theme.fontCaption
                    color: Theme.warningText
                }
            }
        }
    }
}
