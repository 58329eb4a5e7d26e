import QtQuick
import Miravo.Design

// The latest saved meetings: each row opens its meeting, "View all" the library.
SoftCard {
    id: card
    required property var meetings
    required property var labels
    signal showMeetings()
    signal openMeeting(string id)

    radius: 16
    implicitWidth: 360
    implicitHeight: column.implicitHeight + 6
    Item {
        clip: true
        Column {
            id: column
            width: parent.width
            Item {
                width: parent.width
                implicitHeight: header.implicitHeight + 16 + 8
                Text {
                    id: header
                    x: 18
                    y: 16
                    text: card.labels.recentMeetings
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                PlainButton {
                    id: viewAll
                    visible: card.meetings.length > 0
                    anchors.right: parent.right
                    anchors.rightMargin: 18
                    anchors.verticalCenter: header.verticalCenter
                    Accessible.name: card.labels.viewAll
                    onClicked: card.showMeetings()
                    Row {
                        spacing: 3
                        padding: 2
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.labels.viewAll
                            font.pixelSize: 12
                            color: Theme.muted
                        }
                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "chevron.right"
                            size: 10
                            weight: 1.2
                            color: Theme.muted
                        }
                    }
                }
            }
            StateText {
                visible: card.meetings.length === 0
                x: 18
                width: parent.width - 36
                topPadding: 4
                bottomPadding: 18
                text: card.labels.noMeetings
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.muted
            }
            Repeater {
                model: card.meetings.map((meeting, index) => ({ meeting: meeting, index: index, card: card }))
                PlainButton {
                    id: row
                    required property var modelData
                    readonly property var meeting: modelData.meeting
                    width: parent ? parent.width : 0
                    Accessible.name: meeting.title + ", " + meeting.details
                    onClicked: row.modelData.card.openMeeting(row.meeting.id)
                    RowTint {
                        implicitWidth: row.width
                        implicitHeight: Math.max(34, texts.implicitHeight) + 18
                        Item {
                            Rectangle {
                                visible: row.modelData.index > 0
                                x: 64
                                width: parent.width - 64 - 18
                                height: 1
                                color: Theme.stroke
                            }
                            MeetingGlyph {
                                id: glyph
                                x: 18
                                anchors.verticalCenter: parent.verticalCenter
                                size: 34
                            }
                            Column {
                                id: texts
                                x: glyph.x + glyph.width + 12
                                width: parent.width - x - 18 - 8 - 12
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 2
                                Text {
                                    width: parent.width
                                    text: row.meeting.title
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: Theme.ink
                                }
                                Text {
                                    width: parent.width
                                    text: row.meeting.details
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    font.pixelSize: 12
                                    color: Theme.muted
                                }
                            }
                            Symbol {
                                anchors.right: parent.right
                                anchors.rightMargin: 18
                                anchors.verticalCenter: parent.verticalCenter
                                name: "chevron.right"
                                size: 11
                                weight: 1.2
                                color: Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.7)
                            }
                        }
                    }
                }
            }
        }
    }
}
