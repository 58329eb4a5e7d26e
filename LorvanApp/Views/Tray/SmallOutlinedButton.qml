import QtQuick
import Miravo.Design

// The small outlined button of the meeting card; `dot` puts the red recording dot before the text.
// Given less than its own width, its text ends in an ellipsis.
ButtonBase {
    id: control
    property bool dot: false

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        outlined: true
        contentItem: Text {
            leftPadding: control.dot ? 9 + 6 + 5 : 9
            rightPadding: 9
            topPadding: 4
            bottomPadding: 4
            verticalAlignment: Text.AlignVCenter
            text: control.text
            elide: Text.ElideRight
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.ink
            Rectangle {
                visible: control.dot
                x: 9
                anchors.verticalCenter: parent.verticalCenter
                width: 6
                height: 6
                radius: 3
                color: Theme.danger
                opacity: 0.75
            }
        }
    }
}
