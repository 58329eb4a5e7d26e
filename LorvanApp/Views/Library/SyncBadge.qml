import QtQuick
import Miravo.Design

// A meeting's place in the storage bucket as a small cloud; its sentence is the tooltip and the name a
// screen reader reads.
Item {
    id: badge
    property string symbol
    property string help
    property bool warning: false

    implicitWidth: 12
    implicitHeight: 12
    Accessible.role: Accessible.Graphic
    Accessible.name: badge.help
    Symbol {
        anchors.centerIn: parent
        name: badge.symbol
        size: 12
        color: badge.warning ? Theme.warningText : Qt.rgba(Theme.muted.r, Theme.muted.g, Theme.muted.b, 0.8)
    }
    HoverHandler { id: hover }
    HoverTip {
        visible: hover.hovered
        text: badge.help
    }
}
