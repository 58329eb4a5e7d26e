import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The week in review in place of the meeting list: back to the meetings (Ctrl+[), copy and export of
// a written review, the heading, the week switcher, then the week's state: no meetings, the review
// being written, the review (with the change notice when its meetings changed), or the meetings with
// the write button or the way to choose a text model.
Item {
    id: view
    required property WeeklyReviewPage review
    signal configure()

    readonly property string state: view.review.state
    readonly property bool showsList: state === "writing" || state === "ready" || state === "noModel"
    readonly property bool showsReview: state === "review" || state === "outdated"

    Shortcut {
        sequence: "Ctrl+["
        enabled: view.visible
        onActivated: view.review.back()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }

    Column {
        id: header
        x: 32
        y: 16
        width: parent.width - 64
        spacing: 14

        Item {
            width: parent.width
            height: Math.max(backButton.height, actions.height)
            PlainButton {
                id: backButton
                objectName: "reviewBack"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Meetings")
                Accessible.description: qsTr("Back to all meetings (Ctrl+[)")
                onClicked: view.review.back()
                Row {
                    spacing: 3
                    topPadding: 4
                    bottomPadding: 4
                    rightPadding: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "chevron.left"
                        size: 13
                        weight: 1.25
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Meetings")
                        font.pixelSize: 13
                        color: Theme.accent
                    }
                    HoverTip {
                        visible: backButton.hovered
                        text: qsTr("Back to all meetings (Ctrl+[)")
                    }
                }
            }
            Row {
                id: actions
                visible: view.review.hasReview
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                QuietButton {
                    id: copyButton
                    objectName: "copyReview"
                    text: view.review.copied ? qsTr("Copied") : qsTr("Copy the review")
                    Accessible.description: qsTr("Copy the review")
                    onClicked: view.review.copy()
                    contentItem: ButtonSurface {
                        pressed: copyButton.pressed
                        hovered: copyButton.hovered
                        outlined: true
                        contentItem: Item {
                            implicitWidth: 34
                            implicitHeight: 28
                            Symbol {
                                anchors.centerIn: parent
                                name: view.review.copied ? "checkmark" : "doc.on.doc"
                                size: 14
                                color: Theme.ink
                            }
                        }
                    }
                    HoverTip {
                        visible: copyButton.hovered
                        text: qsTr("Copy the review")
                    }
                }
                ExportMenu {
                    objectName: "exportReview"
                    entries: view.review.exportFormats
                    onChosen: id => view.review.exportReview(id)
                }
            }
        }

        Column {
            width: parent.width
            spacing: 6
            Text {
                width: parent.width
                text: qsTr("Week in review")
                wrapMode: Text.Wrap
                font.family: Theme.serifFamily
                font.pixelSize: 30
                font.weight: Font.Medium
                color: Theme.ink
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                width: parent.width
                text: qsTr("What the week's meetings decided, who took on what, and what is still open.")
                wrapMode: Text.Wrap
                font.pixelSize: 13
                color: Theme.muted
            }
        }

        // The week switcher.
        Row {
            spacing: 6
            IconButton {
                objectName: "previousWeek"
                anchors.verticalCenter: parent.verticalCenter
                symbol: "chevron.left"
                tip: qsTr("The week before")
                box: 26
                symbolSize: 13
                onClicked: view.review.previousWeek()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(180, implicitWidth)
                spacing: 1
                Accessible.role: Accessible.StaticText
                Accessible.name: view.review.weekLabel + ", " + view.review.weekDetails
                Text {
                    objectName: "weekLabel"
                    text: view.review.weekLabel
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: Theme.ink
                }
                Text {
                    objectName: "weekDetails"
                    text: view.review.weekDetails
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }
            IconButton {
                objectName: "nextWeek"
                anchors.verticalCenter: parent.verticalCenter
                enabled: !view.review.isCurrentWeek
                symbol: "chevron.right"
                tip: qsTr("The week after")
                box: 26
                symbolSize: 13
                onClicked: view.review.nextWeek()
            }
            PlainButton {
                id: thisWeek
                objectName: "thisWeek"
                visible: !view.review.isCurrentWeek
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("This week")
                onClicked: view.review.thisWeek()
                Text {
                    padding: 4
                    text: thisWeek.text
                    font.pixelSize: 12
                    color: Theme.accent
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.top: header.bottom
        anchors.topMargin: 16
        width: parent.width
        height: 1
        color: Theme.stroke
    }

    Flickable {
        id: scroller
        anchors.top: divider.bottom
        anchors.bottom: parent.bottom
        width: parent.width
        contentWidth: width
        contentHeight: body.implicitHeight + 24 + 60
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }

        Column {
            id: body
            x: 32
            y: 24
            width: Math.min(760, scroller.width - 64)
            spacing: 22

            // No meetings in the week.
            Column {
                visible: view.state === "noMeetings"
                width: parent.width
                spacing: 8
                Text {
                    width: parent.width
                    text: qsTr("No meetings this week.")
                    wrapMode: Text.Wrap
                    font.family: Theme.serifFamily
                    font.pixelSize: 21
                    font.weight: Font.Medium
                    color: Theme.ink
                }
                Text {
                    width: parent.width
                    text: qsTr("Meetings recorded in the week appear here, and the review is written from their notes.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }

            Row {
                visible: view.state === "writing"
                spacing: 10
                TurningStar {
                    anchors.verticalCenter: parent.verticalCenter
                    size: 11
                }
                Text {
                    objectName: "progressLine"
                    anchors.verticalCenter: parent.verticalCenter
                    text: view.review.progressLine
                    textFormat: Text.PlainText
                    font.pixelSize: 14
                    color: Theme.muted
                }
            }

            InfoStrip {
                objectName: "changeNotice"
                visible: view.state === "outdated"
                width: parent.width
                symbol: "arrow.triangle.2.circlepath"
                text: qsTr("The week's meetings changed since this was written.")
                WriteButton {
                    objectName: "updateReview"
                    page: view.review
                    title: qsTr("Update")
                }
            }

            MarkdownView {
                visible: view.showsReview
                width: parent.width
                markdown: view.review.markdown
                documentStyle: true
                noteTitles: view.review.noteTitles
                noteCards: false
                onLinkActivated: url => view.review.openLink(url)
            }

            StateText {
                objectName: "writtenLine"
                visible: view.showsReview
                width: parent.width
                text: view.review.writtenLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.muted
            }

            WriteButton {
                objectName: "writeAgain"
                page: view.review
                visible: view.state === "review"
                title: qsTr("Write again")
            }

            // The week's meetings.
            Column {
                visible: view.showsList
                width: parent.width
                spacing: 8
                SectionLabel {
                    label: qsTr("This week's meetings")
                }
                // qmllint disable unqualified
                Repeater {
                    model: view.review.meetings
                    MeetingNoteCard {
                        required property var modelData
                        width: parent ? parent.width : 0
                        text: modelData.label
                        onActivated: view.review.openMeeting(modelData.id)
                    }
                }
                // qmllint enable unqualified
            }

            Column {
                visible: view.state === "ready"
                width: parent.width
                spacing: 8
                WriteButton {
                    objectName: "writeReview"
                    page: view.review
                    title: qsTr("Write the review")
                    prominent: true
                }
                Text {
                    width: parent.width
                    text: qsTr("Written from the meetings' notes by your text model. Kept here once written.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.muted
                }
            }

            Row {
                visible: view.state === "noModel"
                spacing: 12
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Choose a text model to write a review of the week.")
                    font.pixelSize: 13
                    color: Theme.muted
                }
                QuietButton {
                    objectName: "chooseModel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Choose model")
                    onClicked: view.configure()
                }
            }

            // The failure line.
            Row {
                visible: view.review.error !== "" && view.state !== "noMeetings" && view.state !== "writing"
                width: parent.width
                spacing: 6
                Symbol {
                    id: failureSymbol
                    name: "exclamationmark.circle"
                    size: 12
                    color: Theme.warningText
                }
                Text {
                    objectName: "failureLine"
                    width: parent.width - failureSymbol.width - 6
                    text: view.review.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.warningText
                }
            }
        }
    }

    // The page's one write action: disabled while any review is being written or without a text model.
    component WriteButton: QuietButton {
        id: writeButton
        property string title
        property WeeklyReviewPage page
        text: writeButton.title
        enabled: writeButton.page !== null && writeButton.page.canWrite
        onClicked: writeButton.page.write()
        contentItem: ButtonSurface {
            pressed: writeButton.pressed
            hovered: writeButton.hovered
            prominent: writeButton.prominent
            outlined: !writeButton.prominent
            contentItem: Row {
                spacing: 6
                leftPadding: 14
                rightPadding: 14
                topPadding: 9
                bottomPadding: 9
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "sparkles"
                    size: 12
                    color: writeButton.prominent ? Theme.surface : Theme.ink
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: writeButton.title
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: writeButton.prominent ? Theme.surface : Theme.ink
                }
            }
        }
    }
}
