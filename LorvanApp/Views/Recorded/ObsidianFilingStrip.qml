import QtQuick
import Miravo.Design
import Miravo.Views

// Where a meeting's notes stand in the vault, with the next step; every button goes to the host.
// One row, 10 points between its parts. Short of room, the "Other customer" field gives way first
// (down to 120 points), then the buttons' titles end in an ellipsis; only a row too narrow for the
// question beside a usable set of choices puts the choices on a line of their own.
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
    readonly property real gap: 10
    readonly property real fieldLeast: 120
    readonly property real fieldMost: 190
    // A button's title keeps a few letters before its ellipsis.
    readonly property real buttonLeast: 56
    readonly property real spaceLeast: 8
    // The two lines at their own width.
    readonly property real linesWidth: Math.max(firstLine.implicitWidth, secondLine.implicitWidth)
    // Where each part goes, worked out from the parts' own widths (below).
    readonly property var fit: strip.choosing ? strip.chooseFit() : strip.statusFit()
    readonly property bool stacked: strip.fit.stacked

    implicitWidth: 720
    implicitHeight: row.implicitHeight + 20 + (strip.stacked ? choices.height + 8 : 0)
    radius: 11
    color: Theme.surface
    border.width: 1
    border.color: Theme.stroke

    // Shrinks the widths in `wanted` together, in proportion, until they add up to `room`, none below
    // `buttonLeast` (or its own width, when that is less).
    function shrink(wanted, room) {
        const total = wanted.reduce((sum, w) => sum + w, 0)
        if (total <= room)
            return wanted
        const floors = wanted.map(w => Math.min(w, strip.buttonLeast))
        const spare = total - floors.reduce((sum, w) => sum + w, 0)
        const keep = spare > 0 ? Math.max(0, room - (total - spare)) / spare : 0
        return wanted.map((w, i) => floors[i] + (w - floors[i]) * keep)
    }
    // The filed and edited states: the lines take what the buttons leave and cut their texts.
    function statusFit() {
        const buttons = actions.implicitWidth
        const lines = Math.max(0, row.width - tile.width - buttons - strip.spaceLeast - 3 * strip.gap)
        return { stacked: false, lines: Math.min(lines, strip.linesWidth), suggestions: [], field: 0,
                 skip: 0, space: row.width - tile.width - Math.min(lines, strip.linesWidth) - buttons
                                 - 3 * strip.gap }
    }
    // The choose state on one row: the lines at their own width, then the suggestions, the field, the
    // space and "Not a customer meeting".
    function chooseFit() {
        const suggested = strip.suggestionButtons.map(b => b.implicitWidth)
        const skipWidth = skipButton.implicitWidth
        const parts = 2 + suggested.length + 3
        const room = row.width - tile.width - strip.linesWidth - strip.spaceLeast - (parts - 1) * strip.gap
        const forButtons = room - strip.fieldLeast
        // The names are the choice: "Not a customer meeting" is cut first.
        const named = suggested.reduce((sum, w) => sum + w, 0)
        const skip = Math.max(Math.min(skipWidth, strip.buttonLeast), Math.min(skipWidth, forButtons - named))
        const buttons = strip.shrink(suggested, forButtons - skip)
        const used = buttons.reduce((sum, w) => sum + w, skip)
        if (used <= forButtons + 0.5) {
            const field = Math.min(strip.fieldMost, room - used)
            return { stacked: false, lines: strip.linesWidth, suggestions: buttons, field: field, skip: skip,
                     space: strip.spaceLeast + room - used - field }
        }
        return strip.stackedFit(suggested, skipWidth)
    }
    // Too narrow for one row: the question and "Not a customer meeting" above, the suggestions and the
    // field on a line of their own.
    function stackedFit(suggested, skipWidth) {
        const top = row.width - tile.width - strip.spaceLeast - 3 * strip.gap
        const skip = Math.min(skipWidth, Math.max(strip.buttonLeast, top - strip.linesWidth))
        const lines = Math.min(strip.linesWidth, top - skip)
        const below = row.width - suggested.length * strip.gap
        const buttons = strip.shrink(suggested, below - strip.fieldLeast)
        const used = buttons.reduce((sum, w) => sum + w, 0)
        return { stacked: true, lines: lines, suggestions: buttons, skip: skip,
                 field: Math.max(0, Math.min(strip.fieldMost, below - used)),
                 space: row.width - tile.width - lines - skip - 3 * strip.gap }
    }
    readonly property var suggestionButtons: {
        const made = []
        for (let i = 0; i < suggestionRepeater.count; ++i)
            made.push(suggestionRepeater.itemAt(i))
        return made.filter(b => b !== null)
    }

    // The suggestions and the field, placed over their room on the row or on a line of their own;
    // made before the row, so that Tab reaches them before "Not a customer meeting".
    Row {
        id: choices
        visible: strip.choosing
        x: strip.stacked ? row.x : row.x + choicesPlace.x
        y: strip.stacked ? row.y + row.height + 8 : row.y + (row.height - choices.height) / 2
        spacing: strip.gap
        // qmllint disable unqualified
        Repeater {
            id: suggestionRepeater
            model: strip.choosing ? strip.filing.suggestions : []
            delegate: SmallOutlinedButton {
                id: suggestion
                required property string modelData
                required property int index
                anchors.verticalCenter: parent.verticalCenter
                width: strip.fit.suggestions[suggestion.index] ?? suggestion.implicitWidth
                text: suggestion.modelData
                onClicked: strip.pick(suggestion.modelData)
            }
        }
        // qmllint enable unqualified
        MiravoField {
            id: other
            objectName: "otherCustomer"
            width: strip.fit.field
            anchors.verticalCenter: parent.verticalCenter
            fill: Theme.canvas
            font.pixelSize: 12
            placeholderText: "Other customer"
            text: strip.draft
            Accessible.name: "Other customer"
            onAccepted: strip.pick(other.text)
        }
    }

    Row {
        id: row
        x: 10
        y: 10
        width: strip.width - 20
        spacing: strip.gap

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
            id: linesColumn
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            width: strip.fit.lines
            StateText {
                id: firstLine
                width: parent.width
                text: strip.filing.first
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.Medium
                color: Theme.ink
                elide: Text.ElideRight
            }
            StateText {
                id: secondLine
                width: parent.width
                text: strip.filing.second
                textFormat: Text.PlainText
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
                elide: Text.ElideMiddle
            }
        }
        // The suggestions and the field: here on the row, or on the line below it (`choices`).
        Item {
            id: choicesPlace
            visible: strip.choosing && !strip.stacked
            width: choices.width
            height: choices.height
        }
        Item {
            width: Math.max(0, strip.fit.space)
            height: 1
        }
        PlainButton {
            id: skipButton
            visible: strip.choosing
            anchors.verticalCenter: parent.verticalCenter
            width: strip.choosing ? strip.fit.skip : 0
            text: "Not a customer meeting"
            onClicked: strip.skip()
            MiravoQuietLabel {
                title: "Not a customer meeting"
                elide: Text.ElideRight
            }
        }
        Row {
            id: actions
            visible: !strip.choosing
            anchors.verticalCenter: parent.verticalCenter
            spacing: strip.gap
            PlainButton {
                visible: strip.filing.kind === "filed"
                anchors.verticalCenter: parent.verticalCenter
                text: "Other customer"
                onClicked: strip.changeCustomer()
                MiravoQuietLabel { title: "Other customer" }
            }
            PlainButton {
                visible: strip.filing.kind === "edited"
                anchors.verticalCenter: parent.verticalCenter
                text: "Replace with these notes"
                onClicked: strip.replaceNote()
                MiravoQuietLabel { title: "Replace with these notes" }
            }
            PlainButton {
                anchors.verticalCenter: parent.verticalCenter
                text: "Open"
                focusRadius: height / 2
                onClicked: strip.openNote()
                MiravoPrimaryLabel { title: "Open" }
            }
        }
    }
}
