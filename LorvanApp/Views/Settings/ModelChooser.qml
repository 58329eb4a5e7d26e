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
    readonly property var speechRows: models.speechEndpoints.endpoints
    readonly property var speechPresets: models.speechEndpoints.presets
    readonly property var speechTexts: models.speechEndpoints.texts

    spacing: 10

    // Added from the menu, the new endpoint's form takes the focus, as on the Text tab.
    function addSpeechEndpoint(presetID) {
        chooser.models.speechEndpoints.add(presetID)
        speechEndpointRepeater.focusOpenForm()
    }

    // Delegates reach the chooser by its id.
    // qmllint disable unqualified
    // By count, as the endpoints below: every progress report rebuilds the rows' data, and new
    // delegates would drop the keyboard focus (and a reader's place) at each one.
    Repeater {
        model: chooser.choices.chosen.length
        ModelOption {
            required property int index
            width: chooser.width
            models: chooser.models
            role: chooser.which
            entry: chooser.choices.chosen[index]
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
        model: chooser.choices.browseOpen ? chooser.choices.rest.length : 0
        ModelOption {
            required property int index
            width: chooser.width
            models: chooser.models
            role: chooser.which
            entry: chooser.choices.rest[index]
        }
    }
    EndpointRepeater {
        id: speechEndpointRepeater
        // By count: an open form changes its row at each keystroke, and a new delegate would drop the focus.
        model: chooser.which === "dictation" ? chooser.speechRows.length : 0
        EndpointEntry {
            required property int index
            width: chooser.width
            row: chooser.speechRows[index]
            editor: chooser.models.speechEndpoints
            models: chooser.models
            description: row.description
            onChosen: chooser.models.speechEndpoints.choose(row.id)
            onConfigure: chooser.models.speechEndpoints.configure(row.id)
            onRemove: chooser.models.speechEndpoints.remove(row.id)
        }
    }
    // qmllint enable unqualified
    MenuButton {
        visible: chooser.which === "dictation"
        text: chooser.speechTexts.addEndpoint
        Accessible.name: text
        onClicked: speechPresetMenu.openAt(0, height + 4, -4)
        ContextMenu {
            id: speechPresetMenu
            entries: chooser.speechPresets.map(p => ({ title: p.title, destructive: false,
                                                       run: () => chooser.addSpeechEndpoint(p.id) }))
        }
    }
}
