import QtQuick
import Miravo.Design

// One line naming the step of a meeting's processing that runs now, with the turning star and, when
// two or more steps run, a step counter. Step changes ease with the state spring.
Rectangle {
    id: card
    property string step
    property string counter  // empty when fewer than two steps run
    property color fill: Theme.surface

    implicitWidth: row.implicitWidth + 2 * 14
    implicitHeight: row.implicitHeight + 2 * 11
    radius: 10
    color: fill
    Accessible.role: Accessible.StaticText
    Accessible.name: counter.length > 0 ? step + ", " + counter : step

    ShimmerClock { id: clock; shown: card.visible }

    Row {
        id: row
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        width: card.width - 2 * 14
        spacing: 10
        TurningStar {
            id: star
            anchors.verticalCenter: parent.verticalCenter
            size: 13
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: row.width - star.width - row.spacing - (counterText.visible ? counterText.width + 8 + row.spacing : 0)
            text: card.step
            font.pixelSize: 13
            font.weight: Font.Medium
            color: Theme.ink
            elide: Text.ElideRight
            // The shimmer's band, at the label's centre: the text pulses as the band passes over it.
            opacity: 0.8 * clock.alphaAt(width / 2, width)
        }
        Text {
            id: counterText
            anchors.verticalCenter: parent.verticalCenter
            visible: card.counter.length > 0
            text: card.counter
            font.pixelSize: 12
            color: Theme.muted
        }
    }
}
