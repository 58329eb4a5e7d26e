import QtQuick
import QtQuick.Templates as T

// The application's text button: outlined (surface fill, hairline border) or, when `prominent`,
// filled with ink and lettered in the surface colour.
T.AbstractButton {
    id: control
    property bool prominent: false

    padding: 0
    hoverEnabled: true
    implicitWidth: contentItem.implicitWidth
    implicitHeight: contentItem.implicitHeight
    Accessible.name: control.text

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
