import QtQuick
import Miravo.Design
import Miravo.ViewModels

// A call found in a meeting application while nothing records: what it is, what would be captured,
// whether anyone is audible, and "Record call".
Rectangle {
    id: bar
    required property LibraryViewModel model
    readonly property var call: model.detectedCall
    readonly property var labels: model.labels

    implicitHeight: Math.max(tile.height, texts.implicitHeight) + 20
    radius: 11
    color: Theme.surface
    border.width: 1
    border.color: Theme.stroke

    Rectangle {
        id: tile
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        width: 38
        height: 42
        radius: 10
        color: Theme.lavender
        Symbol {
            anchors.centerIn: parent
            name: "video.fill"
            size: 15
            color: Theme.ink
        }
    }
    Column {
        id: texts
        anchors.left: tile.right
        anchors.leftMargin: 10
        anchors.right: record.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1
        StateText {
            width: parent.width
            text: bar.call.title ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.ink
        }
        StateText {
            width: parent.width
            text: bar.call.captures ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
        StateText {
            width: parent.width
            text: bar.call.status ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
    }
    PlainButton {
        id: record
        objectName: "recordCall"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: bar.labels.recordCall
        focusRadius: height / 2
        onClicked: bar.model.recordCall()
        Rectangle {
            implicitWidth: recordText.implicitWidth + 24
            implicitHeight: recordText.implicitHeight + 12
            radius: height / 2
            color: Theme.ink
            Text {
                id: recordText
                anchors.centerIn: parent
                text: bar.labels.recordCall
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.canvas
            }
        }
    }
}
