import QtQuick
import QtQuick.Templates as T
import Miravo.Design

// Gives a passage, or every passage of a speaker, another speaker's name. Opened from a speaker's name
// it proposes the rename everywhere, from a passage's pencil only that passage. Return in the field
// does not save: only the button does.
T.Popup {
    id: popup
    required property var screen
    property int paragraph: -1
    property string speaker
    property bool all: false

    function openFor(index, name, all, source) {
        popup.paragraph = index
        popup.speaker = name
        popup.all = all
        nameField.text = name
        const p = source.mapToItem(popup.parent, 0, source.height + 4)
        popup.x = Math.max(8, Math.min(p.x, popup.parent.width - popup.width - 8))
        popup.y = p.y
        popup.open()
        nameField.forceActiveFocus()
        nameField.selectAll()
    }

    width: 300
    // The templates give a popup no height of their own: the form's decides, so the card shows.
    height: form.implicitHeight + topPadding + bottomPadding
    // Kept inside the window when the passage is near its edge.
    margins: 8
    padding: 18
    modal: false
    focus: true
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
    background: SoftCard {
        radius: 12
        lifted: true
    }
    Column {
        id: form
        width: popup.availableWidth
        spacing: 12
        StateText {
            text: "Correct speaker"
            font.pixelSize: 14
            font.weight: Font.DemiBold
            color: Theme.ink
            Accessible.role: Accessible.Heading
        }
        MiravoField {
            id: nameField
            objectName: "speakerName"
            width: parent.width
            placeholderText: "Speaker name"
            Accessible.name: "Speaker name"
        }
        Flow {
            width: parent.width
            spacing: 6
            // The rows are this file's components, built with it: reaching the page is safe.
            // qmllint disable unqualified
            Repeater {
                model: popup.screen.speakers
                delegate: PlainButton {
                    id: existing
                    required property string modelData
                    text: existing.modelData
                    onClicked: nameField.text = existing.modelData
                    Text {
                        text: existing.modelData
                        textFormat: Text.PlainText
                        padding: 4
                        font.pixelSize: 12
                        color: Theme.speakerHue(existing.modelData)
                    }
                }
            }
            // qmllint enable unqualified
        }
        PlainButton {
            id: allToggle
            objectName: "applyToEverySegment"
            width: parent.width
            text: "Apply to every segment by " + popup.speaker
            checkable: true
            checked: popup.all
            onToggled: popup.all = allToggle.checked
            Accessible.role: Accessible.CheckBox
            Accessible.checkable: true
            Accessible.checked: allToggle.checked
            Row {
                spacing: 8
                Rectangle {
                    // Beside the label's first line: a long name wraps onto more.
                    y: 2
                    width: 14
                    height: 14
                    radius: 4
                    color: allToggle.checked ? Theme.accent : "transparent"
                    border.width: 1
                    border.color: allToggle.checked ? Theme.accent : Theme.stroke
                    Symbol {
                        visible: allToggle.checked
                        anchors.centerIn: parent
                        name: "checkmark"
                        size: 10
                        color: Theme.surface
                    }
                }
                Text {
                    width: allToggle.width - 22
                    text: allToggle.text
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.ink
                }
            }
        }
        StateText {
            width: parent.width
            text: "The existing summary will be cleared. Generate it again with the corrected names."
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.muted
        }
        QuietButton {
            objectName: "saveCorrection"
            prominent: true
            text: "Save correction"
            enabled: nameField.text.trim().length > 0
            onClicked: {
                popup.screen.correctSpeaker(popup.paragraph, nameField.text, popup.all)
                popup.close()
            }
        }
    }
}
