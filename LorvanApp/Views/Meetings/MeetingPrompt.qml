import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The record-this-call card inside its panel: a clear 32-point margin leaves room for the shadow.
Item {
    id: root
    required property MeetingPromptViewModel viewModel

    readonly property int margin: 32
    implicitWidth: card.implicitWidth + 2 * margin
    implicitHeight: card.implicitHeight + 2 * margin

    // A soft drop shadow, 6 points down, drawn from the ink colour so no literal colour is needed.
    Rectangle {
        x: card.x
        y: card.y + 6
        width: card.width
        height: card.height
        radius: card.radius
        color: Theme.text
        opacity: 0.14
    }

    Rectangle {
        id: card
        x: root.margin
        y: root.margin
        implicitWidth: row.implicitWidth + 32
        implicitHeight: row.implicitHeight + 24
        radius: 14
        color: Theme.surface
        border.width: 1
        border.color: Theme.separator

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 14

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 36
                height: 36
                radius: 10
                color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.16)
                Rectangle {
                    anchors.centerIn: parent
                    width: 16
                    height: 16
                    radius: 8
                    color: Theme.clear
                    border.width: 2
                    border.color: Theme.accent
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        color: Theme.accent
                    }
                }
            }

            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                StateText {
                    text: root.viewModel.headline
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.text
                }
                StateText {
                    text: root.viewModel.title
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.fontCaption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, 280)
                }
            }

            Rectangle {
                id: recordButton
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: recordText.implicitWidth + 2 * Theme.spacingMedium
                implicitHeight: recordText.implicitHeight + Theme.spacingSmall + 4
                radius: 8
                color: Theme.accent
                opacity: recordArea.pressed ? 0.8 : 1
                // The panel never takes the keyboard from the call; a screen reader still presses it.
                Accessible.role: Accessible.Button
                Accessible.name: recordText.text
                Accessible.onPressAction: root.viewModel.record()
                Text {
                    id: recordText
                    anchors.centerIn: parent
                    text: root.viewModel.recordLabel
                    font.pixelSize: Theme.fontBody
                    font.weight: Font.DemiBold
                    color: Theme.surface
                }
                MouseArea {
                    id: recordArea
                    anchors.fill: parent
                    onClicked: root.viewModel.record()
                }
            }

            Item {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: closeText.implicitWidth + 10
                implicitHeight: closeText.implicitHeight + 10
                Accessible.role: Accessible.Button
                Accessible.name: root.viewModel.closeHelp
                Accessible.onPressAction: root.viewModel.close()
                Text {
                    id: closeText
                    anchors.centerIn: parent
                    text: "\u2715"
                    font.pixelSize: 10
                    font.bold: true
                    color: Theme.secondaryText
                }
                MouseArea {
                    id: closeArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.viewModel.close()
                }
                ToolTipText {
                    visible: closeArea.containsMouse
                    text: root.viewModel.closeHelp
                }
            }
        }
    }

    component ToolTipText: Text {
        y: -implicitHeight - 4
        font.pixelSize: Theme.fontCaption
        color: Theme.secondaryText
    }
}
