import QtQuick
import Miravo.Design

// A card that stands for another stored meeting: a document symbol, its `text` (the title or the line
// that links to it) and an arrow. Lit under the pointer (or by the design previews' hover); clicking anywhere on
// it, or Space and Return while it holds the focus, runs `activated`.
PlainButton {
    id: card
    signal activated()

    readonly property var previewHover: PreviewEnvironment.hover
    readonly property bool lit: card.previewHover !== undefined ? card.previewHover === true : pointer.hovered

    focusRadius: 12
    Accessible.description: qsTr("Open meeting in Miravo")
    onClicked: card.activated()

    Rectangle {
        HoverHandler {
            id: pointer
            cursorShape: Qt.PointingHandCursor
        }
        HoverTip {
            visible: pointer.hovered
            text: qsTr("Open meeting in Miravo")
        }

        implicitWidth: body.implicitWidth + 24
        implicitHeight: body.implicitHeight + 24
        width: card.width
        radius: 12
        color: card.lit ? Qt.rgba(Theme.lavender.r, Theme.lavender.g, Theme.lavender.b, 0.45) : Theme.surface
        border.width: 1
        border.color: card.lit ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.5) : Theme.stroke
        Behavior on color { enabled: !Appearance.reduceMotion; ColorAnimation { duration: Motion.hover } }

        Item {
            id: body
            x: 12
            y: 12
            width: parent.width - 24
            implicitWidth: glyph.width + 12 + title.implicitWidth + 8 + arrow.width
            implicitHeight: Math.max(glyph.height, title.implicitHeight)
            height: implicitHeight
            Rectangle {
                id: glyph
                anchors.verticalCenter: parent.verticalCenter
                width: 30
                height: 32
                radius: 7
                color: Theme.lavender
                Symbol {
                    anchors.centerIn: parent
                    name: "doc.text"
                    size: 16
                    color: Theme.accent
                }
            }
            Text {
                id: title
                anchors.verticalCenter: parent.verticalCenter
                x: glyph.width + 12
                width: Math.max(0, body.width - x - 8 - arrow.width)
                text: card.text
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                color: Theme.ink
            }
            Symbol {
                id: arrow
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                name: "arrow.up.right"
                size: 11
                weight: 1.15
                color: card.lit ? Theme.accent : Theme.muted
            }
        }
    }
}
