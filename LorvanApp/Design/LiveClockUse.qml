import QtQml
import Miravo.Design

// Holds the shared live clock running while `active` (an animated indicator on screen).
QtObject {
    property bool active: false
    property bool holding: false

    function hold(on) {
        if (on === holding) return
        holding = on
        LiveClock.use(on ? 1 : -1)
    }
    onActiveChanged: hold(active)
    Component.onCompleted: hold(active)
    Component.onDestruction: hold(false)
}
