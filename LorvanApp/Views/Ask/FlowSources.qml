import QtQuick
import Miravo.Design

// "From": a card for every meeting an answer drew on, each {id, title}, in order.
Column {
    id: sources
    property var entries: []
    signal opened(string id)

    spacing: 6
    SectionLabel {
        label: qsTr("From")
        Accessible.role: Accessible.Heading
        Accessible.name: qsTr("From")
    }
    // qmllint disable unqualified
    Repeater {
        model: sources.entries
        MeetingNoteCard {
            required property var modelData
            width: sources.width
            text: modelData.title
            onActivated: sources.opened(modelData.id)
        }
    }
    // qmllint enable unqualified
}
