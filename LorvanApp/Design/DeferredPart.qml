import QtQuick

// A part of a page that is hidden when the page opens: built the first time it is `wanted` and kept
// from then on (its scroll position and state survive being hidden again), shown while wanted.
Loader {
    property bool wanted: false

    active: false
    visible: wanted
    onWantedChanged: if (wanted) active = true
    Component.onCompleted: if (wanted) active = true
}
