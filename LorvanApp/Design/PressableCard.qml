import QtQuick
import Miravo.Design
import QtQuick.Templates as T

// A button whose label is a whole card: the card shrinks to 97.5 % about its centre while pressed.
// It adds no look of its own.
T.AbstractButton {
    id: control
    default property Item card

    padding: 0
    hoverEnabled: true
    implicitWidth: card ? card.implicitWidth : 0
    implicitHeight: card ? card.implicitHeight : 0
    contentItem: card
    scale: control.pressed ? 0.975 : 1
    MotionBehavior on scale { duration: Motion.press }
}
