import QtQuick
import Miravo.Design

// Five bars, the middle one tallest, rising with the sound level.
Item {
    id: bars
    property real level: 0
    property real barHeight: 22

    implicitWidth: row.implicitWidth
    implicitHeight: barHeight
    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2.5
        Repeater {
            model: 5
            Rectangle {
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                radius: 1.5
                height: LiveClock.levelBarHeight(index, bars.level, bars.barHeight)
                color: Theme.accent
                Behavior on height {
                    enabled: !Appearance.reduceMotion
                    SpringAnimation { spring: 6; damping: 0.6 }
                }
            }
        }
    }
}
