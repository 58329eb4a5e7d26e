import QtQuick
import Miravo.Design
import Miravo.Views

// The card that stands for another meeting, as it rests and under the pointer.
Rectangle {
    id: board
    // A sample meeting's card text: its title and day.
    required property string text
    color: Theme.canvas

    Column {
        x: 28
        y: 28
        width: board.width - 56
        spacing: 18
        Text {
            text: "Meeting references"
            font.family: Theme.serifFamily
            font.pixelSize: 28
            font.weight: Font.Medium
            color: Theme.ink
        }
        Text {
            text: "Normal"
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
        MeetingNoteCard {
            width: parent.width
            text: board.text
        }
        Text {
            text: "Hover"
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
        MeetingNoteCard {
            width: parent.width
            PreviewEnvironment.hover: true
            text: board.text
        }
    }
}
