import QtQuick

// A soft header row with a chevron that turns up while expanded, and the group's content below it
// only while expanded (removed, not hidden, when collapsed). Nested groups look the same.
Column {
    id: group
    property string title
    property bool expanded: false
    property Component content

    spacing: 14

    PlainButton {
        width: group.width
        Accessible.name: group.title
        Accessible.description: group.expanded ? "Expanded" : "Collapsed"
        onClicked: group.expanded = !group.expanded
        MenuRow {
            text: group.title
            chevronRotation: group.expanded ? 180 : 0
        }
    }
    Loader {
        width: group.width
        active: group.expanded
        visible: active
        sourceComponent: group.content
    }
}
