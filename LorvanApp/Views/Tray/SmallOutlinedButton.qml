import QtQuick
import Miravo.Design

// The small outlined button of the meeting card; `dot` puts the red recording dot before the text.
ButtonBase {
    id: control
    property bool dot: false


    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        outlined: true
        contentItem: Row {
            leftPadding: 9
            rightPadding: 9
            topPadding: 4
            bottomPadding: 4
            spacing: 5
            Rectangle {
                visible: control.dot
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: Theme.danger
                opacity: 0.75
            }
            Text {
                text: control.text
                font.pixelSize: 11
                font.weight: Font.Medium
                color: Theme.ink
            }
        }
    }
}
