import QtQuick
import Miravo.Design

// One speaker paragraph: the speaker's avatar and name with the paragraph's time, and its words. The
// playing paragraph marks its spoken word and dims the words still ahead; a word plays from itself.
Item {
    id: row
    required property var screen
    required property int index
    required property string speaker
    required property string initial
    required property string time
    required property string text
    required property var words
    required property bool opensRun
    required property int topPadding
    readonly property bool current: row.screen.playingParagraph === row.index
    readonly property int spoken: row.current ? row.screen.playingWord : -1
    property real glide: row.spoken
    // The highlight glides from word to word.
    MotionBehavior on glide { duration: Motion.state }

    implicitHeight: column.implicitHeight + row.topPadding
    width: ListView.view ? ListView.view.width : implicitWidth

    signal correct(int paragraph, string speaker, var source)

    HoverHandler { id: rowHover }
    // Right-click: copy the paragraph's text alone, or play from it.
    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: (point, button) => paragraphMenu.openAt(point.position.x, point.position.y)
    }
    ContextMenu {
        id: paragraphMenu
        entries: {
            const entries = [{ title: "Copy paragraph", run: () => row.screen.copyParagraph(row.index) }]
            if (row.screen.hasRecording)
                entries.push({ title: "Play from here", run: () => row.screen.playParagraph(row.index) })
            return entries
        }
    }

    Column {
        id: column
        y: row.topPadding
        width: parent.width
        spacing: 6
        Row {
            visible: row.opensRun
            spacing: 8
            height: visible ? implicitHeight : 0
            Rectangle {
                width: 22
                height: 22
                radius: 11
                color: Theme.speakerHue(row.speaker)
                border.width: 1.5
                border.color: Theme.surface
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    anchors.centerIn: parent
                    text: row.initial
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    font.weight: Font.DemiBold
                    color: Theme.canvas
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.speaker
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.ink
                Accessible.role: Accessible.Heading
            }
            IconButton {
                objectName: "correctSpeaker"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "pencil"
                tip: "Correct the speaker"
                tint: Theme.muted
                box: 22
                symbolSize: 12
                onClicked: row.correct(row.index, row.speaker, this)
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: row.time
                font.pixelSize: 12
                color: Theme.muted
            }
            PlainButton {
                id: playFromHere
                objectName: "playFromHere"
                visible: row.screen.hasRecording
                anchors.verticalCenter: parent.verticalCenter
                opacity: rowHover.hovered || playFromHere.activeFocus ? 1 : 0
                text: "Play from here"
                onClicked: row.screen.playParagraph(row.index)
                Row {
                    spacing: 4
                    leftPadding: 8
                    rightPadding: 8
                    topPadding: 3
                    bottomPadding: 3
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "play.fill"
                        size: 10
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: playFromHere.text
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        color: Theme.accent
                    }
                }
            }
        }
        Flow {
            width: parent.width
            spacing: 0
            Accessible.role: Accessible.Paragraph
            Accessible.name: row.text
            // The rows are this file's components, built with it: reaching the page is safe.
            // qmllint disable unqualified
            Repeater {
                model: row.words
                delegate: Text {
                    id: word
                    required property string modelData
                    required property int index
                    text: word.modelData + " "
                    textFormat: Text.PlainText
                    font.pixelSize: 15
                    lineHeight: 1.35
                    color: Theme.ink
                    opacity: row.current ? row.screen.wordOpacity(word.index, row.glide) : 1
                    Accessible.ignored: true
                    Rectangle {
                        z: -1
                        x: -2
                        y: 1
                        width: word.contentWidth - 2
                        height: word.contentHeight - 2
                        radius: 4
                        color: Theme.accent
                        opacity: row.current && row.spoken >= 0 ? row.screen.wordHighlight(word.index, row.glide) : 0
                    }
                    HoverHandler {
                        enabled: row.screen.hasRecording
                        cursorShape: Qt.PointingHandCursor
                    }
                    TapHandler {
                        enabled: row.screen.hasRecording
                        onTapped: row.screen.playWord(row.index, word.index)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
