import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The chips above the list: "All meetings", one per folder in name order, and "New Folder". A chip
// chooses what the list shows and takes meetings dropped on it; a folder's menu renames or deletes it;
// the name editor opens in a popover under its chip or under "New Folder".
Flickable {
    id: strip
    required property LibraryViewModel model
    readonly property var labels: model.labels

    implicitHeight: chips.implicitHeight
    contentWidth: chips.implicitWidth
    contentHeight: chips.implicitHeight
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    // The popover of whichever editor is open, under the item it belongs to.
    function anchorOf(editing) {
        if (editing === "new")
            return newFolder
        for (let i = 0; i < folderChips.count; ++i) {
            const chip = folderChips.itemAt(i)
            if (chip && chip.folderID === editing)
                return chip
        }
        return null
    }

    Row {
        id: chips
        x: 28
        y: 2
        spacing: 6
        bottomPadding: 2
        FolderChip {
            objectName: "allMeetingsChip"
            title: strip.labels.allMeetings
            symbol: "tray.full"
            count: strip.model.storedCount
            selected: strip.model.allSelected
            onClicked: strip.model.selectFolder("")
            onDropped: ids => strip.model.dropOnFolder(ids, "")
        }
        // qmllint disable unqualified
        Repeater {
            id: folderChips
            model: strip.model.folders
            FolderChip {
                id: folderChip
                required property var modelData
                readonly property string folderID: modelData.id
                title: modelData.name
                symbol: "folder"
                count: modelData.count
                selected: modelData.selected
                onClicked: strip.model.selectFolder(folderChip.folderID)
                onDropped: ids => strip.model.dropOnFolder(ids, folderChip.folderID)
                onMenuRequested: (px, py) => {
                    const p = folderChip.mapToItem(strip.parent, px, py)
                    chipMenu.folderID = folderChip.folderID
                    chipMenu.openAt(p.x, p.y)
                }
            }
        }
        // qmllint enable unqualified
        PlainButton {
            id: newFolder
            objectName: "newFolder"
            text: strip.labels.newFolder
            onClicked: strip.model.beginNewFolder()
            Row {
                spacing: 5
                leftPadding: 10
                rightPadding: 10
                topPadding: 6
                bottomPadding: 6
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "folder.badge.plus"
                    size: 14
                    color: Theme.muted
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: strip.labels.newFolder
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.muted
                }
            }
        }
    }

    ContextMenu {
        id: chipMenu
        property string folderID
        parent: strip.parent
        entries: [
            { title: strip.labels.renameFolder, run: () => strip.model.beginRenameFolder(chipMenu.folderID) },
            { divider: true },
            { title: strip.labels.deleteFolder, destructive: true, run: () => strip.model.deleteFolder(chipMenu.folderID) }
        ]
    }

    T.Popup {
        id: editorPopup
        readonly property Item anchorItem: strip.model.folderEditing === "" || folderChips.count < 0 ? null
                                            : strip.anchorOf(strip.model.folderEditing)
        readonly property bool wanted: anchorItem !== null && strip.Window.window !== null
        onWantedChanged: editorPopup.wanted ? editorPopup.open() : editorPopup.close()
        Component.onCompleted: openLater.start()
        parent: strip
        x: anchorItem ? Math.max(8, chips.x + anchorItem.x - strip.contentX) : 0
        y: anchorItem ? chips.y + anchorItem.y + anchorItem.height + 6 : 0
        padding: 0
        implicitWidth: contentItem.implicitWidth
        implicitHeight: contentItem.implicitHeight
        modal: false
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onClosed: strip.model.closeFolderEditor()
        Timer {
            id: openLater
            interval: 0
            onTriggered: if (editorPopup.wanted) editorPopup.open()
        }
        background: SoftCard {
            radius: 10
            lifted: true
        }
        // qmllint disable unqualified
        contentItem: Loader {
            active: editorPopup.opened || editorPopup.visible
            sourceComponent: FolderNameEditor {
                model: strip.model
                onClosed: editorPopup.close()
            }
        }
        // qmllint enable unqualified
    }
}
