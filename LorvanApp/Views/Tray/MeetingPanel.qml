import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The tray window's meeting card: what it shows follows the meeting's state (the view model decides).
// Each face is made when the card turns to it rather than hidden until then: a screen reader learns
// once whether a control has a place on screen, and Qt gives a hidden control none.
Rectangle {
    id: card
    required property TrayViewModel viewModel
    readonly property var labels: viewModel.labels
    readonly property string content: viewModel.meetingContent
    readonly property var recoveries: viewModel.recoveries

    implicitHeight: column.implicitHeight + 2 * viewModel.meetingMargin
    radius: 12
    color: Theme.surface
    border.width: 1
    border.color: Theme.stroke

    Column {
        id: column
        x: 14
        y: card.viewModel.meetingMargin
        width: card.width - 28
        spacing: 12

        Item {
            width: column.width
            implicitHeight: Math.max(heading.implicitHeight, headerButton.implicitHeight)
            SectionLabel {
                id: heading
                anchors.verticalCenter: parent.verticalCenter
                label: card.labels.meeting
            }
            // The faces reach the card by its id.
            // qmllint disable unqualified
            Loader {
                id: headerButton
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                active: card.viewModel.meetingHeaderButton
                visible: active
                sourceComponent: SmallOutlinedButton {
                    dot: true
                    text: card.labels.record
                    onClicked: card.viewModel.recordMeeting()
                }
            }
        }

        // Starting, or processing with the controller's status line.
        Loader {
            active: card.content === "starting" || card.content === "processing"
            visible: active
            sourceComponent: Row {
                spacing: 8
                PillProgressIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.accent
                }
                StateText {
                    anchors.verticalCenter: parent.verticalCenter
                    width: column.width - 24
                    text: card.viewModel.meetingText
                    font.pixelSize: 12
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    color: Theme.ink
                }
            }
        }

        // Recording.
        Loader {
            active: card.content === "recording"
            visible: active
            width: column.width
            sourceComponent: Column {
                width: column.width
                spacing: 10
                Item {
                    width: parent.width
                    implicitHeight: title.implicitHeight
                    RecordingDot {
                        id: dot
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    StateText {
                        id: title
                        anchors.left: dot.right
                        anchors.leftMargin: 8
                        anchors.right: clock.left
                        anchors.rightMargin: 4
                        text: card.viewModel.meetingText
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        elide: Text.ElideRight
                        color: Theme.ink
                    }
                    StateText {
                        id: clock
                        anchors.right: parent.right
                        text: card.viewModel.meetingElapsed
                        font.pixelSize: 12
                        color: Theme.muted
                    }
                }
                Row {
                    spacing: 10
                    InputLevelMeter {
                        anchors.verticalCenter: parent.verticalCenter
                        level: card.viewModel.meetingLevel
                    }
                    StateText {
                        text: card.viewModel.meetingSource
                        font.pixelSize: 11
                        color: Theme.muted
                    }
                }
                Item {
                    width: parent.width
                    implicitHeight: stop.implicitHeight
                    SmallOutlinedButton {
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.labels.openTranscript
                        onClicked: card.viewModel.openTranscript()
                    }
                    FilledButton {
                        id: stop
                        anchors.right: parent.right
                        text: card.labels.stop
                        onClicked: card.viewModel.stopMeeting()
                    }
                }
            }
        }

        // Finished.
        Loader {
            active: card.content === "finished"
            visible: active
            width: column.width
            sourceComponent: Column {
                width: column.width
                spacing: 10
                Row {
                    spacing: 5
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "checkmark.circle.fill"
                        size: 13
                        color: Theme.success
                    }
                    StateText {
                        text: card.labels.saved
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.success
                    }
                }
                StateText {
                    visible: text !== ""
                    text: card.viewModel.meetingSummary
                    font.pixelSize: 11
                    color: Theme.muted
                }
                QuietButton {
                    text: card.labels.openMeeting
                    onClicked: card.viewModel.openMeeting()
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.stroke
                }
            }
        }

        // Error.
        Loader {
            active: card.content === "error"
            visible: active
            width: column.width
            sourceComponent: StateText {
                width: column.width
                text: card.viewModel.meetingText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.warningText
            }
        }

        // qmllint enable unqualified

        // The interrupted recordings.
        Column {
            visible: card.viewModel.recoveries.length > 0
            width: column.width
            spacing: 8
            Repeater {
                model: card.recoveries.map(r => ({ card: card, row: r }))
                Item {
                    id: recovery
                    required property var modelData
                    width: recovery.modelData.card.width - 28
                    implicitHeight: Math.max(texts.implicitHeight, finish.implicitHeight)
                    Column {
                        id: texts
                        anchors.verticalCenter: parent.verticalCenter
                        width: parent.width - finish.width - 8
                        spacing: 1
                        StateText {
                            width: parent.width
                            text: recovery.modelData.row.title
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.ink
                        }
                        StateText {
                            text: recovery.modelData.row.detail
                            font.pixelSize: 11
                            color: Theme.muted
                        }
                    }
                    SmallOutlinedButton {
                        id: finish
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: recovery.modelData.card.labels.finish
                        onClicked: recovery.modelData.card.viewModel.finishRecovery(recovery.modelData.row.id)
                    }
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.stroke
            }
        }

        // The speaker model, while voices are told apart by their sound alone.
        // qmllint disable unqualified
        Loader {
            active: card.viewModel.speakerModelRow && card.content !== "starting" && card.content !== "recording"
                    && card.content !== "processing"
            visible: active
            width: column.width
            sourceComponent: Column {
                width: column.width
                spacing: 4
                Row {
                    spacing: 5
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "person.2.slash"
                        size: 12
                        color: Theme.warning
                    }
                    StateText {
                        text: card.labels.speakerTitle
                        font.pixelSize: 11
                        font.bold: true
                        color: Theme.warningText
                    }
                }
                StateText {
                    width: parent.width
                    text: card.labels.speakerText
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.muted
                }
                SmallOutlinedButton {
                    visible: !card.viewModel.speakerModelDownloading
                    text: card.labels.speakerDownload
                    onClicked: card.viewModel.downloadSpeakerModel()
                }
                Rectangle {
                    visible: card.viewModel.speakerModelDownloading
                    width: parent.width
                    height: 4
                    radius: 2
                    color: Theme.stroke
                    Rectangle {
                        width: parent.width * card.viewModel.speakerModelFraction
                        height: parent.height
                        radius: 2
                        color: Theme.accent
                    }
                }
                StateText {
                    visible: text !== ""
                    width: parent.width
                    text: card.viewModel.speakerModelError
                    wrapMode: Text.Wrap
                    font.pixelSize: 10
                    color: Theme.warningText
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.stroke
                }
            }
        }

        // Under a finished meeting or an error: record again.
        Loader {
            active: card.content === "finished" || card.content === "error"
            visible: active
            sourceComponent: SmallOutlinedButton {
                dot: true
                text: card.labels.record
                onClicked: card.viewModel.recordMeeting()
            }
        }
        // qmllint enable unqualified
    }
}
