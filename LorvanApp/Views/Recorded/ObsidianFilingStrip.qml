import QtQuick
import Miravo.Design

// Where a meeting's notes stand in the vault, with the next step; every button goes to the host.
Rectangle {
    id: strip
    // {kind, symbol, first, second, suggestions}, as the view models make it.
    required property var filing
    property string draft
    signal pick(string customer)
    signal openNote
    signal changeCustomer
    signal skip
    signal replaceNote

    readonly property bool choosing: strip.filing.kind === "choose"
    readonly property int fieldWidth: 150
    readonly property bool stacked: strip.choosing
        && tile.width + lines.implicitWidth + suggestionRow.width + 6 + strip.fieldWidth + actions.implicitWidth + 8
           + 4 * row.spacing > row.width

    implicitWidth: 720
    implicitHeight: row.implicitHeight + 20 + (strip.stacked ? chooseRow.implicitHeight + 8 : 0)
    radius: 11
    color: Theme.surface
    border.width: 1
    border.color: Theme.stroke

    Row {
        id: row
        x: 10
        y: 10
        width: strip.width - 20
        spacing: 10

        Rectangle {
            id: tile
            anchors.verticalCenter: parent.verticalCenter
            width: 34
            height: 34
            radius: 9
            color: Theme.lavender
            Symbol {
                anchors.centerIn: parent
                name: strip.filing.symbol
                size: 13
                color: Theme.ink
            }
        }
        Column {
            id: lines
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            width: strip.choosing ? implicitWidth : Math.max(0, row.width - tile.width - actions.width - 8 - 30)
            StateText {
                width: strip.choosing ? implicitWidth : lines.width
                text: strip.filing.first
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.ink
                elide: Text.ElideRight
            }
            StateText {
                width: strip.choosing ? implicitWidth : lines.width
                text: strip.filing.second
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
                elide: Text.ElideMiddle
            }
        }
        Item {
            width: Math.max(8, row.width - tile.width - lines.width
                            - (strip.choosing && !strip.stacked ? chooseRow.width + row.spacing : 0)
                            - actions.width - row.spacing * 3)
            height: 1
        }
        Row {
            id: actions
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            PlainButton {
                visible: strip.choosing
                text: "Not a customer meeting"
                onClicked: strip.skip()
                MiravoQuietLabel { title: "Not a customer meeting" }
            }
            PlainButton {
                visible: strip.filing.kind === "filed"
                text: "Other customer"
                onClicked: strip.changeCustomer()
                MiravoQuietLabel { title: "Other customer" }
            }
            PlainButton {
                visible: strip.filing.kind === "edited"
                text: "Replace with these notes"
                onClicked: strip.replaceNote()
                MiravoQuietLabel { title: "Replace with these notes" }
            }
            PlainButton {
                visible: !strip.choosing
                text: "Open"
                focusRadius: height / 2
                onClicked: strip.openNote()
                MiravoPrimaryLabel { title: "Open" }
            }
        }
    }

    // The choices follow the question on its line, or go to a line of their own where they do not fit.
    Row {
        id: chooseRow
        visible: strip.choosing
        x: strip.stacked ? row.x : row.x + lines.x + lines.width + row.spacing
        y: strip.stacked ? row.y + row.height + 8 : row.y + (row.height - chooseRow.height) / 2
        spacing: 6
        Row {
            id: suggestionRow
            spacing: 6
            // qmllint disable unqualified
            Repeater {
                model: strip.choosing ? strip.filing.suggestions : []
                delegate: QuietButton {
                    required property string modelData
                    text: modelData
                    onClicked: strip.pick(modelData)
                }
            }
            // qmllint enable unqualified
        }
        MiravoField {
            id: other
            objectName: "otherCustomer"
            // On a line of its own it takes what the suggestions leave, down to a usable field.
            width: strip.stacked
                   ? Math.max(90, Math.min(strip.fieldWidth, row.x + row.width - chooseRow.x - suggestionRow.width - 6))
                   : strip.fieldWidth
            anchors.verticalCenter: parent.verticalCenter
            fill: Theme.canvas
            font.pixelSize: 12
            placeholderText: "Other customer"
            text: strip.draft
            Accessible.name: "Other customer"
            onAccepted: strip.pick(other.text)
        }
    }
}
