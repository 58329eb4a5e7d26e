import QtQuick

// A stored meeting's mark in lists: the waveform on a lavender plate, `size` points square.
Rectangle {
    id: glyph
    property real size: 34

    implicitWidth: size
    implicitHeight: size
    radius: size * 0.28
    color: Theme.lavender
    Symbol {
        anchors.centerIn: parent
        name: "waveform"
        size: glyph.size * 0.5
        weight: 1.2
        color: Theme.accent
    }
}
