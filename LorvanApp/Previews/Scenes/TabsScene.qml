import QtQuick
import Miravo.Design

// The three tab bars and the choice field, each with a selection, one tab working.
Rectangle {
    id: scene
    implicitWidth: 620
    implicitHeight: column.implicitHeight + 2 * 24
    color: Theme.canvas

    Column {
        id: column
        x: 24
        y: 24
        width: scene.width - 48
        spacing: 18
        SectionLabel { label: "Page tabs" }
        PageTabs { items: ["English", "German", "Automatic"]; selection: "German" }
        SectionLabel { label: "Document tabs" }
        DocumentTabs {
            items: ["Dictation", "Meetings", "Polishing", "Notes"]
            selection: "Meetings"
            working: item => item === "Dictation"
            symbol: item => item === "Notes" ? "sparkles" : ""
        }
        SectionLabel { label: "Segmented tabs" }
        SegmentedTabs { items: ["Summary", "Transcript", "Questions"]; selection: "Transcript" }
        SegmentedTabs { items: ["Week", "Month", "All time"]; selection: "Week"; working: item => item === "All time" }
        SectionLabel { label: "Choice field" }
        MiravoPicker {
            width: 260
            title: "German"
            choices: ["Automatic", "English", "German"]
            selection: "German"
        }
    }
}
