import QtQuick
import Miravo.Design

// The reference scene of the live transcript's frame benchmark: as many rounded cards as the
// transcript has paragraphs, each with a fixed text, in a list scrolled to its end, and nothing else
// (no names, transitions, notes or changes).
Rectangle {
    id: scene
    property int cards: 0
    // Moved once a frame: the list shifts by a point and back, so that every frame draws the visible
    // cards anew, as a following transcript does when it scrolls to new text.
    property int tick: 0
    onTickChanged: list.contentY += scene.tick % 2 ? -1 : 1

    color: Theme.canvas
    ListView {
        id: list
        anchors.fill: parent
        clip: true
        model: scene.cards
        cacheBuffer: 800
        spacing: 4
        delegate: Rectangle {
            id: card
            required property int index
            x: 36
            width: card.ListView.view.width - 72
            height: line.implicitHeight
            radius: 18
            color: Theme.surface
            border.width: 0.5
            border.color: Theme.stroke
            Text {
                id: line
                width: parent.width
                padding: 14
                leftPadding: 20
                rightPadding: 20
                wrapMode: Text.Wrap
                font.pixelSize: 15
                color: Theme.ink
                text: "Card " + card.index + ": the same words as a paragraph of the meeting would hold, "
                      + "long enough to wrap onto a second line in the readable column."
            }
        }
        Component.onCompleted: list.positionViewAtEnd()
    }
}
