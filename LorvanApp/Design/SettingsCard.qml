import QtQuick
import Miravo.Design

// A group of settings under an optional small heading, on the pane's own background (no box): the
// heading and the content 14 apart, the content's children 22 apart with 6 above and below.
Column {
    id: card
    property string title
    default property alias content: body.data

    spacing: 14

    SectionLabel {
        visible: card.title !== ""
        label: card.title
    }
    Column {
        id: body
        width: card.width
        topPadding: 6
        bottomPadding: 6
        spacing: 22
    }
}
