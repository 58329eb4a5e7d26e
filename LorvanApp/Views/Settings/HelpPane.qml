import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The Help page: who and which version, where to ask, how to report, the log file and privacy.
Column {
    id: pane
    required property HelpPaneModel model
    readonly property var texts: model.texts
    readonly property var failures: model.failures

    spacing: 20

    component Divider: Rectangle {
        width: parent ? parent.width : 0
        height: 1
        color: Theme.separator
    }
    // What the desktop did not do for the row's button, under the row.
    component Failure: StateText {
        width: parent ? parent.width : 0
        visible: text !== ""
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: Theme.fontCaption
        color: Theme.warningText
    }

    SettingsCard {
        width: pane.width
        Item {
            width: pane.width
            implicitHeight: Math.max(identity.implicitHeight, website.implicitHeight)
            Row {
                id: identity
                spacing: 14
                // The application has no icon of its own yet: its tray symbol on a tile stands in.
                Rectangle {
                    width: 44
                    height: 44
                    radius: 10
                    color: Theme.lavender
                    Symbol {
                        anchors.centerIn: parent
                        name: "waveform"
                        size: 24
                        color: Theme.accent
                    }
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: pane.model.name
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Theme.ink
                    }
                    TextEdit {
                        text: pane.model.versionText
                        readOnly: true
                        selectByMouse: true
                        font.pixelSize: Theme.fontCaption
                        color: Theme.muted
                    }
                }
            }
            QuietButton {
                id: website
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: pane.texts.website
                onClicked: pane.model.openWebsite()
            }
        }
        Failure { text: pane.failures.website || "" }
    }
    SettingsCard {
        width: pane.width
        SettingsRow {
            width: pane.width
            title: pane.texts.questions
            detail: pane.texts.questionsDetail
            QuietButton { text: pane.texts.openQuestions; onClicked: pane.model.openQuestions() }
        }
        Failure { text: pane.failures.questions || "" }
        Divider {}
        SettingsRow {
            width: pane.width
            title: pane.texts.contact
            detail: pane.texts.contactDetail
            QuietButton { text: pane.texts.writeMail; onClicked: pane.model.writeMail() }
        }
        Failure { text: pane.failures.contact || "" }
        Divider {}
        SettingsRow {
            width: pane.width
            title: pane.texts.report
            detail: pane.texts.reportDetail
            QuietButton { text: pane.texts.reportButton; onClicked: pane.model.reportProblem() }
        }
        Failure { text: pane.failures.report || "" }
        Divider {}
        SettingsRow {
            width: pane.width
            title: pane.texts.log
            detail: pane.texts.logDetail
            QuietButton { text: pane.texts.revealLog; onClicked: pane.model.revealLog() }
        }
        Failure { text: pane.failures.log || "" }
    }
    SettingsCard {
        width: pane.width
        SettingsRow {
            width: pane.width
            title: pane.texts.privacy
            detail: pane.texts.privacyDetail
            QuietButton { text: pane.texts.readMore; onClicked: pane.model.readPrivacy() }
        }
        Failure { text: pane.failures.privacy || "" }
    }
}
