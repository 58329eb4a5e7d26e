import QtQuick

// Says a message the application shows by itself (a failure, a finished download, what a search found)
// to a screen reader, once each time it comes on screen or changes, as the desktop's own notices are
// said: a notification that shows. That is the one thing Orca 43 reads by itself from a window, also one
// that is not in front; it reads no live region outside web pages, and the accessibility bus of Debian
// 12 carries no announcements. Placed beside the message's text, it draws nothing and, of no size, takes
// no room in a row or column.
Item {
    id: announcer
    // The message; none says nothing.
    property string text
    // How long it waits, in ms, for the message to settle (a search's count while the user types): only
    // the last is said.
    property int delay: 0

    width: 0
    height: 0

    // Once the message has settled: a window shown twice as it lays out, or a text set twice in one go,
    // is one message to a reader.
    function say() {
        showBubble.restart()
    }
    onTextChanged: announcer.say()
    onVisibleChanged: {
        // Gone from the screen, it is said again when it comes back.
        if (!announcer.visible)
            bubble.visible = false
        announcer.say()
    }
    Component.onCompleted: announcer.say()

    Timer {
        id: showBubble
        interval: Math.max(announcer.delay, 100)
        onTriggered: {
            if (!announcer.visible || announcer.text === "") {
                bubble.visible = false
                return
            }
            if (bubble.visible && bubble.said === announcer.text)
                return
            // Hidden first, so that showing it again is news to a reader.
            bubble.visible = false
            bubble.said = announcer.text
            bubble.visible = true
        }
    }
    Item {
        id: bubble
        property string said
        width: 1
        height: 1
        visible: false
        Accessible.role: Accessible.Notification
        Accessible.name: bubble.said
    }
}
