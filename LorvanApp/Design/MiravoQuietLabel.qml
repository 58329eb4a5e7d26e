import QtQuick

// The plain label of a form's secondary action. The host wraps it in a button.
Text {
    property string title

    text: title
    textFormat: Text.PlainText
    leftPadding: 6
    rightPadding: 6
    topPadding: 4
    bottomPadding: 4
    font.pixelSize: 11
    font.weight: Font.Medium
    color: Theme.muted
}
