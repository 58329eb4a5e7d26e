import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The live transcript: the listening figure before the first turn, then one card per paragraph that
// follows the newest text until the user scrolls away, with "Jump to latest" to come back.
Item {
    id: tab
    required property LiveMeetingViewModel model
    readonly property var labels: tab.model.labels
    property bool following: true
    // Whether the "after the meeting" hint was dismissed; it stays so while the page lives.
    property bool hintDismissed: false
    // The least height the tab works at: the hint above the list and a few lines of it.
    readonly property real minimumHeight: hintColumn.height + 3 * textLine.lineSpacing
    FontMetrics {
        id: textLine
        font.pixelSize: 13
    }

    // Where the end of the transcript lies below the top of the visible area; before anything is
    // laid out (no content yet) nothing is measured.
    function updateFollowing() {
        const bottom = list.contentHeight > 0 ? list.originY + list.contentHeight - list.contentY : 0
        tab.following = tab.model.following(list.height, bottom)
    }
    // Rows laid out near the end refine the list's estimated height, which can leave the first
    // move short of the end: it is repeated until the end is in view.
    function scrollToLatest() {
        for (let i = 0; i < 4; ++i) {
            list.forceLayout()
            list.positionViewAtEnd()
            if (list.originY + list.contentHeight - list.contentY - list.height < 1)
                break
        }
        tab.updateFollowing()
    }

    Column {
        anchors.fill: parent

        ReadableColumn {
            id: hintColumn
            visible: tab.model.recording && !tab.hintDismissed
            width: parent.width
            height: visible ? hint.implicitHeight + 16 : 0
            maxWidth: 780
            Item {
                LiveAfterMeetingHint {
                    id: hint
                    x: 36
                    y: 16
                    width: parent.width - 72
                    improves: tab.model.polishesLive
                    dismissed: tab.hintDismissed
                    onDismiss: tab.hintDismissed = true
                }
            }
        }

        Item {
            id: body
            width: parent.width
            height: parent.height - y

            // Before the first turn: the figure while recording, else a short empty state.
            LiveListeningHero {
                anchors.centerIn: parent
                visible: !tab.model.hasTurns && tab.model.recording
                model: tab.model
            }
            Column {
                anchors.centerIn: parent
                visible: !tab.model.hasTurns && !tab.model.recording
                spacing: 10
                Accessible.role: Accessible.StaticText
                Accessible.name: tab.labels.noMeeting
                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "text.bubble"
                    size: 26
                    weight: 0.8
                    color: Theme.muted
                }
                StateText {
                    text: tab.labels.noMeeting
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }

            ListView {
                id: list
                objectName: "liveTranscript"
                Accessible.role: Accessible.List
                Accessible.name: tab.labels.transcript
                anchors.fill: parent
                visible: tab.model.hasTurns
                clip: true
                model: tab.model.paragraphs
                boundsBehavior: Flickable.StopAtBounds
                // Cards beyond the visible area are made a screen ahead, so a scroll meets them ready.
                cacheBuffer: 800
                // Cards scrolled out or removed wait in a pool for the next paragraph instead of being
                // made anew: a following transcript gains and drops cards at every new turn.
                reuseItems: true
                Basic.ScrollBar.vertical: Basic.ScrollBar {}
                // The header, rows and footer are this file's components, built with it: reaching the
                // tab is safe.
                // qmllint disable unqualified
                header: ReadableColumn {
                    width: list.width
                    height: stuck.visible ? stuck.implicitHeight + 28 + 18 : 28
                    maxWidth: 780
                    Item {
                        Row {
                            id: stuck
                            x: 36
                            y: 28
                            width: parent.width - 72
                            visible: tab.model.showsStuckWarning
                            spacing: 6
                            Accessible.role: Accessible.StaticText
                            Accessible.name: tab.labels.stuck
                            Symbol {
                                name: "person.2.slash"
                                size: 13
                                color: Theme.warningText
                            }
                            StateText {
                                width: parent.width - 19
                                text: tab.labels.stuck
                                wrapMode: Text.Wrap
                                font.pixelSize: 12
                                color: Theme.warningText
                            }
                        }
                    }
                }
                delegate: ReadableColumn {
                    id: rowColumn
                    required property string text
                    required property bool settled
                    required property bool overlapping
                    required property real topRadius
                    required property real bottomRadius
                    required property real gapAbove
                    required property bool header
                    required property bool avatar
                    required property bool pending
                    required property string speakerName
                    required property string time
                    width: list.width
                    height: card.implicitHeight
                    maxWidth: 780
                    ListView.onPooled: card.recolours = false
                    ListView.onReused: card.recolours = true
                    Item {
                        LiveParagraphCard {
                            id: card
                            x: 36
                            width: parent.width - 72
                            text: rowColumn.text
                            settled: rowColumn.settled
                            overlapping: rowColumn.overlapping
                            topRadius: rowColumn.topRadius
                            bottomRadius: rowColumn.bottomRadius
                            gapAbove: rowColumn.gapAbove
                            header: rowColumn.header
                            avatar: rowColumn.avatar
                            pending: rowColumn.pending
                            speakerName: rowColumn.speakerName
                            time: rowColumn.time
                            overlapNote: tab.labels.overlap
                        }
                    }
                }
                footer: ReadableColumn {
                    width: list.width
                    height: status.height + 40
                    maxWidth: 780
                    Item {
                        Item {
                            id: status
                            x: 36
                            width: parent.width - 72
                            height: tab.model.recording ? activity.implicitHeight + 22
                                                        : (tab.model.hasProgress ? progress.implicitHeight + 26 : 0)
                            LiveActivityIndicator {
                                id: activity
                                y: 22
                                visible: tab.model.recording
                                model: tab.model
                            }
                            MeetingProgressCard {
                                id: progress
                                y: 26
                                width: parent.width
                                visible: !tab.model.recording && tab.model.hasProgress
                                opacity: visible ? 1 : 0
                                step: tab.model.progressText
                                counter: tab.model.progressCounter
                                fill: Theme.surface
                                MotionBehavior on opacity {}
                            }
                        }
                    }
                }
                // qmllint enable unqualified
                // New and vanished cards fade while sliding by 8 points.
                add: Transition {
                    enabled: !Appearance.reduceMotion
                    NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.reveal }
                    NumberAnimation { property: "y"; from: list.ViewTransition.destination.y + 8; duration: Motion.reveal }
                }
                remove: Transition {
                    enabled: !Appearance.reduceMotion
                    NumberAnimation { property: "opacity"; to: 0; duration: Motion.reveal }
                }
                displaced: Transition {
                    enabled: !Appearance.reduceMotion
                    NumberAnimation { property: "y"; duration: Motion.reveal }
                }
                onContentYChanged: tab.updateFollowing()
                // A resized window keeps the newest text in view while following.
                onHeightChanged: {
                    if (tab.following)
                        toEnd.restart()
                    else
                        tab.updateFollowing()
                }
                // Rows laid out late (their texts wrapped to the final width) change the height
                // after a move to the end: while following, and unless the user is moving the
                // list, the end stays in view.
                onContentHeightChanged: {
                    if (tab.following && !list.moving)
                        toEnd.restart()
                    else
                        tab.updateFollowing()
                }
            }

            // After the list has laid out its new rows.
            Timer {
                id: toEnd
                interval: 0
                onTriggered: tab.scrollToLatest()
            }

            SoftShadow {
                x: jump.x
                y: jump.y
                width: jump.width
                height: jump.height
                visible: jump.visible
                opacity: jump.opacity
                radius: 8  // the button surface's corners
                blur: 8
                offsetY: 3
                strength: 0.12
            }
            QuietButton {
                id: jump
                objectName: "jumpToLatest"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: tab.following ? -height : 18
                // Shown while not following, and while it fades away.
                visible: tab.model.hasTurns && (!tab.following || jump.opacity > 0)
                opacity: tab.following ? 0 : 1
                enabled: !tab.following
                prominent: true
                text: "\u2193  " + tab.labels.jump
                Accessible.name: tab.labels.jump
                onClicked: tab.scrollToLatest()
                MotionBehavior on opacity {}
                MotionBehavior on anchors.bottomMargin {}
            }
        }
    }
    // A page shown anew opens on the newest text, which it then follows.
    Component.onCompleted: toEnd.restart()
    Connections {
        target: tab.model
        // Only a change of the turns scrolls; previews alone do not.
        function onTurnsChanged() {
            if (tab.following)
                toEnd.restart()
        }
    }
}
