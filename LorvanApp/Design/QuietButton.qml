import QtQuick

// The application's text button: outlined (surface fill, hairline border) or, when `prominent`,
// filled with ink and lettered in the surface colour; `symbol` puts a symbol before the text, and
// `leading` any small item instead (a progress indicator while the button's work runs).
ButtonBase {
    id: control
    property bool prominent: false
    property string symbol
    property Component leading
    // The room the leading item takes with its gap, as it is laid out.
    property real leadingWidth: 0
    readonly property color letterColor: control.prominent ? Theme.surface : Theme.ink

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        prominent: control.prominent
        outlined: !control.prominent
        contentItem: Text {
            text: control.text
            font.pixelSize: 12
            font.weight: Font.Medium
            color: control.letterColor
            leftPadding: 14 + (control.leading ? control.leadingWidth : control.symbol !== "" ? 12 + 6 : 0)
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // Just before the text, wherever the centring puts it.
            Symbol {
                visible: control.symbol !== "" && !control.leading
                x: parent.leftPadding + (parent.width - parent.leftPadding - parent.rightPadding - parent.contentWidth) / 2 - 18
                anchors.verticalCenter: parent.verticalCenter
                name: control.symbol
                size: 12
                color: parent.color
            }
            Loader {
                x: parent.leftPadding + (parent.width - parent.leftPadding - parent.rightPadding - parent.contentWidth) / 2 - control.leadingWidth
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: control.leading
                onWidthChanged: control.leadingWidth = width > 0 ? width + 6 : 0
            }
        }
    }
}
