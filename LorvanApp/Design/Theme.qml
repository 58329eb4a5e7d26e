pragma Singleton
import QtQuick
import Miravo.Design

// The one place that names colours, spacing, type and motion. Views bind to these; no other QML
// file writes a literal colour or duration.
QtObject {
    id: theme

    // Light or dark: the desktop's wish (or its override). The previews set it to render both looks;
    // every colour below follows it without a view being rebuilt.
    property bool dark: Appearance.dark

    // Colour tokens, each a light/dark pair (all opaque).
    readonly property color canvas: dark ? Qt.rgba(0.102, 0.098, 0.094, 1) : Qt.rgba(0.961, 0.953, 0.937, 1)
    readonly property color surface: dark ? Qt.rgba(0.149, 0.145, 0.137, 1) : Qt.rgba(0.996, 0.992, 0.984, 1)
    readonly property color selection: dark ? Qt.rgba(0.27, 0.27, 0.27, 1) : Qt.rgba(0.871, 0.855, 0.827, 1)
    readonly property color hover: dark ? Qt.rgba(0.195, 0.195, 0.195, 1) : Qt.rgba(0.914, 0.902, 0.878, 1)
    readonly property color stroke: dark ? Qt.rgba(0.24, 0.24, 0.24, 1) : Qt.rgba(0.894, 0.882, 0.859, 1)
    readonly property color ink: dark ? Qt.rgba(0.937, 0.933, 0.925, 1) : Qt.rgba(0.094, 0.09, 0.082, 1)
    readonly property color muted: dark ? Qt.rgba(0.62, 0.62, 0.62, 1) : Qt.rgba(0.42, 0.41, 0.39, 1)
    readonly property color lavender: dark ? Qt.rgba(0.24, 0.21, 0.32, 1) : Qt.rgba(0.925, 0.911, 0.975, 1)
    readonly property color accent: dark ? Qt.rgba(0.78, 0.71, 0.98, 1) : Qt.rgba(0.44, 0.34, 0.65, 1)
    // The keyboard focus ring: the accent, which stands out from every surface in both looks.
    readonly property color focusRing: accent

    // The accent where it must not change with the appearance (the always-dark dictation pill).
    readonly property color violet: Qt.rgba(0.78, 0.71, 0.98, 1)

    // Speaker hues: violet, teal, orange, blue, rose, olive, ochre. Reached only through speakerHue().
    readonly property var speakerHues: dark
        ? [Qt.rgba(0.78, 0.71, 0.98, 1), Qt.rgba(0.45, 0.82, 0.78, 1), Qt.rgba(0.96, 0.66, 0.45, 1),
           Qt.rgba(0.56, 0.72, 0.98, 1), Qt.rgba(0.95, 0.60, 0.76, 1), Qt.rgba(0.72, 0.84, 0.47, 1),
           Qt.rgba(0.92, 0.78, 0.45, 1)]
        : [Qt.rgba(0.44, 0.34, 0.65, 1), Qt.rgba(0.16, 0.47, 0.45, 1), Qt.rgba(0.72, 0.37, 0.18, 1),
           Qt.rgba(0.22, 0.40, 0.70, 1), Qt.rgba(0.62, 0.26, 0.43, 1), Qt.rgba(0.38, 0.48, 0.18, 1),
           Qt.rgba(0.55, 0.42, 0.13, 1)]
    function speakerHue(name: string): color {
        return speakerHues[DesignRules.speakerSlot(name) % speakerHues.length]
    }

    // Plain tints used with an opacity of their own (washes, shadows), and nothing.
    readonly property color black: Qt.rgba(0, 0, 0, 1)
    readonly property color white: Qt.rgba(1, 1, 1, 1)
    readonly property color clear: Qt.rgba(0, 0, 0, 0)
    // The platform's orange, as it shows on dark surfaces.
    readonly property color warning: Qt.rgba(1.0, 0.624, 0.039, 1)
    // Orange words: the platform's orange is too light to read on the light surfaces.
    readonly property color warningText: dark ? warning : Qt.rgba(0.72, 0.38, 0.0, 1)
    // The platform's green (ready, granted, saved) and red (recording), deeper on light surfaces.
    readonly property color success: dark ? Qt.rgba(0.196, 0.843, 0.294, 1) : Qt.rgba(0.157, 0.655, 0.271, 1)
    readonly property color danger: dark ? Qt.rgba(1.0, 0.271, 0.227, 1) : Qt.rgba(1.0, 0.231, 0.188, 1)

    // The wash over a window's content behind its modal dialogs and sheets; the dark look needs a
    // deeper one to show on its dark surfaces.
    readonly property color scrim: dark ? Qt.rgba(0, 0, 0, 0.5) : Qt.rgba(0, 0, 0, 0.25)

    // The dictation pill is always dark, whatever the appearance.
    readonly property color pillFill: Qt.rgba(0.12, 0.115, 0.14, 1)
    readonly property color pillInk: white
    readonly property color pillBorder: Qt.rgba(1, 1, 1, 0.13)
    readonly property color pillHint: Qt.rgba(1, 1, 1, 0.5)
    readonly property color pillElapsed: Qt.rgba(1, 1, 1, 0.55)
    readonly property color pillTrack: Qt.rgba(1, 1, 1, 0.14)

    // Older names of the tokens above, kept while views move to the new ones.
    readonly property color background: canvas
    readonly property color text: ink
    readonly property color secondaryText: muted
    readonly property color separator: stroke

    // Type. The system font is the desktop's default family; serif and monospace go through fontconfig.
    readonly property string serifFamily: "serif"
    readonly property string monoFamily: "monospace"
    readonly property font sectionLabel: Qt.font({ pixelSize: 11, weight: Font.DemiBold })
    readonly property int fontCaption: 11
    readonly property int fontBody: 13
    readonly property int fontHeading: 17
    readonly property int fontTitle: 32

    // Spacing, in pixels
    readonly property int spacingTiny: 4
    readonly property int spacingSmall: 8
    readonly property int spacingMedium: 16
    readonly property int spacingLarge: 24
    readonly property int spacingHuge: 40

    // Durations that are not springs (the springs are Motion's): one pulse of the recording symbol,
    // one turn of the pill's progress arc, the shimmer's sweep, the turning star's full turn.
    readonly property int pulsePeriod: 1000
    readonly property int progressTurn: 900
    readonly property int shimmerSweep: 1800
    readonly property int starTurn: 6000
    // The redraw period of clock-driven motion (the turning star, the shimmer): at most 30 a second.
    readonly property int frameInterval: 33
    // How long the pointer rests on an item before its tooltip opens.
    readonly property int tooltipDelay: 600
}
