import QtQuick

// A text that tells the user a state (the status line, a notice, an empty list): read by screen
// readers as the text it shows, kept up to date as it changes.
Text {
    id: label
    Accessible.role: Accessible.StaticText
    Accessible.name: label.text
}
