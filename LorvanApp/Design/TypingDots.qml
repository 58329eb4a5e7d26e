import QtQuick
import Miravo.Design

// Three dots rippling left to right while words are being written down.
Item {
    id: dots
    property real size: 6

    implicitWidth: row.implicitWidth
    implicitHeight: size * 1.5
    LiveClockUse { active: dots.visible && !Appearance.reduceMotion }
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 0.7 * dots.size
        // Delegates read the indicator's own values by its id.
        // qmllint disable unqualified
        Repeater {
            model: 3
            Rectangle {
                id: dot
                required property int index
                width: dots.size
                height: dots.size
                radius: dots.size / 2
                color: Theme.accent
                opacity: LiveClock.typingDotOpacity(LiveClock.seconds, dot.index)
                transform: Translate {
                    y: LiveClock.typingDotOffset(LiveClock.seconds, dot.index, dots.size, Appearance.reduceMotion)
                }
            }
        }
    }
}
