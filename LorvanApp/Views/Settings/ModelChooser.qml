import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The models of one chooser ("dictation" or "meeting"): the chosen ones, then the rest behind
// "Browse models". Dictation's ends with the saved transcription endpoints and the menu that adds one.
Column {
    id: chooser
    required property ModelsPaneModel models
    required property string which
    readonly property var choices: which === "dictation" ? models.dictationChooser : models.meetingChooser

    spacing: 10

    Repeater {
        model: chooser.choices.chosen.map(entry => ({ entry: entry, chooser: chooser }))
        ModelOption {
            required property var modelData
            width: modelData.chooser.width
            models: modelData.chooser.models
            role: modelData.chooser.which
            entry: modelData.entry
        }
    }
    PlainButton {
        visible: chooser.choices.browseShown
        width: chooser.width
        Accessible.name: chooser.choices.browseLabel
        Accessible.description: chooser.choices.browseOpen ? "Expanded" : "Collapsed"
        onClicked: chooser.models.setBrowseOpen(chooser.which, !chooser.choices.browseOpen)
        MenuRow {
            text: chooser.choices.browseLabel
            chevronRotation: chooser.choices.browseOpen ? 180 : 0
        }
    }
    Repeater {
        model: (chooser.choices.browseOpen ? chooser.choices.rest : []).map(entry => ({ entry: entry, chooser: chooser }))
        ModelOption {
            required property var modelData
            width: modelData.chooser.width
            models: modelData.chooser.models
            role: modelData.chooser.which
            entry: modelData.entry
        }
    }    Repeater {
        model: chooser.which === "dictation" ? chooser.models.speechEndpoints.endpoints : []
        EndpointEntry {
            required property var modelData
            width: chooser.width
            row: modelData
            editor: chooser.models.speechEndpoints
            models: chooser.models
            description: modelData.description
            onChosen: chooser.models.speechEndpoints.choose(modelData.id)
            onConfigure: chooser.models.speechEndpoints.configure(modelData.id)
            onRemove: chooser.models.speechEndpoints.remove(modelData.id)
        }
    }
    MenuButton {
        visible: chooser.which === "dictation"
        text: chooser.models.speechEndpoints.texts.addEndpoint
        Accessible.name: text
        onClicked: speechPresetMenu.openAt(0, height + 4)
        ContextMenu {
            id: speechPresetMenu
            entries: chooser.models.speechEndpoints.presets.map(
                         p => ({ title: p.title, destructive: false, run: () => chooser.models.speechEndpoints.add(p.id) }))
        }
    }
}
