import QtQuick
import Miravo.Design

// A dismissible strip on the live meeting page that says what happens to the transcript once the
// meeting ends. `dismissed` is kept by the caller (stored, so the hint never returns); the close
// button asks for it with `dismiss()`. The strip fades out, at once with reduce motion.
Rectangle {
    id: hint
    property bool improves: true
    property bool dismissed: false
    signal dismiss()

    implicitWidth: 480
    implicitHeight: row.implicitHeight + 2 * 7
    radius: 10
    color: Theme.surface
    border.width: 1
    border.color: Theme.stroke
    opacity: dismissed ? 0 : 1
    visible: opacity > 0
    MotionBehavior on opacity { duration: Motion.state }

    Row {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: hint.width - 14 - 6
        spacing: 10
        Symbol {
            id: sparkles
            anchors.verticalCenter: parent.verticalCenter
            name: "sparkles"
            size: 11
            weight: 1.1
            color: Theme.accent
        }
        StateText {
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - sparkles.width - close.width - 2 * row.spacing - 8
            text: DesignRules.afterMeetingHint(hint.improves)
            font.pixelSize: 12
            color: Theme.muted
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        PlainButton {
            id: close
            anchors.verticalCenter: parent.verticalCenter
            Accessible.name: "Don't show this again"
            onClicked: hint.dismiss()
            Item {
                implicitWidth: 22
                implicitHeight: 22
                Symbol {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 10
                    weight: 1.25
                    color: Theme.muted
                }
            }
        }
    }
}
