import QtQuick
import Miravo.Design

// Twelve bars that light up with the microphone level.
Item {
    id: meter
    property real level: 0

    implicitWidth: bars.implicitWidth
    implicitHeight: 12
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Microphone level")
    Accessible.description: LiveClock.meterHelp(level)

    Row {
        id: bars
        height: 12
        spacing: 2
        // Delegates read the indicator's own values by its id.
        // qmllint disable unqualified
        Repeater {
            model: 12
            Rectangle {
                id: bar
                required property int index
                readonly property bool lit: LiveClock.meterBarLit(bar.index, meter.level)
                y: (12 - height) / 2
                width: 2.5
                height: lit ? 11 : 5
                radius: 1.25
                color: lit ? Theme.accent : Theme.stroke
                MotionBehavior on height { duration: 100 }
            }
        }
    }
    HoverHandler { id: hover }
    HoverTip { visible: hover.hovered; text: LiveClock.meterHelp(meter.level) }
}
