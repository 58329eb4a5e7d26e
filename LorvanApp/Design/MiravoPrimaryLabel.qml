import QtQuick

// The filled label of a form's main action: ink capsule, lettered in the canvas colour (light on dark
// in the light appearance, dark on light in the dark one). The host wraps it in a button.
Rectangle {
    id: label
    property string title

    implicitWidth: text.implicitWidth + 24
    implicitHeight: text.implicitHeight + 12
    radius: height / 2
    color: Theme.ink
    Text {
        id: text
        anchors.centerIn: parent
        text: label.title
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.Medium
        color: Theme.canvas
    }
}
