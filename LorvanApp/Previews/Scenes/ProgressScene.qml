import QtQuick
import Miravo.Design
import Miravo.Views

// Progress and placeholder visuals: skeleton notes, the processing card, the download bar in both
// forms and stages, and the after-meeting hint.
Rectangle {
    id: scene
    implicitWidth: 560
    implicitHeight: column.implicitHeight + 2 * 24
    color: Theme.canvas

    Column {
        id: column
        x: 24
        y: 24
        width: scene.width - 48
        spacing: 18
        MeetingProgressCard { width: parent.width; step: "Getting every word down…"; counter: "Step 2 of 3" }
        MeetingProgressCard { width: parent.width; step: "Writing the summary…"; fill: Theme.lavender }
        SkeletonNotes { width: 400; sections: 2 }
        ParakeetProgressBar { width: 360; stage: "downloading"; fraction: 0.5 }
        ParakeetProgressBar { width: 360; stage: "preparing" }
        Row {
            spacing: 18
            ParakeetProgressBar { compact: true; stage: "downloading"; fraction: 0.42 }
            ParakeetProgressBar { compact: true; stage: "preparing" }
        }
        LiveAfterMeetingHint { width: parent.width; improves: true }
        LiveAfterMeetingHint { width: parent.width; improves: false }
    }
}
