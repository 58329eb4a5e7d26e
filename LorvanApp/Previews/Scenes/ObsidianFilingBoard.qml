import QtQuick
import Miravo.Design
import Miravo.Views

// The Obsidian filing strip in its three states, each under the heading of a meeting it belongs to.
Rectangle {
    id: board
    // { label, title, details, filing } per example.
    required property var blocks

    color: Theme.canvas

    Column {
        x: 36
        y: 36
        width: board.width - 72
        spacing: 34
        Repeater {
            model: board.blocks
            Column {
                id: block
                required property var modelData
                width: parent.width
                spacing: 10
                SectionLabel {
                    label: block.modelData.label
                }
                Text {
                    width: parent.width
                    text: block.modelData.title
                    elide: Text.ElideRight
                    font.family: Theme.serifFamily
                    font.pixelSize: 28
                    font.weight: Font.Medium
                    color: Theme.ink
                }
                Text {
                    text: block.modelData.details
                    font.pixelSize: Theme.fontBody
                    color: Theme.muted
                }
                ObsidianFilingStrip {
                    width: parent.width
                    filing: block.modelData.filing
                }
                DocumentTabs {
                    items: ["Transcript", "Summary"]
                    selection: "Summary"
                    symbol: item => item === "Summary" ? "sparkle" : ""
                }
            }
        }
    }
}
