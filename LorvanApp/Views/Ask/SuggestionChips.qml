import QtQuick
import Miravo.Design
import Miravo.ViewModels

// Ready-made questions in one row, as many as fit whole (a row made wider than its place scrolls
// sideways, its last tenth fading out); clicking one asks it at once. Nothing at all without a text
// model or without suggestions; disabled while answering.
Item {
    id: chips
    property var suggestions: []
    property MeetingAssistant assistant
    signal asked()

    readonly property bool shown: chips.assistant !== null && chips.assistant.canAsk && chips.suggestions.length > 0
    // As many chips as fit whole, the first always: none is cut off mid-word at the bar's edge.
    readonly property int fitting: {
        let used = 2
        let count = 0
        for (let i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i)
            if (!chip)
                break
            used += (i > 0 ? strip.spacing : 0) + chip.implicitWidth
            if (count > 0 && used > scroller.width - 2)
                break
            ++count
        }
        return count
    }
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
                id: chipRepeater
                model: chips.suggestions
                SuggestionChip {
                    required property string modelData
                    required property int index
                    visible: index < chips.fitting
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
