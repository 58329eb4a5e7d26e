import QtQuick
import Miravo.Design

// An asterisk that turns once every six seconds in step with the clock (every turning star on screen
// shows the same angle), while something is being worked on; upright and still with reduce motion.
Item {
    id: star
    property real size: 13

    implicitWidth: size + 4
    implicitHeight: size + 4
    Accessible.ignored: true

    function angleNow(): real {
        return Appearance.reduceMotion ? 0 : (Date.now() / Theme.starTurn * 360) % 360
    }

    Symbol {
        id: glyph
        anchors.centerIn: parent
        name: "asterisk"
        size: star.size
        weight: 1.3
        color: Theme.ink
        rotation: star.angleNow()
    }
    Timer {
        interval: Theme.frameInterval
        repeat: true
        running: star.visible && !Appearance.reduceMotion
        onTriggered: glyph.rotation = star.angleNow()
        onRunningChanged: glyph.rotation = star.angleNow()
    }
}
