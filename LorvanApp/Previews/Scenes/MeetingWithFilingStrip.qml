import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// A meeting's screen with the Obsidian filing strip above it, where a filing under way shows.
Rectangle {
    id: scene
    required property RecordedMeetingViewModel screen
    required property var filing

    color: Theme.background

    ObsidianFilingStrip {
        id: strip
        x: 24
        y: 16
        width: scene.width - 48
        filing: scene.filing
    }
    RecordedMeetingPage {
        anchors.top: strip.bottom
        anchors.topMargin: 8
        width: scene.width
        height: scene.height - strip.height - 24
        screen: scene.screen
    }
}
