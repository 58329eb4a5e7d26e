import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The setup assistant as a modal sheet over the main window: open while its model is presented, never
// closed by a click outside (the sheet's own buttons end it, and Escape as "Set up later" does).
T.Popup {
    id: popup
    required property OnboardingViewModel model

    // The window's overlay, which it is centred in.
    readonly property Item host: T.Overlay.overlay
    parent: host
    x: host ? Math.round((host.width - width) / 2) : 0
    y: host ? Math.round((host.height - height) / 2) : 0
    // Its full size, grown to hold the whole step, where the window has room, else the window less a
    // margin: the step scrolls inside.
    width: host ? Math.min(640, host.width - 24) : 640
    readonly property real wantedHeight: {
        const view = popup.contentItem as OnboardingView
        return view ? view.wantedHeight : 560
    }
    height: host ? Math.min(popup.wantedHeight, host.height - 24) : popup.wantedHeight
    padding: 0
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    visible: popup.model.presented

    T.Overlay.modal: Rectangle { color: Theme.scrim }
    onOpened: (popup.contentItem as OnboardingView).enterSheet()

    background: SoftCard {
        radius: 12
        fill: Theme.canvas
        lifted: true
    }
    contentItem: OnboardingView {
        model: popup.model
        radius: 12
    }
}
