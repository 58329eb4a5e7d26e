import QtQuick
import QtQuick.Templates as T
import Miravo.Design
import Miravo.ViewModels

// The setup assistant as a modal sheet over the main window: open while its model is presented, never
// closed by a click outside or Escape (the sheet's own buttons end it).
T.Popup {
    id: popup
    required property OnboardingViewModel model

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    width: 640
    height: 560
    padding: 0
    modal: true
    focus: true
    closePolicy: T.Popup.NoAutoClose
    visible: popup.model.presented

    T.Overlay.modal: Rectangle { color: Theme.scrim }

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
