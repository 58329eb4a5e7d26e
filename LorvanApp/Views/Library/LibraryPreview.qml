import QtQuick
import Miravo.Design

// The column beside the list: the title, day and time and overview of the meeting under the pointer
// (or the newest listed one), on a soft surface; another meeting slides its content in anew.
Rectangle {
    id: column
    // {id, title, when, overview, placeholder}
    property var preview: ({})

    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.65)

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: content
            width: scroller.width
            // A different meeting comes in from 6 points below.
            property string shownID: column.preview.id ?? ""
            onShownIDChanged: if (!Appearance.reduceMotion) arrive.restart()
            ParallelAnimation {
                id: arrive
                NumberAnimation { target: content; property: "opacity"; from: 0; to: 1; duration: Motion.state }
                NumberAnimation { target: content; property: "y"; from: 6; to: 0; duration: Motion.state; easing.type: Easing.OutCubic }
            }

            Column {
                width: parent.width
                padding: 20
                spacing: 8
                Text {
                    width: parent.width - 40
                    text: column.preview.title ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 19
                    font.weight: Font.DemiBold
                    color: Theme.ink
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StateText {
                    width: parent.width - 40
                    text: column.preview.when ?? ""
                    textFormat: Text.PlainText
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.stroke
            }
            Column {
                width: parent.width
                padding: 20
                spacing: 12
                SectionLabel {
                    label: qsTr("Overview")
                    Accessible.role: Accessible.Heading
                    Accessible.name: qsTr("Overview")
                }
                StateText {
                    objectName: "previewOverview"
                    width: parent.width - 40
                    text: column.preview.overview ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 14
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 21
                    color: column.preview.placeholder ? Theme.muted : Theme.ink
                }
            }
        }
    }
}
