import QtQuick
import Miravo.Design

// The button styles at rest, disabled, and drawn hovered through the preview value, beside each other.
Rectangle {
    id: scene
    implicitWidth: rows.implicitWidth + 2 * 24
    implicitHeight: rows.implicitHeight + 2 * 24
    color: Theme.canvas

    // On a card, where the menu button's soft field shows.
    component Styles: SoftCard {
        implicitWidth: styles.implicitWidth + 2 * 14
        implicitHeight: styles.implicitHeight + 2 * 14
        Item {
            Row {
                id: styles
                x: 14
                y: 14
                spacing: 12
                QuietButton { anchors.verticalCenter: parent.verticalCenter; text: "Export" }
                QuietButton { anchors.verticalCenter: parent.verticalCenter; text: "Start recording"; prominent: true }
                QuietButton { anchors.verticalCenter: parent.verticalCenter; text: "Disabled"; enabled: false }
                PlainButton {
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: "Plain"
                        color: Theme.ink
                        font.pixelSize: 12
                        padding: 8
                    }
                }
                PlainButton {
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.name: "Close"
                    Item {
                        implicitWidth: 22
                        implicitHeight: 22
                        Symbol { anchors.centerIn: parent; name: "xmark"; size: 10; weight: 1.25; color: Theme.muted }
                    }
                }
                MenuButton { anchors.verticalCenter: parent.verticalCenter; text: "Parakeet Ultra"; width: 200 }
            }
        }
    }

    Column {
        id: rows
        x: 24
        y: 24
        spacing: 14
        SectionLabel { label: "At rest" }
        Styles {}
        SectionLabel { label: "Hovered (preview)" }
        Styles { PreviewEnvironment.hover: true }
    }
}
