import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// How to dictate, under the Dictate tile while the home page shows it: hold, hands-free, cancel.
// A press outside it and its tile closes it; the tile's own click toggles it.
T.Popup {
    id: popup
    required property HomePageModel model
    property bool active: true
    readonly property var labels: model.labels
    readonly property var lines: model.howTo
    // The caps' column the lines share, so their texts start at one place.
    property real capsColumn: 48

    y: parent ? parent.height + 6 : 0
    // The template has no size of its own.
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    padding: 16
    visible: popup.active && popup.model.showingHowTo
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent
    onClosed: popup.model.showingHowTo = false

    contentItem: Column {
        spacing: 10
        Text {
            text: popup.labels.howToTitle
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.ink
        }
        Repeater {
            model: popup.lines.map(line => ({ line: line, popup: popup }))
            ShortcutHint {
                required property var modelData
                line: modelData.line
                capsColumn: modelData.popup.capsColumn
                onCapsWidthChanged: modelData.popup.capsColumn = Math.max(48, modelData.popup.capsColumn, capsWidth)
                Component.onCompleted: modelData.popup.capsColumn = Math.max(48, modelData.popup.capsColumn, capsWidth)
            }
        }
    }
    background: SoftCard {
        radius: 12
        lifted: true
    }
}
