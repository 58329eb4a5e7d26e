import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The conversation with the ask bar over its bottom, as the library shows it.
Rectangle {
    id: scene
    required property AskThreadModel thread
    property var suggestions: []
    property var barSuggestions: []
    property bool offersChat: false

    implicitWidth: 620
    implicitHeight: 760
    color: Theme.canvas

    AskThread {
        anchors.fill: parent
        model: scene.thread
        suggestions: scene.suggestions
        emptyTitle: "Ask about your meetings"
        workingText: "Reading your meetings\u2026"
    }
    AskFieldFade {
        height: 110
    }
    AskBar {
        x: 24
        width: parent.width - 48
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 18
        placeholder: "Ask about all your meetings"
        assistant: scene.thread.assistant
        suggestions: scene.barSuggestions
        offersChat: scene.offersChat
    }
}
