import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The two permissions dictation needs, each with its state and remedies, and a line on the one a
// meeting recording asks for. What to do for a permission (there is no privacy pane to open on this
// desktop) shows under its row once asked for; the microphone's row says why it cannot record at once,
// and offers no "Grant" where nothing was refused.
Rectangle {
    id: panel
    required property PermissionsModel permissions
    readonly property var labels: permissions.panelLabels
    // View-local: the hint last asked for, and for which row.
    property string hint
    property int hintPane: -1

    implicitWidth: 440
    implicitHeight: column.implicitHeight + 32
    color: Theme.canvas

    Connections {
        target: panel.permissions
        function onSettingsHintShown(hint) { panel.hint = hint }
    }

    component PermissionRow: Item {
        id: row
        property bool granted
        property string title
        property string detail
        property string hint
        property string grantLabel
        property string settingsLabel
        // A permission that is missing without a refusal (no microphone, no sound server) has nothing to grant.
        property bool grantable: true
        signal grant
        signal openSettings
        implicitHeight: Math.max(texts.implicitHeight, buttons.visible ? buttons.implicitHeight : 0)
        // Tab reaches the line itself, which a reader hears whole (what it is, its state, why, what is
        // wrong): with both allowed there is nothing else to reach, and a missing microphone's reason
        // would never be met.
        activeFocusOnTab: true
        Accessible.role: Accessible.StaticText
        Accessible.name: row.title + (row.granted ? ", allowed" : "") + ": " + row.detail
                         + (!row.granted && row.hint.length > 0 ? " " + row.hint : "")
        FocusRing {
            target: row
            inset: -4
        }

        Symbol {
            id: mark
            y: 1
            name: row.granted ? "checkmark.circle.fill" : row.grantable ? "circle" : "exclamationmark.circle"
            size: 16
            color: row.granted ? Theme.success : row.grantable ? Theme.muted : Theme.warningText
        }
        Column {
            id: texts
            anchors.left: mark.right
            anchors.leftMargin: 10
            anchors.right: buttons.visible ? buttons.left : parent.right
            anchors.rightMargin: buttons.visible ? 8 : 0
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
                visible: !row.granted && row.hint.length > 0
                topPadding: 4
                text: row.hint
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.warningText
            }
        }
        Column {
            id: buttons
            visible: !row.granted && row.grantable
            anchors.right: parent.right
            spacing: 3
            SmallOutlinedButton {
                anchors.right: parent.right
                text: row.grantLabel
                onClicked: row.grant()
            }
            ButtonBase {
                id: link
                anchors.right: parent.right
                text: row.settingsLabel
                focusRadius: 3
                onClicked: row.openSettings()
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                contentItem: Text {
                    text: link.text
                    font.pixelSize: Theme.fontCaption
                    font.underline: link.hovered
                    color: Theme.accent
                }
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
            hint: panel.permissions.microphoneStatus
            grantable: panel.permissions.microphoneGrantable
            grantLabel: panel.labels.grant
            settingsLabel: panel.labels.openSettings
            onGrant: {
                panel.hintPane = PermissionsModel.Microphone
                panel.permissions.grant(PermissionsModel.Microphone)
            }
            onOpenSettings: {
                panel.hintPane = PermissionsModel.Microphone
                panel.permissions.openSettings(PermissionsModel.Microphone)
            }
        }
        Rectangle { width: column.width; height: 1; color: Theme.separator }
        PermissionRow {
            granted: panel.permissions.accessibility
            title: panel.labels.accessibility
            detail: panel.labels.accessibilityDetail
            width: column.width
            hint: panel.hintPane === PermissionsModel.Accessibility ? panel.hint : ""
            grantLabel: panel.labels.grant
            settingsLabel: panel.labels.openSettings
            onGrant: {
                panel.hintPane = PermissionsModel.Accessibility
                panel.permissions.grant(PermissionsModel.Accessibility)
            }
            onOpenSettings: {
                panel.hintPane = PermissionsModel.Accessibility
                panel.permissions.openSettings(PermissionsModel.Accessibility)
            }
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
