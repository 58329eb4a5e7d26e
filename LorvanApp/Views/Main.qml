import QtQuick
import QtQuick.Window

Window {
    width: 1100
    height: 720
    visible: true
    title: "Miravo"
    color: "#f6f5f2"

    Text {
        anchors.centerIn: parent
        text: "Miravo"
        font.pixelSize: 32
        color: "#2b2a28"
    }
}
