import QtQuick
import Miravo.Design

// A suggested question in a capsule; clicking it (or Space and Return) runs `clicked`.
PlainButton {
    id: chip
    readonly property var previewHover: PreviewEnvironment.hover
    readonly property bool lit: chip.previewHover !== undefined ? chip.previewHover === true : chip.hovered

    focusRadius: height / 2
    Rectangle {
        HoverTip {
            visible: chip.hovered
            text: qsTr("Ask \u201C%1\u201D").arg(chip.text)
        }
        implicitWidth: row.implicitWidth + 22
        implicitHeight: row.implicitHeight + 12
        radius: height / 2
        color: chip.lit ? Theme.lavender : Theme.surface
        border.width: 1
        border.color: chip.lit ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.45) : Theme.stroke
        Row {
            id: row
            x: 11
            y: 6
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: "sparkle"
                size: 9
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textFormat: Text.PlainText
                maximumLineCount: 1
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.ink
            }
        }
    }
}
