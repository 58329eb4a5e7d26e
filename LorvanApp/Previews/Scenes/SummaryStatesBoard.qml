import QtQuick
import Miravo.Design
import Miravo.Views

// A meeting's summary tab in one state of its notes: ready to write, writing, failed, without a text
// model, too short.
Rectangle {
    id: board
    // What the summary document shows, as the meeting's screen gives it.
    required property var summary
    // The sample meeting's title and its date, length and speakers.
    required property string title
    required property string details

    color: Theme.canvas

    Column {
        x: 36
        y: 36
        width: board.width - 72
        spacing: 28
        Column {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width
                text: board.title
                elide: Text.ElideRight
                font.family: Theme.serifFamily
                font.pixelSize: 32
                font.weight: Font.Medium
                color: Theme.ink
            }
            Text {
                text: board.details
                font.pixelSize: Theme.fontBody
                color: Theme.muted
            }
        }
        Column {
            width: parent.width
            spacing: 0
            DocumentTabs {
                items: ["Transcript", "Summary"]
                selection: "Summary"
                symbol: item => item === "Summary" ? "sparkle" : ""
                working: item => item === "Summary" && board.summary.writing
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.stroke
            }
        }
        SummaryDocument {
            width: parent.width
            // Nothing on the board acts: the document's buttons reach these and do nothing.
            screen: ({
                summary: board.summary,
                copySummary: () => {},
                copySection: index => {},
                writeNotes: () => {},
                configureSummary: () => {}
            })
        }
    }
}
