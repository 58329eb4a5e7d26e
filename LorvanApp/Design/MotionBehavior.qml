import QtQuick
import Miravo.Design

// Animates a property's changes with one of Motion's springs (`duration` is the token, such as
// Motion.hover); with reduce motion on, changes apply at once.
Behavior {
    id: behavior
    property int duration: Motion.state
    // The level meter's livelier spring instead of the critically damped one.
    property bool meter: false

    enabled: !Appearance.reduceMotion
    PropertyAnimation {
        id: animation
        duration: behavior.duration
    }
    Component.onCompleted: Motion.applyCurve(animation, behavior.meter)
}
