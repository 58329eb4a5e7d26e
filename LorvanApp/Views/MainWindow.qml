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

        // Hidden until its section is first chosen; kept from then on, as it was when always built.
        DeferredPart {
            anchors.fill: parent
            wanted: root.viewModel.section === "stats"
            sourceComponent: StatsPane {
                model: root.viewModel.stats
            }
        }
        // Each page is made when its section is chosen and goes when another is; the pages are
        // components of this file, built with it.
        // qmllint disable unqualified
        Loader {
            id: homePage
            anchors.fill: parent
            active: root.viewModel.section === "dictation" && root.viewModel.home !== null
            sourceComponent: HomePage {
                model: root.viewModel.home
            }
        }
        Loader {
            id: libraryPage
            anchors.fill: parent
            active: root.viewModel.section === "notes" && root.viewModel.library !== null
            sourceComponent: LibraryPage {
                model: root.viewModel.library
                onConfigureModels: root.viewModel.openSettings()
            }
        }
        Loader {
            id: dictionaryPage
            anchors.fill: parent
            active: root.viewModel.section === "dictionary" && root.viewModel.dictionary !== null
            sourceComponent: DictionaryPage {
                model: root.viewModel.dictionary
            }
        }
        Loader {
            id: livePage
            anchors.fill: parent
            active: root.viewModel.section === "live" && root.viewModel.live !== null
            sourceComponent: LiveMeetingPage {
                model: root.viewModel.live
            }
        }
        // qmllint enable unqualified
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
    }
}
