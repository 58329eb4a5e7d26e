import QtQuick
import Miravo.Design

// A button whose label is a whole card: the card shrinks to 97.5 % about its centre while pressed.
// It adds no look of its own.
ButtonBase {
    id: control
    default property Item card

    focusRadius: 14
    contentItem: card
    scale: control.pressed ? 0.975 : 1
    MotionBehavior on scale { duration: Motion.press }
}
