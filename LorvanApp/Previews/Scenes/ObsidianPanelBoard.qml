import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The "File in Obsidian" panel as the button at the top right of a meeting opens it.
Rectangle {
    id: board
    required property ObsidianFilingPanel panel

    color: Theme.canvas

    Column {
        x: 36
        y: 36
        spacing: 14
        SectionLabel {
            label: "The button at the top right"
        }
        Rectangle {
            width: 340
            implicitHeight: content.implicitHeight + 36
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: Theme.stroke
            ObsidianPanel {
                id: content
                x: 18
                y: 18
                width: parent.width - 36
                panel: board.panel
            }
        }
    }
}
