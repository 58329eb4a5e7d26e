pragma Singleton
import QtQml

// The application's own symbol set, drawn on a 24 × 24 grid as SVG path data: `fill` is filled with
// the even-odd rule (so inner shapes cut holes), `stroke` is stroked with round caps at `width`.
QtObject {
    readonly property var glyphs: ({
        "mic": {
            stroke: "M12 3a3 3 0 0 1 3 3v6a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3Z M6.5 11.5a5.5 5.5 0 0 0 11 0 M12 17v3.5 M9 20.5h6",
            width: 1.8
        },
        "mic.fill": {
            fill: "M12 2.5a3.5 3.5 0 0 1 3.5 3.5v6a3.5 3.5 0 0 1-7 0V6A3.5 3.5 0 0 1 12 2.5Z",
            stroke: "M6.5 11.5a5.5 5.5 0 0 0 11 0 M12 17v3.5 M9 20.5h6",
            width: 1.8
        },
        "lock.fill": {
            fill: "M6.5 10.5h11a1.5 1.5 0 0 1 1.5 1.5v7.5a1.5 1.5 0 0 1-1.5 1.5h-11A1.5 1.5 0 0 1 5 19.5V12a1.5 1.5 0 0 1 1.5-1.5Z",
            stroke: "M8.5 10.5V7.5a3.5 3.5 0 0 1 7 0v3",
            width: 2
        },
        "doc.on.clipboard.fill": {
            fill: "M7 4.5h10a1.5 1.5 0 0 1 1.5 1.5v14a1.5 1.5 0 0 1-1.5 1.5H7A1.5 1.5 0 0 1 5.5 20V6A1.5 1.5 0 0 1 7 4.5Z M9 9.5h6v1.4H9Z M9 13h6v1.4H9Z M9 16.5h4v1.4H9Z",
            stroke: "M9.5 3.5h5v2.5h-5Z",
            width: 1.6
        },
        "arrow.down.circle.fill": {
            fill: "M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19Z M11 6.5h2v6.6l2.3-2.3 1.4 1.4L12 16.9l-4.7-4.7 1.4-1.4L11 13.1Z"
        },
        "exclamationmark.triangle.fill": {
            fill: "M10.7 3.8a1.5 1.5 0 0 1 2.6 0l8.4 14.6a1.5 1.5 0 0 1-1.3 2.2H3.6a1.5 1.5 0 0 1-1.3-2.2Z M11 8.5h2v6h-2Z M11 16h2v2h-2Z"
        },
        "chevron.down": { stroke: "M6 9l6 6 6-6", width: 2.2 },
        "chevron.up.chevron.down": { stroke: "M8 9.5l4-4 4 4 M8 14.5l4 4 4-4", width: 2.2 },
        "asterisk": { stroke: "M12 3.5v17 M4.6 7.75l14.8 8.5 M4.6 16.25l14.8-8.5", width: 2.4 },
        "sparkles": {
            fill: "M10 3c.6 4.4 2.6 6.4 7 7-4.4.6-6.4 2.6-7 7-.6-4.4-2.6-6.4-7-7 4.4-.6 6.4-2.6 7-7Z M18 13.5c.3 1.7 1.1 2.5 2.8 2.8-1.7.3-2.5 1.1-2.8 2.8-.3-1.7-1.1-2.5-2.8-2.8 1.7-.3 2.5-1.1 2.8-2.8Z"
        },
        "xmark": { stroke: "M6 6l12 12 M18 6L6 18", width: 2.2 },
        "checkmark": { stroke: "M5 12.5l4.5 4.5L19 7.5", width: 2.2 },
        "waveform": { stroke: "M4 11v2 M7.2 8v8 M10.4 4.5v15 M13.6 7v10 M16.8 9.5v5 M20 11v2", width: 2 },
        "cpu": {
            stroke: "M7 5h10a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2Z M10 10h4v4h-4Z M9 2v3 M15 2v3 M9 19v3 M15 19v3 M2 9h3 M2 15h3 M19 9h3 M19 15h3",
            width: 1.6
        },
        "book": {
            stroke: "M4 5.5c2.8-1.3 5.5-1.3 8 0v14c-2.5-1.3-5.2-1.3-8 0Z M12 5.5c2.5-1.3 5.2-1.3 8 0v14c-2.8-1.3-5.5-1.3-8 0Z",
            width: 1.6
        }
    })

    function glyph(name: string): var {
        return glyphs.hasOwnProperty(name) ? glyphs[name] : null
    }
}
