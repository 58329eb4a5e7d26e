import QtQuick
import Miravo.Design

// A label, a flexible gap of at least 8 and a down chevron on a soft canvas-coloured field: the look of
// the pull-down menus and of disclosure headers (whose chevron turns up while expanded).
Item {
    id: row
    property string text
    property real chevronRotation: 0

    implicitWidth: label.implicitWidth + 8 + chevron.implicitWidth + 2 * 12
    implicitHeight: Math.max(label.implicitHeight, chevron.implicitHeight) + 2 * 12

    Rectangle {
        anchors.fill: parent
        radius: 9
        color: Theme.canvas
        opacity: 0.7
    }
    Text {
        id: label
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.ink
        elide: Text.ElideRight
    }
    Symbol {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.down"
        size: 10
        weight: 1.25
        color: Theme.ink
        rotation: row.chevronRotation
        MotionBehavior on rotation { duration: Motion.state }
    }
}
