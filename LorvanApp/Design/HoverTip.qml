import QtQuick
import QtQuick.Templates as T

// A tooltip in the application's look, placed under the item it explains. The caller shows it from
// that item's hover state; it opens after the pointer has rested there a moment.
T.ToolTip {
    id: tip

    x: 0
    y: parent ? parent.height + 4 : 0
    // The templates leave a popup without a size: the text and its padding give it one, so the card
    // shows behind the text. Near the window's edge the tip moves inside rather than being cut off.
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: implicitContentHeight + topPadding + bottomPadding
    margins: 8
    delay: Theme.tooltipDelay
    padding: 6
    leftPadding: 8
    rightPadding: 8
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: tip.text
        // Tips name folders, customers and suggestions as typed, never read as markup.
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.ink
    }
    background: SoftCard {
        radius: 6
        fill: Theme.surface
        lifted: true
    }
}
