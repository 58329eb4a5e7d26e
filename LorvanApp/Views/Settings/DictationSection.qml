import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The dictation settings: the push-to-talk key, the microphone, verbatim output, sounds, the
// hands-free stop and how long the history is kept.
Column {
    id: section
    required property DictationSettingsModel model
    readonly property var texts: model.texts
    readonly property var microphones: model.microphones
    readonly property var handsFree: model.handsFreeChoices
    readonly property var retention: model.retentionChoices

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

    function titleIn(choices, id) {
        const found = choices.find(choice => choice.id === id)
        return found ? found.title : String(id)
    }

    Text {
        text: section.texts.dictation
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.ink
    }
    DictationShortcutPicker {
        width: section.width
        keys: section.model.keys
        selection: section.model.key
        unheardNote: section.model.unheardKeys
        texts: section.texts
        onChosen: key => section.model.chooseKey(key)
    }
    Caption {
        visible: text.length > 0
        text: section.model.listeningCaption
    }
    QuietButton {
        visible: text !== ""
        text: section.model.askLabel
        Accessible.name: text
        onClicked: section.model.askDesktop()
    }
    SettingsRow {
        width: section.width
        title: section.texts.microphone
        MiravoPicker {
            width: 220
            title: section.model.microphoneTitle
            choices: section.microphones.map(microphone => microphone.id)
            selection: section.model.microphone
            label: id => section.titleIn(section.microphones, id)
            Accessible.name: section.texts.microphone
            Accessible.description: section.model.microphoneTitle
            onPicked: choice => { section.model.microphone = choice }
        }
    }
    Caption {
        visible: text !== ""
        text: section.model.microphoneWarning
        color: Theme.warningText
    }
    Caption {
        visible: text !== ""
        text: section.model.lastMicrophone
    }
    Divider {}
    SettingsSwitch {
        width: section.width
        enabled: section.model.verbatimSupported
        opacity: enabled ? 1 : 0.5
        unavailableReason: section.model.verbatimCaption
        label: section.texts.verbatim
        checked: section.model.verbatim
        onToggled: checked => { section.model.verbatim = checked }
    }
    Caption { text: section.model.verbatimCaption }
    Divider {}
    SettingsSwitch {
        width: section.width
        label: section.texts.sounds
        checked: section.model.playSounds
        onToggled: checked => { section.model.playSounds = checked }
    }
    Divider {}
    SettingsRow {
        width: section.width
        title: section.texts.handsFree
        MiravoPicker {
            width: 220
            title: section.model.handsFreeTitle
            choices: section.handsFree.map(choice => choice.id)
            selection: section.model.handsFreeStop
            label: id => section.titleIn(section.handsFree, id)
            Accessible.name: section.texts.handsFree
            Accessible.description: section.model.handsFreeTitle
            onPicked: choice => { section.model.handsFreeStop = choice }
        }
    }
    Caption { text: section.texts.handsFreeCaption }
    Divider {}
    SettingsRow {
        width: section.width
        title: section.texts.retention
        MiravoPicker {
            width: 220
            title: section.model.retentionTitle
            choices: section.retention.map(choice => choice.id)
            selection: section.model.retention
            label: id => section.titleIn(section.retention, id)
            Accessible.name: section.texts.retention
            Accessible.description: section.model.retentionTitle
            onPicked: choice => { section.model.retention = choice }
        }
    }
    Caption { text: section.model.retentionCaption }
    Caption { text: section.texts.howTo }
}
