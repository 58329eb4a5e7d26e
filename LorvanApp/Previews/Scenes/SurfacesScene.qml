import QtQuick
import Miravo.Design

// Headings, highlights, cards, fields, switches and disclosure groups in their resting and selected
// looks.
Rectangle {
    id: scene
    implicitWidth: 760
    implicitHeight: column.implicitHeight + 2 * 24
    color: Theme.canvas

    Column {
        id: column
        x: 24
        y: 24
        width: scene.width - 48
        spacing: 16

        PageHeading {
            width: parent.width
            title: "Models"
            subtitle: "Choose what transcribes your dictation and meetings, what tidies the text and what writes the notes. Everything here can run on this computer."
            symbol: "cpu"
        }
        SectionLabel { label: "Decisions" }
        Row {
            spacing: 8
            HoverHighlight {
                selected: true
                Text { text: "Selected row"; color: Theme.ink; font.pixelSize: 13; padding: 8 }
            }
            HoverHighlight {
                Text { text: "Resting row"; color: Theme.ink; font.pixelSize: 13; padding: 8 }
            }
            TabHighlight {
                selected: true
                Text { text: "Selected tab"; color: Theme.ink; font.pixelSize: 12; padding: 8 }
            }
        }
        Row {
            spacing: 16
            SoftCard {
                width: 200
                height: 80
                Text { text: "Card"; color: Theme.ink; font.pixelSize: 13; padding: 14 }
            }
            SoftCard {
                width: 200
                height: 80
                lifted: true
                fill: Theme.lavender
                Text { text: "Lifted card"; color: Theme.ink; font.pixelSize: 13; padding: 14 }
            }
        }
        ModelChoiceSurface {
            width: parent.width
            Column {
                spacing: 4
                Text { text: "Whisper large v3 turbo"; color: Theme.ink; font.pixelSize: 13; font.weight: Font.Medium }
                Text { text: "1.6 GB · multilingual"; color: Theme.muted; font.pixelSize: 12 }
            }
        }
        ModelChoiceSurface {
            width: parent.width
            selected: true
            Column {
                spacing: 4
                Text { text: "Parakeet Ultra"; color: Theme.ink; font.pixelSize: 13; font.weight: Font.Medium }
                Text { text: "630 MB · English and German"; color: Theme.muted; font.pixelSize: 12 }
            }
        }
        Row {
            spacing: 12
            MiravoField { width: 260; placeholderText: "https://api.example.com/v1" }
            MiravoField { width: 260; text: "secret-token"; echoMode: TextInput.Password }
        }
        SettingsSwitch { width: 420; label: "Polish dictated text"; checked: true }
        SettingsSwitch { width: 420; label: "Keep recordings after backup" }
        DisclosureGroup {
            width: 420
            title: "Dictation"
            expanded: true
            content: Component {
                Text { text: "The group's content, 14 points below its header."; color: Theme.muted; font.pixelSize: 12 }
            }
        }
        DisclosureGroup { width: 420; title: "Meetings" }
        ReadableColumn {
            width: parent.width
            maxWidth: 360
            Rectangle {
                implicitHeight: 24
                color: Theme.hover
                Text { anchors.centerIn: parent; text: "A 360-point readable column"; color: Theme.muted; font.pixelSize: 11 }
            }
        }
    }
}
