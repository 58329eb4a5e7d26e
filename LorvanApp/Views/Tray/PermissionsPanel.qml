import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The two things dictation needs, each with its state, and a line on the one a meeting recording asks for.
// Nothing on this desktop grants either on request, so no row has a button: each says at once what keeps
// it from working and what would let it.
Rectangle {
    id: panel
    required property PermissionsModel permissions
    readonly property var labels: permissions.panelLabels

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 32
    color: Theme.canvas

    component PermissionRow: Item {
        id: row
        property bool granted
        property string title
        property string detail
        // While it does not work: why, and what would let it.
        property string status
        implicitHeight: texts.implicitHeight
        // Tab reaches the line itself, which a reader hears whole (what it is, its state, why, what is
        // wrong): with both allowed there is nothing else to reach, and a missing microphone's reason
        // would never be met.
        activeFocusOnTab: true
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + (row.granted ? ", allowed" : "") + ": " + row.detail
                         + (!row.granted && row.status.length > 0 ? " " + row.status : "")
        FocusRing {
            target: row
            inset: -4
        }

        Symbol {
            id: mark
            y: 1
            name: row.granted ? "checkmark.circle.fill" : "exclamationmark.circle"
            size: 16
            color: row.granted ? Theme.success : Theme.warningText
        }
        Column {
            id: texts
            anchors.left: mark.right
            anchors.leftMargin: 10
            anchors.right: parent.right
            spacing: 2
            StateText {
                Accessible.ignored: true
                width: parent.width
                text: row.title
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.ink
            }
            StateText {
                Accessible.ignored: true
                width: parent.width
                text: row.detail
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
            StateText {
                Accessible.ignored: true
                width: parent.width
                visible: !row.granted && row.status.length > 0
                topPadding: 4
                text: row.status
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.warningText
            }
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 16

        PermissionRow {
            granted: panel.permissions.microphone
            title: panel.labels.microphone
            detail: panel.labels.microphoneDetail
            width: column.width
            status: panel.permissions.microphoneStatus
        }
        Rectangle { width: column.width; height: 1; color: Theme.separator }
        PermissionRow {
            granted: panel.permissions.accessibility
            title: panel.labels.accessibility
            detail: panel.labels.accessibilityDetail
            width: column.width
            status: panel.permissions.accessibilityStatus
        }
        Rectangle { width: column.width; height: 1; color: Theme.separator }
        StateText {
            width: column.width
            text: panel.labels.meetingAudio
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontCaption
            color: Theme.muted
        }
    }
}
