import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The spoken language: its menu, what it means, and what the last dictation was heard as.
Column {
    id: section
    required property DictationSettingsModel model
    readonly property var texts: model.texts
    readonly property var languages: model.languages

    spacing: 18

    component Caption: StateText {
        width: parent ? parent.width : implicitWidth
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        font.pixelSize: Theme.fontCaption
        color: Theme.muted
    }

    Text {
        text: section.texts.language
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Theme.ink
    }
    SettingsRow {
        width: section.width
        title: section.texts.spokenLanguage
        MiravoPicker {
            width: 260
            title: section.model.languageTitle
            choices: section.languages.map(language => language.id)
            selection: section.model.language
            label: id => section.titleOf(id)
            Accessible.name: section.texts.spokenLanguage
            Accessible.description: section.model.languageTitle
            onPicked: choice => { section.model.language = choice }
        }
    }
    Caption { text: section.model.languageCaption }
    Caption {
        visible: text !== ""
        text: section.model.englishOnlyWarning
        color: Theme.warningText
    }
    Caption {
        visible: text !== ""
        text: section.model.lastDetected
    }

    function titleOf(id) {
        const found = section.languages.find(language => language.id === id)
        return found ? found.title : id
    }
}
