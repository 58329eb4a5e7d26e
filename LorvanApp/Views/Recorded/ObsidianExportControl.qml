import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The header's "File in Obsidian" button and its panel, opened under it.
Item {
    id: control
    required property ObsidianFilingPanel panel
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    IconButton {
        id: button
        objectName: "fileInObsidian"
        symbol: "tray.and.arrow.down"
        tip: "File the notes in Obsidian, under a customer"
        onClicked: {
            control.panel.open()
            popover.open()
        }
    }

    T.Popup {
        id: popover
        y: control.height + 6
        x: Math.min(0, control.width - width)
        // The template has no size of its own: without these the panel is laid out zero wide.
        implicitWidth: implicitContentWidth + leftPadding + rightPadding
        implicitHeight: implicitContentHeight + topPadding + bottomPadding
        padding: 0
        focus: true
        closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutside
        onOpened: (popover.contentItem as ObsidianPanel).takeFocus()
        background: SoftCard {
            radius: 12
            fill: Theme.surface
            lifted: true
        }
        contentItem: ObsidianPanel {
            panel: control.panel
        }
    }
}
