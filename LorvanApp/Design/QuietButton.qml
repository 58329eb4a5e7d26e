import QtQuick

// The application's text button: outlined (surface fill, hairline border) or, when `prominent`,
// filled with ink and lettered in the surface colour.
ButtonBase {
    id: control
    property bool prominent: false

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        prominent: control.prominent
        outlined: !control.prominent
        contentItem: Text {
            text: control.text
            font.pixelSize: 12
            font.weight: Font.Medium
            color: control.prominent ? Theme.surface : Theme.ink
            leftPadding: 14
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
