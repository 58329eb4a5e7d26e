import QtQuick
import Miravo.Design
import Miravo.ViewModels

// Seven violet bars whose heights and opacities follow the microphone level; the heights move with
// the meter's spring.
Item {
    id: meter
    required property DictationPillModel model

    implicitWidth: bars.implicitWidth
    implicitHeight: 20

    Row {
        id: bars
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2.5
        Repeater {
            // One entry per bar, each carrying the model (delegates see only what their model gives).
            model: Array(meter.model.barCount).fill(meter.model)
            Rectangle {
                required property int index
                required property DictationPillModel modelData
                anchors.verticalCenter: parent.verticalCenter
                width: 3
                height: modelData.barHeights[index]
                radius: width / 2
                color: Theme.violet
                opacity: modelData.barOpacities[index]
                MotionBehavior on height { duration: Motion.meter; meter: true }
                MotionBehavior on opacity { duration: Motion.meter; meter: true }
            }
        }
    }
}
