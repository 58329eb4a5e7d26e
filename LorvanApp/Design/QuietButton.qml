import QtQuick

// The application's text button: outlined (surface fill, hairline border) or, when `prominent`,
// filled with ink and lettered in the surface colour; `symbol` puts a symbol before the text.
ButtonBase {
    id: control
    property bool prominent: false
    property string symbol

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
            leftPadding: control.symbol !== "" ? 14 + 12 + 6 : 14
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // Just before the text, wherever the centring puts it.
            Symbol {
                visible: control.symbol !== ""
                x: parent.leftPadding + (parent.width - parent.leftPadding - parent.rightPadding - parent.contentWidth) / 2 - 18
                anchors.verticalCenter: parent.verticalCenter
                name: control.symbol
                size: 12
                color: parent.color
            }
        }
    }
}
