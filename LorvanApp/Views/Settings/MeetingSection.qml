import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The meeting settings: the user's name, the call offer, the automatic stop, what shows during and
// after a meeting, the transcripts folder and the Obsidian folder.
Column {
    id: section
    required property MeetingSettingsModel model
    readonly property var texts: model.texts
    readonly property var stops: model.stopChoices

    spacing: 18

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }
    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.separator
    }

    function stopTitle(id) {
        const found = section.stops.find(choice => choice.id === id)
        return found ? found.title : String(id)
    }

    Text {
        text: section.texts.meetings
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.ink
    }
    Column {
        width: section.width
        spacing: 4
        SettingsRow {
            width: parent.width
            title: section.texts.name
            detail: section.texts.nameDetail
            MiravoField {
                width: 200
                placeholderText: section.texts.name
                text: section.model.name
                Accessible.name: section.texts.name
                onTextEdited: section.model.name = text
            }
        }
        Caption { text: section.texts.nameCaption }
        Caption {
            visible: section.model.nameWarning
            text: section.texts.nameWarning
            color: Theme.warningText
        }
    }
    Divider { visible: section.model.parakeetNote }
    Caption {
        visible: section.model.parakeetNote
        text: section.texts.parakeet
    }
    Divider {}
    SettingsSwitch {
        width: section.width
        label: section.texts.offer
        checked: section.model.offerCalls
        onToggled: checked => { section.model.offerCalls = checked }
    }
    Caption { text: section.texts.offerCaption }
    Divider {}
    SettingsRow {
        width: section.width
        title: section.texts.stop
        MiravoPicker {
            width: 220
            title: section.model.stopTitle
            choices: section.stops.map(choice => choice.id)
            selection: section.model.stopMinutes
            label: id => section.stopTitle(id)
            Accessible.name: section.texts.stop
            Accessible.description: section.model.stopTitle
            onPicked: choice => { section.model.stopMinutes = choice }
        }
    }
    Caption { text: section.texts.stopCaption }
    Divider {}
    SettingsSwitch {
        width: section.width
        label: section.texts.showWindow
        checked: section.model.showWindow
        onToggled: checked => { section.model.showWindow = checked }
    }
    Caption { text: section.texts.showWindowCaption }
    SettingsSwitch {
        width: section.width
        label: section.texts.talkShare
        checked: section.model.talkShare
        onToggled: checked => { section.model.talkShare = checked }
    }
    Caption { text: section.texts.talkShareCaption }
    Caption { text: section.texts.summaryCaption }
    Caption { text: section.texts.speakersCaption }
    QuietButton {
        text: section.texts.openTranscripts
        onClicked: section.model.openTranscripts()
    }
    Divider {}
    SettingsRow {
        width: section.width
        title: section.texts.obsidian
        detail: section.texts.obsidianDetail
        Row {
            spacing: 6
            QuietButton {
                text: section.model.obsidianFolder === "" ? section.texts.choose : section.texts.change
                onClicked: section.model.chooseObsidianFolder()
            }
            QuietButton {
                visible: section.model.obsidianFolder !== ""
                text: section.texts.remove
                onClicked: section.model.removeObsidianFolder()
            }
        }
    }
    Caption {
        visible: section.model.obsidianFolder !== ""
        text: section.model.obsidianFolder
        wrapMode: Text.NoWrap
        elide: Text.ElideMiddle
    }
    SettingsSwitch {
        visible: section.model.obsidianFolder !== ""
        width: section.width
        label: section.texts.includeTranscript
        checked: section.model.includeTranscript
        onToggled: checked => { section.model.includeTranscript = checked }
    }
    Caption { text: section.texts.obsidianCaption }
}
