import QtQuick

// Suggested questions that wrap onto as many rows as the width needs, 6 apart both ways. Qt Quick's
// Flow breaks rows exactly as the application's wrap rule does (a row always takes its first chip, an
// exact fit stays on its row); the tests hold the two together.
Flow {
    id: flow
    property var items: []
    signal chosen(string item)

    spacing: 6
    // qmllint disable unqualified
    Repeater {
        model: flow.items
        SuggestionChip {
            required property string modelData
            text: modelData
            onClicked: flow.chosen(modelData)
        }
    }
    // qmllint enable unqualified
}
