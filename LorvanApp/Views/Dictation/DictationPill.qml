import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The dictation pill: status symbol, a column of texts (with the hands-free hint or the download
// bar) and the trailing meter and timer or language, on an always-dark capsule with its own shadow.
Item {
    id: root
    required property DictationPillModel model
    property bool shadowed: true

    implicitWidth: pill.implicitWidth
    implicitHeight: pill.implicitHeight

    SoftShadow {
        objectName: "pillShadow"
        visible: root.shadowed
        anchors.fill: pill
        radius: pill.radius
        blur: 12
        offsetY: 5
        strength: 0.2
    }

    Rectangle {
        id: pill
        implicitWidth: row.implicitWidth + 2 * 18
        implicitHeight: row.implicitHeight + 2 * 14
        width: implicitWidth
        height: implicitHeight
        radius: height / 2
        color: Theme.pillFill
        border.color: Theme.pillBorder
        border.width: 1

        Row {
            id: row
            x: 18
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12

            Item {
                id: status
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 14
                implicitHeight: 14

                property real pulse
                SequentialAnimation on pulse {
                    id: pulsing
                    running: root.model.pulsing && !Appearance.reduceMotion
                    loops: Animation.Infinite
                    // From full strength: the first frame shows the symbol, not an empty slot.
                    NumberAnimation { from: 1; to: 0.35; duration: Theme.pulsePeriod / 2; easing.type: Easing.InOutSine }
                    NumberAnimation { to: 1; duration: Theme.pulsePeriod / 2; easing.type: Easing.InOutSine }
                }

                Symbol {
                    anchors.fill: parent
                    visible: !root.model.showsProgress
                    name: root.model.symbol
                    size: 14
                    weight: 1.1
                    objectName: "statusSymbol"
                    // Full strength while the pulse does not run: a still, and reduced motion, show the symbol.
                    opacity: pulsing.running ? status.pulse : 1
                    color: root.model.symbolTint === DictationPillModel.Accent ? Theme.violet
                         : root.model.symbolTint === DictationPillModel.Warning ? Theme.warning
                         : Theme.pillInk
                }
                PillProgressIndicator {
                    anchors.centerIn: parent
                    visible: root.model.showsProgress
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2

                TextMetrics {
                    id: titleLine
                    font: title.font
                    text: title.text
                }
                // Notices show here too, so a screen reader finds the text the pill shows.
                StateText {
                    id: title
                    // As wide as the text on one line, at most 360, wrapping onto up to three lines.
                    width: Math.min(Math.ceil(titleLine.advanceWidth) + 1, 360)
                    text: root.model.title
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.pillInk
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                }
                StateText {
                    visible: text.length > 0
                    text: root.model.hint
                    font.pixelSize: 10
                    font.weight: Font.Medium
                    color: Theme.pillHint
                }
                Item {
                    id: download
                    visible: root.model.showsDownload
                    implicitWidth: 220
                    implicitHeight: 4 + 4
                    Rectangle {
                        y: 4
                        width: 220
                        height: 4
                        radius: 2
                        color: Theme.pillTrack
                    }
                    Rectangle {
                        objectName: "downloadFill"
                        y: 4
                        width: root.model.downloadFillWidth
                        height: 4
                        radius: 2
                        color: Theme.violet
                        MotionBehavior on width { duration: Motion.state }
                    }
                }
            }

            Announcer {
                text: root.model.announcement
            }
            Row {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.model.trailing === DictationPillModel.Meter
                spacing: 8
                PillLevelMeter {
                    objectName: "levelMeter"
                    anchors.verticalCenter: parent.verticalCenter
                    model: root.model
                }
                StateText {
                    objectName: "elapsed"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.elapsedText
                    font.family: Theme.monoFamily
                    font.pixelSize: 11
                    color: Theme.pillElapsed
                }
            }
            StateText {
                anchors.verticalCenter: parent.verticalCenter
                visible: root.model.trailing === DictationPillModel.Language
                text: root.model.languageLabel
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Theme.violet
            }
        }
    }
}
