import QtQuick
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The settings window's content: the sidebar (title, search, the categories in their groups) and the
// selected category's heading and pane.
Rectangle {
    id: root
    required property SettingsRootModel model
    readonly property var texts: model.texts
    readonly property var sidebar: model.sidebar
    readonly property var folders: ["transcripts", "recordings", "models"]

    implicitWidth: 1000
    implicitHeight: 740
    color: Theme.canvas

    Item {
        id: sidebar
        width: 220
        height: parent.height

        Column {
            id: categories
            x: 16
            y: 24
            width: sidebar.width - 32
            spacing: 14
            Text {
                leftPadding: 4
                text: root.texts.title
                font.family: Theme.serifFamily
                font.pixelSize: 26
                font.weight: Font.Medium
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Rectangle {
                width: parent.width
                height: 32
                radius: 8
                color: Theme.surface
                border.width: search.activeFocus ? 1.5 : 1
                border.color: search.activeFocus ? Theme.accent : Theme.stroke
                Symbol {
                    id: glass
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 13
                    color: Theme.muted
                }
                TextInput {
                    id: search
                    objectName: "settingsSearch"
                    anchors.left: glass.right
                    anchors.leftMargin: 7
                    anchors.right: parent.right
                    anchors.rightMargin: 9
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.model.query
                    onTextEdited: root.model.query = text
                    // What the search found, said once the typing pauses.
                    Announcer {
                        text: search.activeFocus ? root.model.searchResult : ""
                        delay: 700
                    }
                    font.pixelSize: 13
                    color: Theme.ink
                    selectionColor: Theme.lavender
                    selectByMouse: true
                    clip: true
                    activeFocusOnTab: true
                    Accessible.role: Accessible.EditableText
                    Accessible.name: root.texts.search
                    Text {
                        Accessible.ignored: true
                        anchors.fill: parent
                        visible: search.text.length === 0
                        text: root.texts.search
                        font: search.font
                        color: Theme.muted
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            // Every row is built once; a keystroke only hides and shows them.
            Repeater {
                model: root.sidebar.map(group => ({ root: root.model, group: group, tabRow: categories }))
                Column {
                    id: group
                    required property var modelData
                    width: parent.width
                    spacing: 2
                    SectionLabel {
                        leftPadding: 8
                        bottomPadding: 4
                        label: group.modelData.group.label
                    }
                    Repeater {
                        model: group.modelData.group.rows.map(row => ({ root: group.modelData.root, row: row,
                                                                        tabRow: group.modelData.tabRow }))
                        // Page tabs: Tab reaches the category on screen, the arrows choose another.
                        TabButtonBase {
                            id: entry
                            required property var modelData
                            current: modelData.row.id === modelData.root.category
                            tabRow: modelData.tabRow
                            visible: entry.modelData.root.found.includes(entry.modelData.row.id)
                            width: parent ? parent.width : 0
                            text: entry.modelData.row.title
                            onClicked: entry.modelData.root.category = entry.modelData.row.id
                            Rectangle {
                                implicitWidth: entry.width
                                implicitHeight: 32
                                radius: 10
                                color: entry.current ? Theme.selection : Theme.clear
                                Row {
                                    x: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    Symbol {
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: entry.modelData.row.symbol
                                        size: 15
                                        color: entry.current ? Theme.ink : Theme.muted
                                    }
                                    Text {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: entry.modelData.row.title
                                        font.pixelSize: 13
                                        font.weight: Font.Medium
                                        color: entry.current ? Theme.ink : Theme.muted
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
        Row {
            x: 20
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 18
            spacing: 6
            Symbol { name: "waveform"; size: 11; color: Theme.muted; anchors.verticalCenter: parent.verticalCenter }
            Text { text: root.texts.footer; font.pixelSize: 11; color: Theme.muted }
        }
    }
    Rectangle {
        id: divider
        anchors.left: sidebar.right
        width: 1
        height: parent.height
        color: Theme.stroke
    }

    Flickable {
        id: detail
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: linkFailure.visible ? linkFailure.top : parent.bottom
        contentHeight: detailColumn.implicitHeight + 72
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        // Tab walks on into controls below the fold (an opened group, a long pane): the column scrolls
        // so the focused one, and its focus ring, are in view.
        function reveal(item) {
            let inside = item
            while (inside && inside !== detail.contentItem)
                inside = inside.parent
            if (!inside)
                return
            const margin = 16
            const r = item.mapToItem(detail.contentItem, 0, 0, item.width, item.height)
            const bottom = Math.max(0, detail.contentHeight - detail.height)
            if (r.y - margin < detail.contentY)
                detail.contentY = Math.max(0, r.y - margin)
            else if (r.y + r.height + margin > detail.contentY + detail.height)
                detail.contentY = Math.min(bottom, Math.min(r.y - margin, r.y + r.height + margin - detail.height))
        }
        Connections {
            target: detail.Window.window
            function onActiveFocusItemChanged() { detail.reveal(detail.Window.activeFocusItem) }
        }
        Column {
            id: detailColumn
            x: 40
            y: 36
            width: Math.min(detail.width - 80, 720)
            spacing: 28
            Column {
                width: parent.width
                spacing: 10
                Text {
                    width: parent.width
                    text: root.model.title
                    textFormat: Text.PlainText
                    font.family: Theme.serifFamily
                    font.pixelSize: 32
                    font.weight: Font.Medium
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StateText {
                    width: parent.width
                    text: root.model.subtitle
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
            // Each pane is built while its category shows, so opening the window builds General alone
            // and a pane shown again starts from its model. The panes are components of this file.
            // qmllint disable unqualified
            Loader {
                id: generalPane
                width: detailColumn.width
                active: root.model.category === "general"
                visible: active
                sourceComponent: Column {
                    width: generalPane.width
                    spacing: 20
                    SettingsCard {
                        width: parent.width
                        SettingsSwitch {
                            width: parent.width
                            visible: root.model.hideDockOffered
                            label: root.texts.hideDock
                            detail: root.model.hideDockDetail
                            checked: root.model.settings.hideDockIcon
                            onToggled: checked => { root.model.settings.hideDockIcon = checked }
                        }
                        // No tray to hold Miravo: no switch, only what closing the window does.
                        SettingsRow {
                            width: parent.width
                            visible: !root.model.hideDockOffered
                            title: root.texts.noTray
                            detail: root.model.hideDockDetail
                        }
                    }
                    SettingsCard {
                        width: parent.width
                        LanguageSection {
                            width: parent.width
                            model: root.model.dictation
                        }
                    }
                    SettingsCard {
                        width: parent.width
                        visible: root.model.showsUsageCount
                        SettingsSwitch {
                            width: parent.width
                            label: root.texts.countsAsActiveUser
                            detail: root.texts.countsAsActiveUserDetail
                            checked: root.model.settings.countsAsActiveUser
                            onToggled: checked => { root.model.settings.countsAsActiveUser = checked }
                        }
                    }
                    SettingsCard {
                        width: parent.width
                        SettingsRow {
                            width: parent.width
                            title: root.texts.setup
                            detail: root.texts.setupDetail
                            QuietButton {
                                text: root.texts.openSetup
                                onClicked: root.model.openSetup()
                            }
                        }
                    }
                }
            }
            Loader {
                id: dictationPane
                width: detailColumn.width
                active: root.model.category === "dictation"
                visible: active
                sourceComponent: SettingsCard {
                    width: dictationPane.width
                    DictationSection {
                        width: parent.width
                        model: root.model.dictation
                    }
                }
            }
            Loader {
                id: meetingsPane
                width: detailColumn.width
                active: root.model.category === "meetings"
                visible: active
                sourceComponent: SettingsCard {
                    width: meetingsPane.width
                    MeetingSection {
                        width: parent.width
                        model: root.model.meetings
                    }
                }
            }
            Loader {
                id: permissionsPane
                width: detailColumn.width
                active: root.model.category === "permissions"
                visible: active
                sourceComponent: SettingsCard {
                    width: permissionsPane.width
                    PermissionsPanel {
                        width: parent.width
                        permissions: root.model.permissions
                        color: Theme.clear
                    }
                }
            }
            Loader {
                id: storagePane
                width: detailColumn.width
                active: root.model.category === "storage"
                visible: active
                sourceComponent: Column {
                    width: storagePane.width
                    spacing: 20
                    SettingsCard {
                        width: parent.width
                        title: root.texts.ownStorage
                        StorageSection {
                            width: storagePane.width
                            model: root.model.storage
                        }
                    }
                    SettingsCard {
                        width: parent.width
                        title: root.texts.thisComputer
                        Repeater {
                            model: root.folders.map(
                                       id => ({ id: id, root: root.model, texts: root.texts, width: storagePane.width }))
                            Column {
                                id: folderRow
                                required property var modelData
                                required property int index
                                width: modelData.width
                                spacing: 22
                                Rectangle {
                                    visible: folderRow.index > 0
                                    width: parent.width
                                    height: 1
                                    color: Theme.separator
                                }
                                SettingsRow {
                                    width: parent.width
                                    title: folderRow.modelData.texts[folderRow.modelData.id]
                                    detail: folderRow.modelData.texts[folderRow.modelData.id + "Detail"]
                                    QuietButton {
                                        text: folderRow.modelData.texts.open
                                        onClicked: folderRow.modelData.root.openFolder(folderRow.modelData.id)
                                    }
                                }
                            }
                        }
                    }
                }
            }
            // Built each time Models is shown, which is when the pane reads the models folder again.
            Loader {
                id: modelsPane
                width: detailColumn.width
                active: root.model.category === "models" && root.model.models !== null
                visible: active
                sourceComponent: ModelsPane {
                    width: modelsPane.width
                    model: root.model.models
                }
            }
            Loader {
                id: helpPane
                width: detailColumn.width
                active: root.model.category === "help"
                visible: active
                sourceComponent: HelpPane {
                    width: helpPane.width
                    model: root.model.help
                }
            }
            // qmllint enable unqualified
            Text {
                id: laterPane
                width: detailColumn.width
                visible: !generalPane.active && !dictationPane.active && !meetingsPane.active
                         && !permissionsPane.active && !storagePane.active && !modelsPane.active && !helpPane.active
                text: root.texts.later
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.muted
            }
        }
    }
    // What the desktop could not open for a button of this window (a folder, a model's page): held at the
    // foot of the pane, in sight however far it has scrolled.
    Rectangle {
        id: linkFailure
        readonly property string text: root.model.links ? root.model.links.failure : ""
        visible: text !== ""
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        implicitHeight: failureText.implicitHeight + 24
        color: Theme.canvas
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.stroke
        }
        Row {
            x: 40
            y: 12
            width: Math.min(parent.width - 80, 720)
            spacing: 8
            Symbol {
                id: failureMark
                y: 1
                name: "exclamationmark.triangle.fill"
                size: 12
                color: Theme.warningText
            }
            StateText {
                id: failureText
                width: parent.width - failureMark.width - 8
                text: linkFailure.text
                textFormat: Text.PlainText
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                font.pixelSize: Theme.fontCaption
                color: Theme.warningText
            }
        }
    }
}
