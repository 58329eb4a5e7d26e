import QtQuick
import Miravo.Design

// A speaker's initial on a disc of the speaker's colour.
Rectangle {
    id: avatar
    property string name
    property real size: 24

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Qt.rgba(Theme.speakerHue(name).r, Theme.speakerHue(name).g, Theme.speakerHue(name).b, 0.18)
    Accessible.ignored: true
    Text {
        anchors.centerIn: parent
        text: avatar.name.length > 0 ? avatar.name.charAt(0).toUpperCase() : ""
        textFormat: Text.PlainText
        font.pixelSize: avatar.size * 0.46
        font.weight: Font.DemiBold
        color: Theme.speakerHue(avatar.name)
    }
}
