import QtQuick

// The keyboard focus ring: an accent outline just outside its target while the target holds the focus
// the keyboard gave it (Tab, Backtab, a shortcut), so a keyboard user sees where they are.
Rectangle {
    id: ring
    property Item target: parent
    // Whether the focus came from the keyboard; a control says so through its `visualFocus`.
    property bool shown: ring.target !== null && ring.target.activeFocus
    property real inset: -2

    anchors.fill: target
    anchors.margins: ring.inset
    z: 100
    visible: ring.shown && ring.target.enabled
    color: Theme.clear
    radius: 8
    border.width: 2
    border.color: Theme.focusRing
    Accessible.ignored: true
}
