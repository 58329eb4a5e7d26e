import QtQuick
import Miravo.Design

// The push-to-talk key picker: the keys as cards (none where the desktop's settings choose the key), the
// chosen one marked. A click announces the card's key, also for the key already chosen; the owner decides
// what that does. A key the listener in force never hears is shown faded and takes no click; `unheardNote`
// under the cards says why.
Rectangle {
    id: picker
    property var keys: []
    property string selection
    property var texts: ({})
    property string unheardNote
    signal chosen(string key)

    implicitHeight: column.implicitHeight + 44
    radius: 16
    color: Qt.rgba(Theme.lavender.r, Theme.lavender.g, Theme.lavender.b, 0.65)

    Column {
        id: column
        x: 22
        y: 22
        width: picker.width - 44
        spacing: 20
        Item {
            width: parent.width
            implicitHeight: heading.implicitHeight
            Column {
                id: heading
                spacing: 7
                Text {
                    text: picker.texts.pickerTitle
                    font.family: Theme.serifFamily
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StateText {
                    text: picker.texts.pickerSubtitle
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
            Symbol {
                anchors.right: parent.right
                name: "keyboard"
                size: 24
                weight: 0.8
                color: Theme.accent
            }
        }
        // The cards' label, above them: under them it read as a heading with nothing below, and where the
        // desktop chooses the key there are no cards for it to name.
        StateText {
            visible: picker.keys.length > 0
            text: picker.texts.pushToTalk
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1
            color: Theme.muted
        }
        Row {
            id: cards
            visible: picker.keys.length > 0
            width: parent.width
            spacing: 10
            Repeater {
                model: picker.keys.map(key => ({ key: key, picker: picker, width: (cards.width - 3 * cards.spacing) / 4 }))
                // One key of several: a reader hears a radio button, checked for the chosen key.
                RadioButtonBase {
                    id: card
                    required property var modelData
                    readonly property bool selected: modelData.key.id === modelData.picker.selection
                    width: modelData.width
                    enabled: modelData.key.unheard === ""
                    current: card.selected
                    text: modelData.key.name
                    unavailableReason: modelData.key.unheard
                    onClicked: card.modelData.picker.chosen(card.modelData.key.id)
                    Rectangle {
                        implicitWidth: card.width
                        implicitHeight: inner.implicitHeight + 28
                        radius: 12
                        color: card.selected ? Theme.surface
                                             : Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.4)
                        border.width: 1
                        border.color: card.selected ? Theme.accent : Theme.clear
                        Column {
                            id: inner
                            anchors.horizontalCenter: parent.horizontalCenter
                            y: 14
                            spacing: 10
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: Math.max(48, capText.implicitWidth + 16)
                                height: 42
                                radius: 8
                                color: Theme.surface
                                border.width: 1
                                border.color: Theme.stroke
                                Text {
                                    id: capText
                                    anchors.centerIn: parent
                                    text: card.modelData.key.cap
                                    font.pixelSize: card.modelData.key.cap.length > 2 ? 15 : 22
                                    font.weight: Font.Medium
                                    color: Theme.ink
                                }
                            }
                            Text {
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: card.modelData.key.name
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: Theme.ink
                            }
                            Symbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                name: card.selected ? "checkmark.circle.fill" : "circle"
                                size: 16
                                color: card.selected ? Theme.accent : Theme.stroke
                            }
                        }
                    }
                }
            }
        }
        StateText {
            width: parent.width
            visible: text !== ""
            text: picker.unheardNote
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.fontCaption
            color: Theme.warningText
        }
    }
}
