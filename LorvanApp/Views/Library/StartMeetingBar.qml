import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The header's recording control: "Record meeting" while nothing runs, the running time while a
// meeting records (it leads to the live page), the status line while one is processed.
Item {
    id: bar
    required property LibraryViewModel model
    readonly property var state: model.startBar
    readonly property var labels: model.labels

    implicitWidth: content.implicitWidth
    implicitHeight: content.implicitHeight

    Item {
        id: content
        implicitWidth: bar.state.kind === "live" ? live.implicitWidth
                     : bar.state.kind === "working" ? working.implicitWidth : record.implicitWidth
        implicitHeight: bar.state.kind === "live" ? live.implicitHeight
                      : bar.state.kind === "working" ? working.implicitHeight : record.implicitHeight

        PlainButton {
            id: record
            objectName: "recordMeeting"
            visible: bar.state.kind === "record"
            text: bar.labels.recordMeeting
            focusRadius: height / 2
            onClicked: bar.model.recordMeeting()
            Rectangle {
                implicitWidth: recordRow.implicitWidth + 26
                implicitHeight: recordRow.implicitHeight + 14
                radius: height / 2
                color: Theme.ink
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                HoverTip {
                    visible: record.hovered
                    text: bar.labels.recordMeetingHelp
                }
                Row {
                    id: recordRow
                    anchors.centerIn: parent
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "record.circle"
                        size: 14
                        color: Theme.surface
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.labels.recordMeeting
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.surface
                    }
                }
            }
        }
        PlainButton {
            id: live
            objectName: "showLiveMeeting"
            visible: bar.state.kind === "live"
            text: bar.labels.showLiveHelp
            focusRadius: height / 2
            onClicked: bar.model.showLive()
            Rectangle {
                implicitWidth: liveRow.implicitWidth + 24
                implicitHeight: liveRow.implicitHeight + 14
                radius: height / 2
                color: Theme.selection
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                HoverTip {
                    visible: live.hovered
                    text: bar.labels.showLiveHelp
                }
                Row {
                    id: liveRow
                    anchors.centerIn: parent
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 7
                        height: 7
                        radius: 3.5
                        color: Theme.danger
                    }
                    StateText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.state.time
                        textFormat: Text.PlainText
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: Theme.ink
                    }
                }
            }
        }
        Row {
            id: working
            visible: bar.state.kind === "working"
            spacing: 6
            TurningStar {
                anchors.verticalCenter: parent.verticalCenter
                size: 9
            }
            StateText {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 260)
                text: bar.state.status
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }
    }
}
