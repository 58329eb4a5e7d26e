import QtQuick
import Miravo.Design
import Miravo.ViewModels

// A job's heading line in the Models pane: its title and detail, then where its data goes.
Row {
    id: heading
    required property ModelsPaneModel models
    required property string job
    readonly property var info: models.jobs[job]

    spacing: 12

    Column {
        width: heading.width - location.width - 12
        spacing: 1
        Text {
            text: heading.info.title
            font.pixelSize: Theme.fontBody
            font.weight: Font.Medium
            color: Theme.ink
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        StateText {
            width: parent.width
            text: heading.info.detail
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
    }
    Row {
        id: location
        spacing: 4
        Accessible.role: Accessible.StaticText
        Accessible.name: heading.info.badge
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            name: heading.info.leaves ? "network" : "lock.fill"
            color: heading.info.leaves ? Theme.warningText : Theme.success
            size: 10
        }
        Text {
            text: heading.info.badge
            font.pixelSize: 10
            color: heading.info.leaves ? Theme.warningText : Theme.success
        }
    }
}
