import QtQuick
import QtQuick.Templates as T
import Miravo.Design

// The prominent filled button ("Open Miravo", "Stop").
T.AbstractButton {
    id: control

    padding: 0
    hoverEnabled: true
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    Accessible.name: control.text

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        prominent: true
        contentItem: Text {
            text: control.text
            font.pixelSize: 12
            font.weight: Font.Medium
            color: Theme.canvas
            leftPadding: 14
            rightPadding: 14
            topPadding: 7
            bottomPadding: 7
        }
    }
}
