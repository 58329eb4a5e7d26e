import QtQuick
import QtQuick.Layouts
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The meeting being recorded: its title with the recording dot, the status line with the level
// meter, copy and stop, the capture notices, and the transcript and overview tabs.
Rectangle {
    id: page
    required property LiveMeetingViewModel model
    readonly property var labels: page.model.labels
    readonly property var tabs: ["transcript", "notes"]

    color: Theme.canvas
    Component.onCompleted: page.model.showAnew()
    // The window cannot be shorter than the title, status, notices and tabs with a few lines below.
    Layout.minimumHeight: top.height + transcriptTab.minimumHeight

    Shortcut {
        sequence: "Ctrl+."
        enabled: page.model.recording
        onActivated: page.model.stop()
    }

    Column {
        id: top
        width: parent.width

        Item {
            width: parent.width
            height: header.implicitHeight + 34
            Column {
                id: header
                x: 32
                y: 30
                width: parent.width - 64 - commands.width - 16
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 9
                    RecordingDot {
                        id: dot
                        // Beside the title's first line.
                        y: (titleLine.height - dot.height) / 2
                        visible: page.model.recording
                    }
                    FontMetrics {
                        id: titleLine
                        font: title.font
                    }
                    Text {
                        id: title
                        width: Math.min(implicitWidth, parent.width - (dot.visible ? dot.width + 9 : 0))
                        text: page.model.title
                        textFormat: Text.PlainText
                        // Beside the buttons on a narrow page the title ends after its last whole word
                        // that fits, a little smaller where its first word alone is wider than the room.
                        wrapMode: Text.WordWrap
                        maximumLineCount: 1
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 20
                        elide: Text.ElideRight
                        font.family: Theme.serifFamily
                        font.pixelSize: 30
                        font.weight: Font.Medium
                        color: Theme.ink
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                }
                Row {
                    spacing: 10
                    StateText {
                        objectName: "liveStatus"
                        anchors.verticalCenter: parent.verticalCenter
                        text: page.model.statusLine
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.muted
                    }
                    InputLevelMeter {
                        anchors.verticalCenter: parent.verticalCenter
                        visible: page.model.recording
                        level: page.model.inputLevel
                    }
                }
            }
            Row {
                id: commands
                anchors.right: parent.right
                anchors.rightMargin: 32
                y: 30
                spacing: 8
                PlainButton {
                    id: copy
                    visible: page.model.hasTurns
                    Accessible.name: page.labels.copy
                    onClicked: page.model.copyTranscript()
                    HoverHighlight {
                        implicitWidth: 30
                        implicitHeight: 30
                        Item {
                            Symbol {
                                anchors.centerIn: parent
                                name: page.model.copied ? "checkmark" : "doc.on.doc"
                                size: 16
                                color: Theme.ink
                            }
                            HoverTip { visible: copy.hovered; text: page.labels.copy }
                        }
                    }
                }
                FilledButton {
                    id: stop
                    visible: page.model.recording
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.labels.stop
                    Accessible.description: page.labels.stopHelp
                    onClicked: page.model.stop()
                    HoverTip { visible: stop.hovered; text: page.labels.stopHelp }
                }
            }
        }

        StateText {
            visible: page.model.captureScopeNotice !== ""
            x: 32
            width: parent.width - 64
            topPadding: 10
            text: page.model.captureScopeNotice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
        Item {
            visible: page.model.captureWarning !== ""
            width: parent.width
            height: visible ? warning.implicitHeight + 14 : 0
            NoticeRow {
                id: warning
                x: 32
                y: 14
                width: parent.width - 64
                text: page.model.captureWarning
            }
        }

        Row {
            x: 32
            topPadding: 22
            spacing: 24
            // Each tab carries the page's model: delegates reach nothing outside themselves.
            Repeater {
                model: page.tabs.map(id => ({ id: id, label: page.labels[id], page: page.model }))
                PlainButton {
                    id: tabButton
                    required property var modelData
                    readonly property bool selected: tabButton.modelData.page.tab === tabButton.modelData.id
                    Accessible.name: modelData.label
                    Accessible.role: Accessible.PageTab
                    Accessible.selected: selected
                    onClicked: tabButton.modelData.page.tab = tabButton.modelData.id
                    Column {
                        Text {
                            leftPadding: 4
                            rightPadding: 4
                            bottomPadding: 9
                            text: tabButton.modelData.label
                            font.pixelSize: 13
                            font.weight: tabButton.selected ? Font.DemiBold : Font.Normal
                            color: tabButton.selected ? Theme.ink : Theme.muted
                        }
                        Rectangle {
                            width: parent.width
                            height: 2
                            color: Theme.ink
                            opacity: tabButton.selected ? 1 : 0
                            MotionBehavior on opacity {}
                        }
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.stroke
        }
    }

    // Made with the page, so a page shown anew follows the newest text again.
    LiveTranscriptTab {
        id: transcriptTab
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.model.tab !== "notes"
        model: page.model
    }
    LiveNotesTab {
        anchors.top: top.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        visible: page.model.tab === "notes"
        model: page.model
    }
}
