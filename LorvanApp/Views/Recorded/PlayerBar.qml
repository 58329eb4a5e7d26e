import QtQuick
import Miravo.Design

// The floating player: back and forward 15 seconds, play and pause, the position (or the download's
// state), the speaker lanes to seek on, the speed, silence skipping and close. Narrow windows first
// lose the "Skip silence" words, then the speed and the toggle.
Item {
    id: bar
    required property var screen
    visible: bar.screen.playerShown
    implicitHeight: frame.implicitHeight

    Rectangle {
        id: frame
        anchors.left: parent.left
        anchors.right: parent.right
        implicitHeight: row.implicitHeight + 22
        radius: 22
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.96)
        border.width: 1
        border.color: Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.8)
        SoftShadow {
            z: -1
            anchors.fill: parent
            radius: parent.radius
            blur: 12
            offsetY: 10
            strength: 0.12
        }

        Row {
            id: row
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32
            spacing: 12
            readonly property real fixedWidth: back.width + play.width + forward.width + status.width + close.width + 6 * spacing
            readonly property real room: width - fixedWidth
            readonly property int extrasForm: room - labelledExtras.implicitWidth >= 60 ? 2 : (room - iconExtras.implicitWidth >= 60 ? 1 : 0)

            IconButton {
                id: back
                objectName: "playerBack"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "gobackward.15"
                tip: "Back 15 seconds"
                onClicked: bar.screen.skipBack()
            }
            PlainButton {
                id: play
                objectName: "playerPlay"
                anchors.verticalCenter: parent.verticalCenter
                text: bar.screen.playing ? "Pause" : "Play"
                focusRadius: 19
                onClicked: bar.screen.togglePlay()
                Rectangle {
                    implicitWidth: 38
                    implicitHeight: 38
                    radius: 19
                    color: Theme.ink
                    Symbol {
                        anchors.centerIn: parent
                        anchors.horizontalCenterOffset: bar.screen.playing ? 0 : 1
                        name: bar.screen.playing ? "pause.fill" : "play.fill"
                        size: 15
                        color: Theme.canvas
                    }
                    HoverTip {
                        visible: play.hovered
                        text: play.text
                    }
                }
            }
            IconButton {
                id: forward
                objectName: "playerForward"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "goforward.15"
                tip: "Forward 15 seconds"
                onClicked: bar.screen.skipForward()
            }
            Item {
                id: status
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: statusRow.implicitWidth
                implicitHeight: statusRow.implicitHeight
                width: Math.min(implicitWidth, 320)
                height: implicitHeight
                Row {
                    id: statusRow
                    spacing: 6
                    TypingDots {
                        visible: bar.screen.fetching
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Symbol {
                        visible: !bar.screen.fetching && bar.screen.fetchError !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        name: "exclamationmark.icloud"
                        size: 14
                        color: Theme.warningText
                    }
                    Text {
                        id: statusText
                        anchors.verticalCenter: parent.verticalCenter
                        text: bar.screen.fetching ? "Fetching from your bucket…"
                            : bar.screen.fetchError !== "" ? bar.screen.fetchError : bar.screen.positionText
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, 300)
                        font.pixelSize: 12
                        color: !bar.screen.fetching && bar.screen.fetchError !== "" ? Theme.warningText : Theme.muted
                        Accessible.role: Accessible.StaticText
                        Accessible.name: statusText.text
                    }
                }
            }
            // Who spoke when: one lane per speaker, the playhead, a click or a drag's end seeks there.
            Item {
                id: lanes
                objectName: "speakerLanes"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(60, row.room - (row.extrasForm === 2 ? labelledExtras.implicitWidth + row.spacing
                                               : row.extrasForm === 1 ? iconExtras.implicitWidth + row.spacing : 0))
                height: bar.screen.lanesHeight
                activeFocusOnTab: true
                Accessible.role: Accessible.Slider
                Accessible.name: "Position in the meeting"
                Accessible.description: bar.screen.positionText
                Accessible.onIncreaseAction: bar.screen.skipForward()
                Accessible.onDecreaseAction: bar.screen.skipBack()
                Keys.onRightPressed: bar.screen.skipForward()
                Keys.onLeftPressed: bar.screen.skipBack()
                FocusRing { target: lanes; radius: 4 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 3
                    // The rows are this file's components, built with it: reaching the page is safe.
                    // qmllint disable unqualified
                    Repeater {
                        model: bar.screen.lanes
                        delegate: SpeakerLane {
                            required property var modelData
                            // Drawn into whole pixels, a fraction past the last would be cut off: as wide as the
                            // lane of rectangles it replaces.
                            width: Math.ceil(lanes.width)
                            height: 4
                            marks: modelData.marks
                            trackColor: Theme.hover
                            markColor: Theme.speakerHue(modelData.name)
                        }
                    }
                    // qmllint enable unqualified
                }
                Rectangle {
                    x: lanes.width * bar.screen.position - 1
                    width: 2
                    height: parent.height
                    radius: 1
                    color: Theme.ink
                }
                MouseArea {
                    anchors.fill: parent
                    cursorShape: Qt.PointingHandCursor
                    onReleased: mouse => bar.screen.seekFraction(mouse.x / lanes.width)
                }
            }
            Row {
                id: labelledExtras
                visible: row.extrasForm === 2
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SpeedButton {}
                SilenceToggle { labelled: true }
            }
            Row {
                id: iconExtras
                visible: row.extrasForm === 1
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                SpeedButton {}
                SilenceToggle { labelled: false }
            }
            IconButton {
                id: close
                objectName: "playerClose"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "xmark"
                tip: "Stop and hide the player"
                tint: Theme.muted
                box: 24
                symbolSize: 12
                onClicked: bar.screen.closePlayer()
            }
        }
    }

    // The extras are this file's components, built with it: reaching the bar is safe.
    // qmllint disable unqualified
    component SpeedButton: PlainButton {
        id: speed
        objectName: "playerSpeed"
        text: "Playback speed"
        Accessible.description: bar.screen.speedText
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        onClicked: bar.screen.cycleSpeed()
        // The surface takes its content's implicit size and fills it, so the minimum width goes there:
        // set on the text it would be undone by the fill.
        Item {
            implicitWidth: Math.max(38, speedLabel.implicitWidth)
            implicitHeight: speedLabel.implicitHeight
            Text {
                id: speedLabel
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                topPadding: 5
                bottomPadding: 5
                text: bar.screen.speedText
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.ink
            }
            HoverTip {
                visible: speed.hovered
                text: speed.text
            }
        }
    }

    component SilenceToggle: PlainButton {
        id: silence
        property bool labelled: true
        objectName: "playerSkipSilence"
        text: "Skip silence"
        checkable: true
        checked: bar.screen.skipsSilence
        Accessible.role: Accessible.CheckBox
        Accessible.checkable: true
        Accessible.checked: silence.checked
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        onToggled: bar.screen.skipsSilence = silence.checked
        Rectangle {
            implicitWidth: (silence.labelled ? silenceText.implicitWidth : 14) + 16
            implicitHeight: 24
            radius: 7
            color: silence.checked ? Theme.lavender : "transparent"
            border.width: 1
            border.color: silence.checked ? Theme.accent : Theme.stroke
            Text {
                id: silenceText
                visible: silence.labelled
                anchors.centerIn: parent
                text: "Skip silence"
                font.pixelSize: 12
                color: silence.checked ? Theme.accent : Theme.ink
            }
            Symbol {
                visible: !silence.labelled
                anchors.centerIn: parent
                name: "forward.end.alt"
                size: 13
                color: silence.checked ? Theme.accent : Theme.ink
            }
            HoverTip {
                visible: silence.hovered
                text: "Skip silence: jump over pauses longer than a second and a half"
            }
        }
    }
    // qmllint enable unqualified
}
