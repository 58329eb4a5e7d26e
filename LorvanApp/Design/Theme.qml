pragma Singleton
import QtQuick

// The one place that names colours, spacing, type and motion. Views bind to these; no other QML
// file writes a literal colour or duration.
QtObject {
    // Set by the root from the desktop's preference, and by the previews to render both looks.
    property bool dark: false

    // Colours
    readonly property color background: dark ? "#1e1d1b" : "#f6f5f2"
    readonly property color surface: dark ? "#2a2926" : "#ffffff"
    readonly property color text: dark ? "#ecebe8" : "#2b2a28"
    readonly property color secondaryText: dark ? "#a8a6a1" : "#6b6964"
    readonly property color separator: dark ? "#3a3935" : "#e2e0db"
    readonly property color accent: dark ? "#7fa7ff" : "#2f5fd0"

    // Spacing, in pixels
    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 16
    readonly property int spacingLarge: 24
    readonly property int spacingHuge: 40

    // Type sizes, in pixels
    readonly property int fontCaption: 11
    readonly property int fontBody: 13
    readonly property int fontHeading: 17
    readonly property int fontTitle: 32

    // Motion, in milliseconds
    readonly property int durationQuick: 120
    readonly property int durationStandard: 220
    readonly property int durationSlow: 400
}
