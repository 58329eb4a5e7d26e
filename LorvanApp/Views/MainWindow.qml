import QtQuick
import QtQuick.Layouts
import Miravo.Design
import Miravo.ViewModels

// The main window's content: the sidebar (sections, status, push-to-talk key) and the selected pane.
Rectangle {
    id: root
    required property MainWindowViewModel viewModel

    implicitWidth: 1100
    implicitHeight: 720
    // The least height the window can take: what the sidebar needs, or the page shown where it
    // declares more (a page that scrolls declares nothing).
    readonly property real minimumHeight: Math.max(sidebar.minimumHeight, root.declared(homePage),
                                                   root.declared(libraryPage), root.declared(dictionaryPage),
                                                   root.declared(livePage))
    // The sidebar beside a detail column at least 460 points wide.
    readonly property real minimumWidth: sidebar.width + 460
    function declared(page: Loader): real {
        const item = page.item as Item
        return item ? item.Layout.minimumHeight : 0
    }
    color: Theme.background

    Component.onCompleted: root.viewModel.appeared()

    // No global menu bar on this desktop: the settings shortcut lives with the window.
    Shortcut {
        sequence: "Ctrl+,"
        onActivated: root.viewModel.openSettings()
    }

    MainSidebar {
        id: sidebar
        viewModel: root.viewModel
        height: parent.height
    }

    Item {
        id: detail
        anchors.left: sidebar.right
        anchors.right: parent.right
        height: parent.height

        // Each page is made from its file when its section is chosen and goes when another is (the
        // statistics are kept, hidden): its types load then, not with the window.
        SectionPage {
            file: "Stats/StatsPane.qml"
            model: root.viewModel.stats
            wanted: root.viewModel.section === "stats"
            kept: true
        }
        SectionPage {
            id: homePage
            file: "Home/HomePage.qml"
            model: root.viewModel.home
            wanted: root.viewModel.section === "dictation"
        }
        SectionPage {
            id: libraryPage
            file: "Library/LibraryPage.qml"
            model: root.viewModel.library
            wanted: root.viewModel.section === "notes"
        }
        Connections {
            target: libraryPage.item
            ignoreUnknownSignals: true
            function onConfigureModels() { root.viewModel.configureSummary() }
        }
        SectionPage {
            id: dictionaryPage
            file: "Dictionary/DictionaryPage.qml"
            model: root.viewModel.dictionary
            wanted: root.viewModel.section === "dictionary"
        }
        SectionPage {
            id: livePage
            file: "Live/LiveMeetingPage.qml"
            model: root.viewModel.live
            wanted: root.viewModel.section === "live"
        }
        // A section whose pane comes later: its heading and a note of what will be there.
        Column {
            readonly property var info: root.viewModel.sectionInfo(root.viewModel.section)
            readonly property string note: root.viewModel.placeholder(root.viewModel.section)
            id: placeholder
            visible: placeholder.note !== "" && !(root.viewModel.section === "notes" && root.viewModel.library !== null)
            width: Math.min(detail.width - 72, 760)
            x: (detail.width - width) / 2
            topPadding: 36
            spacing: 18
            PageHeading {
                width: parent.width
                title: placeholder.info.title
                symbol: placeholder.info.symbol
            }
            Rectangle {
                width: parent.width
                implicitHeight: note.implicitHeight
                radius: 14
                color: Theme.surface
                border.width: 1
                border.color: Theme.stroke
                StateText {
                    id: note
                    width: parent.width
                    padding: 40
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: placeholder.note
                    font.pixelSize: 13
                    color: Theme.muted
                }
            }
        }
    }

    component SectionPage: Loader {
        required property string file
        required property QtObject model
        required property bool wanted
        property bool kept: false

        anchors.fill: parent
        visible: wanted
        function follow() {
            if (wanted && model !== null && status === Loader.Null)
                setSource(file, { model: model })
            else if (!wanted && !kept && status !== Loader.Null)
                source = ""
        }
        onWantedChanged: follow()
        Component.onCompleted: follow()
    }

    // The setup assistant lies over the window while it is presented; windows made without it (the
    // previews of the frame) have none.
    Loader {
        id: onboarding
        function load() {
            if (root.viewModel.onboarding !== null && onboarding.status === Loader.Null)
                onboarding.setSource("Settings/OnboardingSheet.qml", { model: root.viewModel.onboarding })
        }
        Component.onCompleted: onboarding.load()
        Connections {
            target: root.viewModel
            function onOnboardingChanged() { onboarding.load() }
        }
        // The setup ended: the keyboard's focus goes to the section on screen, not nowhere.
        Connections {
            target: onboarding.item
            ignoreUnknownSignals: true
            function onClosed() { sidebar.focusSection() }
        }
    }
}
