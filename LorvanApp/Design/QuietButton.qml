import QtQuick

// The application's text button: outlined (surface fill, hairline border) or, when `prominent`,
// filled with ink and lettered in the surface colour; `symbol` puts a symbol before the text, and
// `leading` any small item instead (a progress indicator while the button's work runs).
ButtonBase {
    id: control
    property bool prominent: false
    property string symbol
    property Component leading
    readonly property color letterColor: control.prominent ? Theme.surface : Theme.ink

    contentItem: ButtonSurface {
        pressed: control.pressed
        hovered: control.hovered
        prominent: control.prominent
        outlined: !control.prominent
        contentItem: Text {
            id: label
            readonly property real leadingWidth: lead.item ? lead.item.width + 6 : 0
            text: control.text
            font.pixelSize: 12
            font.weight: Font.Medium
            color: control.letterColor
            leftPadding: 14 + label.leadingWidth
            rightPadding: 14
            topPadding: 9
            bottomPadding: 9
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // Just before the text, wherever the centring puts it.
            Loader {
                id: lead
                x: label.leftPadding + (label.width - label.leftPadding - label.rightPadding - label.contentWidth) / 2 - label.leadingWidth
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: control.leading ? control.leading : control.symbol !== "" ? symbolMark : null
            }
        }
    }

    Component {
        id: symbolMark
        Symbol {
            name: control.symbol
            size: 12
            color: control.letterColor
        }
    }
}
