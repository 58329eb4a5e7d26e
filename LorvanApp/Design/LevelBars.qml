import QtQuick
import Miravo.Design

// Five bars, the middle one tallest, rising with the sound level.
Item {
    id: bars
    property real level: 0
    property real barHeight: 22

    implicitWidth: 5 * 3 + 4 * 2.5
    implicitHeight: barHeight
    // Delegates read the indicator's own values by its id.
    // qmllint disable unqualified
    Repeater {
        model: 5
        Rectangle {
            id: bar
            required property int index
            readonly property real target: LiveClock.levelBarHeight(bar.index, bars.level, bars.barHeight)
            x: bar.index * (3 + 2.5)
            y: (bars.height - bar.height) / 2
            width: 3
            height: bar.target
            radius: 1.5
            color: Theme.accent
            MotionBehavior on height { duration: Motion.meter; meter: true }
        }
    }
}
