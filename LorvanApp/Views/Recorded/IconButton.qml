import QtQuick
import Miravo.Design

// A symbol button of the recorded-meeting screen, named for screen readers and explained on hover.
PlainButton {
    id: button
    property string symbol
    property string tip
    property color tint: Theme.ink
    property real box: 28
    property real symbolSize: 15
    text: button.tip
    Item {
        implicitWidth: button.box
        implicitHeight: button.box
        Symbol {
            anchors.centerIn: parent
            name: button.symbol
            size: button.symbolSize
            color: button.tint
        }
        LazyHoverTip {
            shown: button.hovered && button.tip !== ""
            text: button.tip
        }
    }
}
