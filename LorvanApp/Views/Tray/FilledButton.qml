import QtQuick
import Miravo.Design

// The prominent filled button ("Open Miravo", "Stop").
ButtonBase {
    id: control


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
