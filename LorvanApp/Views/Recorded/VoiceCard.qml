import QtQuick
import Miravo.Design
import Miravo.ViewModels

// One voice of the "Who spoke?" sheet: who it may be, what it said, and listening, naming and merging.
Rectangle {
    id: voice
    required property var card
    required property SpeakerSheetModel sheet
    readonly property bool twin: voice.card.twin !== ""

    // What the card needs; the sheet gives both cards of a row the taller one's height.
    readonly property real naturalHeight: Math.max(170, body.implicitHeight + actions.height + 12 + 32)
    height: naturalHeight
    radius: 20
    color: voice.twin ? Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.06) : Theme.surface
    border.width: 1
    border.color: voice.twin ? Qt.rgba(Theme.warning.r, Theme.warning.g, Theme.warning.b, 0.35)
                             : Qt.rgba(Theme.stroke.r, Theme.stroke.g, Theme.stroke.b, 0.7)
    Accessible.role: Accessible.Grouping
    Accessible.name: voice.card.caption
    Accessible.description: voice.card.share

    // The field follows the sheet (a chip or a suggestion fills it) without losing what is being typed.
    onCardChanged: if (nameField.text !== voice.card.name) nameField.text = voice.card.name

    Column {
        id: body
        x: 16
        y: 16
        width: voice.width - 32
        spacing: 12

        Row {
            spacing: 12
            width: parent.width
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 18
                color: Theme.speakerHue(voice.card.speaker)
                Accessible.ignored: true
                Text {
                    anchors.centerIn: parent
                    text: voice.card.initial
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.canvas
                }
            }
            Column {
                width: parent.width - 48
                spacing: 4
                Text {
                    text: voice.card.caption
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    font.letterSpacing: 0.6
                    color: Theme.muted
                    elide: Text.ElideRight
                    width: parent.width
                }
                MiravoField {
                    id: nameField
                    objectName: "voiceName"
                    width: parent.width
                    text: voice.card.name
                    placeholderText: "Name"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    Accessible.name: "Name for " + voice.card.speaker
                    onTextEdited: voice.sheet.setName(voice.card.speaker, nameField.text)
                }
            }
        }

        StateText {
            visible: voice.card.microphone
            text: "Your microphone, so always you."
            font.pixelSize: 12
            color: Theme.muted
        }

        Flow {
            visible: voice.card.chips.length > 0
            width: parent.width
            spacing: 6
            // qmllint disable unqualified
            Repeater {
                model: voice.card.chips
                delegate: PlainButton {
                    id: chip
                    required property var modelData
                    objectName: "nameChip"
                    text: chip.modelData.text
                    focusRadius: height / 2
                    onClicked: voice.sheet.setName(voice.card.speaker, chip.modelData.name)
                    Rectangle {
                        implicitWidth: chipText.implicitWidth + 18
                        implicitHeight: chipText.implicitHeight + 8
                        radius: height / 2
                        color: Theme.lavender
                        border.width: 1
                        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            color: Theme.accent
                        }
                        HoverTip {
                            visible: chip.hovered
                            text: chip.modelData.tip
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }

        Column {
            visible: voice.card.hintKind === "twin"
            width: parent.width
            spacing: 8
            StateText {
                width: parent.width
                text: voice.card.hintText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.warningText
            }
            QuietButton {
                objectName: "mergeIntoTwin"
                text: voice.card.mergeLabel
                onClicked: voice.sheet.merge(voice.card.speaker, voice.card.twin)
            }
        }
        StateText {
            visible: voice.card.hintKind === "lonely" || voice.card.hintKind === "quote"
            width: parent.width
            text: voice.card.hintText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: voice.card.hintKind === "quote" ? 3 : 100
            elide: Text.ElideRight
            font.pixelSize: voice.card.hintKind === "quote" ? 12.5 : 12
            font.italic: voice.card.hintKind === "quote"
            color: voice.card.hintKind === "quote" ? Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 0.8) : Theme.muted
        }
    }

    Item {
        id: actions
        x: 16
        y: voice.height - 16 - height
        width: voice.width - 32
        height: Math.max(listen.implicitHeight, sameAs.implicitHeight, share.implicitHeight)

        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            QuietButton {
                id: listen
                objectName: "listen"
                visible: voice.card.showsListen
                enabled: voice.card.listenEnabled
                symbol: voice.card.listenSymbol
                text: voice.card.listenLabel
                onClicked: voice.sheet.listen(voice.card.speaker)
                HoverTip {
                    visible: listen.hovered
                    text: voice.card.listenTip !== "" ? voice.card.listenTip : "Play a few seconds of this voice"
                }
            }
            PlainButton {
                id: sameAs
                objectName: "sameAs"
                anchors.verticalCenter: parent.verticalCenter
                visible: voice.card.others.length > 0
                text: "Same as…"
                onClicked: mergeMenu.openAt(0, sameAs.height + 4)
                Row {
                    spacing: 4
                    padding: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "arrow.triangle.merge"
                        size: 12
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Same as…"
                        font.pixelSize: 12
                        color: Theme.accent
                    }
                    HoverTip {
                        visible: sameAs.hovered && !mergeMenu.visible
                        text: "This is the same person as another voice: merge the two"
                    }
                    ContextMenu {
                        id: mergeMenu
                        entries: voice.card.others.map(other => ({
                            title: other.title,
                            run: () => voice.sheet.merge(voice.card.speaker, other.speaker)
                        }))
                    }
                }
            }
        }
        Text {
            id: share
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: voice.card.share
            font.pixelSize: 12
            color: Theme.muted
        }
    }
}
