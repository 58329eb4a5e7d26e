import QtQuick
import Miravo.Design
import Miravo.ViewModels

// Ready-made questions in one row that scrolls sideways, its last tenth fading out; clicking one asks
// it at once. Nothing at all without a text model or without suggestions; disabled while answering.
Item {
    id: chips
    property var suggestions: []
    property MeetingAssistant assistant
    signal asked()

    readonly property bool shown: chips.assistant !== null && chips.assistant.canAsk && chips.suggestions.length > 0
    visible: chips.shown
    implicitHeight: chips.shown ? strip.implicitHeight + 4 : 0
    implicitWidth: strip.implicitWidth + 4

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: strip.implicitWidth + 4
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        Row {
            id: strip
            x: 2
            y: 2
            spacing: 6
            // qmllint disable unqualified
            Repeater {
                model: chips.suggestions
                SuggestionChip {
                    required property string modelData
                    text: modelData
                    enabled: !chips.assistant.asking
                    onActiveFocusChanged: if (activeFocus) scroller.contentX = Math.max(0, Math.min(x - 2, scroller.contentWidth - scroller.width))
                    onClicked: {
                        chips.asked()
                        chips.assistant.ask(modelData)
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
    // The trailing tenth fades into the background the row sits on.
    Rectangle {
        visible: scroller.contentWidth > scroller.width
        anchors.right: parent.right
        width: parent.width * 0.1
        height: parent.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: Qt.rgba(Theme.canvas.r, Theme.canvas.g, Theme.canvas.b, 0) }
            GradientStop { position: 1; color: Theme.canvas }
        }
    }
}
