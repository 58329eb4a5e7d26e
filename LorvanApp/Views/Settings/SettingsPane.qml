import QtQuick
import QtQuick.Controls.Basic as Basic
import Miravo.Design
import Miravo.ViewModels
import Miravo.Views

// The stand-alone settings form: the tab bar over a scrolling column that shows the language and
// dictation sections, the meeting section, or the permissions with a line on where the models are.
Rectangle {
    id: pane
    required property SettingsFormModel model
    readonly property var texts: model.texts
    readonly property var tabs: model.tabs
    readonly property real columnWidth: Math.min(pane.width - 48, 640)

    implicitWidth: 688
    implicitHeight: 720
    color: Theme.canvas
    Accessible.role: Accessible.Pane
    Accessible.name: pane.texts.title

    // Each time the form comes on screen the microphone menu lists the devices connected now.
    onVisibleChanged: if (pane.visible) pane.model.shown()
    Component.onCompleted: if (pane.visible) pane.model.shown()

    Item {
        id: bar
        width: pane.width
        height: 16 + tabBar.implicitHeight + 8
        // Its own width, centred over the column: the segments read as one control, not a ruler.
        SegmentedTabs {
            id: tabBar
            objectName: "settingsTabs"
            x: Math.round((bar.width - width) / 2)
            y: 16
            width: Math.min(implicitWidth, pane.columnWidth)
            items: pane.tabs.map(tab => tab.id)
            selection: pane.model.tab
            title: item => pane.tabs.find(tab => tab.id === item).title
            onActivated: item => { pane.model.tab = item }
        }
    }

    Flickable {
        id: scroller
        anchors.top: bar.bottom
        anchors.left: pane.left
        anchors.right: pane.right
        anchors.bottom: pane.bottom
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Shown while there is something to scroll, and not when the whole column fits.
        Basic.ScrollBar.vertical: Basic.ScrollBar {
            policy: Basic.ScrollBar.AlwaysOn
            visible: scroller.contentHeight > scroller.height + 1
        }

        Column {
            id: column
            x: Math.round((scroller.width - width) / 2)
            width: pane.columnWidth
            spacing: 22

            LanguageSection {
                width: column.width
                visible: pane.model.tab === "dictation"
                model: pane.model.dictation
            }
            DictationSection {
                width: column.width
                visible: pane.model.tab === "dictation"
                model: pane.model.dictation
            }
            MeetingSection {
                width: column.width
                visible: pane.model.tab === "meetings"
                model: pane.model.meetings
            }
            // The panel keeps its own inset; its texts line up with the caption below.
            PermissionsPanel {
                x: -16
                width: column.width + 32
                visible: pane.model.tab === "permissions"
                permissions: pane.model.permissions
                color: Theme.clear
            }
            StateText {
                width: column.width
                visible: pane.model.tab === "permissions"
                text: pane.texts.permissionsCaption
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.fontCaption
                color: Theme.muted
            }
        }
    }
}
