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
        "slider.horizontal.3": {
            stroke: "M4 6.5h16 M4 12h16 M4 17.5h16 M8.5 4.5v4 M15 10v4 M10.5 15.5v4",
            width: 1.8
        },
        "person.2.wave.2": {
            stroke: "M9 5.5a2.8 2.8 0 1 1 0 5.6a2.8 2.8 0 1 1 0-5.6Z M3.5 18.5c.6-3 2.8-4.6 5.5-4.6s4.9 1.6 5.5 4.6 M15.5 6a2.5 2.5 0 0 1 0 4.6 M16.5 14.2c1.9.5 3.2 2 3.6 4.3 M19.2 4.2a5.5 5.5 0 0 1 0 8.2",
            width: 1.7
        },
        "lock.shield": {
            stroke: "M12 3l7 2.8v5.4c0 4.4-3 8-7 9.8-4-1.8-7-5.4-7-9.8V5.8Z M9.5 12.5h5v3.5h-5Z M10.5 12.5v-1.3a1.5 1.5 0 0 1 3 0v1.3",
            width: 1.6
        },
        "internaldrive": {
            stroke: "M4 13.5l2.2-7a1.5 1.5 0 0 1 1.4-1h8.8a1.5 1.5 0 0 1 1.4 1l2.2 7 M4 13.5h16v4a1.5 1.5 0 0 1-1.5 1.5h-13A1.5 1.5 0 0 1 4 17.5Z M16.5 16.2h.01",
            width: 1.7
        },
        "magnifyingglass": {
            stroke: "M10.5 4.5a6 6 0 1 1 0 12a6 6 0 1 1 0-12Z M15 15l5 5",
            width: 2
        },
        "keyboard": {
            stroke: "M4.5 6.5h15a1.5 1.5 0 0 1 1.5 1.5v8a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 16V8a1.5 1.5 0 0 1 1.5-1.5Z M7 10h.01 M10.3 10h.01 M13.7 10h.01 M17 10h.01 M8.5 14h7",
            width: 1.7
        },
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
        },
        // The Models pane.
        "bolt.fill": {
            fill: "M13.5 2.5 5 13.5h6l-1 8 8.5-11h-6Z"
        },
        "memorychip": {
            stroke: "M4 8h16a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V9a1 1 0 0 1 1-1Z M7 11h2v2H7Z M11 11h2v2h-2Z M15 11h2v2h-2Z M6 16v3 M10 16v3 M14 16v3 M18 16v3",
            width: 1.6
        },
        "timer": {
            stroke: "M12 5.5a7.5 7.5 0 1 1 0 15a7.5 7.5 0 1 1 0-15Z M12 9v4l2.5 1.5 M10 2.5h4 M12 2.5v3",
            width: 1.7
        },
        "network": {
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z M3 12h18 M12 3c2.6 2.6 3.8 5.6 3.8 9s-1.2 6.4-3.8 9 M12 3c-2.6 2.6-3.8 5.6-3.8 9s1.2 6.4 3.8 9",
            width: 1.5
        },
        "text.quote": {
            stroke: "M4 6.5h16 M4 11h16 M4 15.5h10 M4 20h7",
            width: 1.8
        },
        "waveform.badge.magnifyingglass": {
            stroke: "M3 12v1 M6 9v7 M9 6v13 M12 9.5v6 M17 8.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7Z M19.5 15l2 2",
            width: 1.7
        },
        "arrow.down.circle": {
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z M12 7.5v8.5 M8.5 12.5l3.5 3.5 3.5-3.5",
            width: 1.7
        },
        // The tray's states and the shell's buttons.
        "circle": { stroke: "M12 3.5a8.5 8.5 0 1 1 0 17a8.5 8.5 0 1 1 0-17Z", width: 1.6 },
        "exclamationmark.circle": {
            fill: "M11 6.5h2v7h-2Z M11 15.5h2v2h-2Z",
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z",
            width: 1.8
        },
        "waveform.circle.fill": {
            fill: "M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19Z M7.2 11h1.6v2H7.2Z M9.6 8.5h1.6v7H9.6Z M12 6.5h1.6v11H12Z M14.4 9h1.6v6h-1.6Z M16.8 11h1.2v2h-1.2Z"
        },
        "ellipsis.circle": {
            fill: "M7 10.75h2.5v2.5H7Z M10.75 10.75h2.5v2.5h-2.5Z M14.5 10.75H17v2.5h-2.5Z",
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z",
            width: 1.8
        },
        "record.circle.fill": {
            fill: "M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19Z M12 7.5a4.5 4.5 0 1 0 0 9a4.5 4.5 0 1 0 0-9Z"
        },
        "record.circle": {
            fill: "M12 8a4 4 0 1 1 0 8a4 4 0 1 1 0-8Z",
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z",
            width: 1.8
        },
        "checkmark.circle.fill": {
            fill: "M12 2.5a9.5 9.5 0 1 1 0 19a9.5 9.5 0 1 1 0-19Z M10.6 14.3l5.6-5.6 1.4 1.4-7 7-3.8-3.8 1.4-1.4Z"
        },
        "questionmark.circle": {
            fill: "M11 16h2v2h-2Z",
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z M9.4 9.3a2.7 2.7 0 1 1 3.6 2.6c-.7.3-1 .8-1 1.5v.6",
            width: 1.8
        },
        "gearshape": {
            stroke: "M12 8.5a3.5 3.5 0 1 1 0 7a3.5 3.5 0 1 1 0-7Z M12 2.5v3 M12 18.5v3 M2.5 12h3 M18.5 12h3 M5.3 5.3l2.1 2.1 M16.6 16.6l2.1 2.1 M5.3 18.7l2.1-2.1 M16.6 7.4l2.1-2.1",
            width: 1.8
        },
        "power": { stroke: "M12 3v8 M7 6.3a7.5 7.5 0 1 0 10 0", width: 1.9 },
        "doc.on.doc": {
            stroke: "M9 7.5h8.5a1.5 1.5 0 0 1 1.5 1.5v10.5a1.5 1.5 0 0 1-1.5 1.5H9a1.5 1.5 0 0 1-1.5-1.5V9A1.5 1.5 0 0 1 9 7.5Z M5 16V5a1.5 1.5 0 0 1 1.5-1.5H15",
            width: 1.6
        },
        "macwindow": {
            stroke: "M4.5 5h15a1.5 1.5 0 0 1 1.5 1.5v11a1.5 1.5 0 0 1-1.5 1.5h-15A1.5 1.5 0 0 1 3 17.5v-11A1.5 1.5 0 0 1 4.5 5Z M3 9h18",
            width: 1.6
        },
        "text.bubble": {
            stroke: "M5 4.5h14a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2h-8l-4.5 3.5V17H5a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2Z M7 9h10 M7 12.5h6",
            width: 1.6
        },
        "chart.bar": { stroke: "M5 20V13 M10 20V6 M15 20v-9 M20 20V9 M3 20.5h18", width: 2 },
        "character.book.closed": {
            stroke: "M6 3.5h12.5v17H6a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2Z M4 18.5a2 2 0 0 1 2-2h12.5 M9.5 13l2.25-6 2.25 6 M10.3 11h2.9",
            width: 1.6
        },
        "house": {
            stroke: "M3.5 11.5L12 4l8.5 7.5 M5.5 10v9.5a1 1 0 0 0 1 1h4v-6h3v6h4a1 1 0 0 0 1-1V10",
            width: 1.6
        },
        // The home page and the dictionary.
        "arrow.up.right": { stroke: "M7 17L17 7 M9 7h8v8", width: 2 },
        "arrow.up": { stroke: "M12 19.5v-15 M6 10.5l6-6 6 6", width: 2.4 },
        "arrow.turn.down.right": { stroke: "M6 4.5v7a3 3 0 0 0 3 3h10 M15 10.5l4 4-4 4", width: 1.9 },
        "sparkle": { fill: "M12 2.5c.8 5.6 3.9 8.7 9.5 9.5-5.6.8-8.7 3.9-9.5 9.5-.8-5.6-3.9-8.7-9.5-9.5 5.6-.8 8.7-3.9 9.5-9.5Z" },
        "arrow.down.right": { stroke: "M7 7l10 10 M17 9v8H9", width: 2 },
        "arrow.right": { stroke: "M4.5 12h15 M13.5 6l6 6-6 6", width: 2 },
        "chevron.right": { stroke: "M9 6l6 6-6 6", width: 2.2 },
        "plus": { stroke: "M12 5v14 M5 12h14", width: 2 },
        "trash": {
            stroke: "M4.5 6.5h15 M9.5 6.5V4.5h5v2 M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.4h6a1.5 1.5 0 0 0 1.5-1.4l1-13 M10 10.5v6.5 M14 10.5v6.5",
            width: 1.6
        },
        "magnifyingglass": { stroke: "M10.5 4a6.5 6.5 0 1 1 0 13a6.5 6.5 0 1 1 0-13Z M15.3 15.3l5 5", width: 2 },
        "house.fill": {
            fill: "M12 3.2l9 7.9-1.1 1.2-1.4-1.2v8.4a1.5 1.5 0 0 1-1.5 1.5h-3.5v-6h-3v6H7a1.5 1.5 0 0 1-1.5-1.5v-8.4l-1.4 1.2L3 11.1Z"
        },
        "text.bubble.fill": {
            fill: "M5 4.5h14a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2h-8l-4.5 3.5V17H5a2 2 0 0 1-2-2V6.5a2 2 0 0 1 2-2Z M7 8.3v1.4h10V8.3Z M7 11.8v1.4h6v-1.4Z"
        },
        "character.book.closed.fill": {
            fill: "M6 3.5h12.5v13H6a2 2 0 0 0-2 2v-13a2 2 0 0 1 2-2Z M6 17.5h12.5v3H6a1.5 1.5 0 0 1 0-3Z M11.75 6.5l-2.6 7h1.5l.5-1.5h1.2l.5 1.5h1.5Z M11.35 10.7l.4-1.4.4 1.4Z"
        },
        "chart.bar.fill": { fill: "M3.5 12h3v8.5h-3Z M8.5 5h3v15.5h-3Z M13.5 9h3v11.5h-3Z M18.5 7h3v13.5h-3Z" },
        "person.2.slash": {
            stroke: "M9 5a3 3 0 1 1 0 6a3 3 0 1 1 0-6Z M3.5 19a5.5 5.5 0 0 1 11 0 M16 6.5a2.5 2.5 0 0 1 0 5 M17.5 14.5a4.5 4.5 0 0 1 3 4.5 M3 3l18 18",
            width: 1.6
        },
        // The meeting library.
        "folder": { stroke: "M3.5 6.5a1.5 1.5 0 0 1 1.5-1.5h4.5l2 2.5H19a1.5 1.5 0 0 1 1.5 1.5v9a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5Z", width: 1.7 },
        "folder.fill": { fill: "M3 6.5A2 2 0 0 1 5 4.5h4.8l2 2.5H19a2 2 0 0 1 2 2v8.5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" },
        "folder.badge.plus": {
            stroke: "M11.5 19H5a1.5 1.5 0 0 1-1.5-1.5v-11A1.5 1.5 0 0 1 5 5h4.5l2 2.5H19a1.5 1.5 0 0 1 1.5 1.5v2.5 M18 14v6 M15 17h6",
            width: 1.7
        },
        "folder.badge.minus": {
            stroke: "M11.5 19H5a1.5 1.5 0 0 1-1.5-1.5v-11A1.5 1.5 0 0 1 5 5h4.5l2 2.5H19a1.5 1.5 0 0 1 1.5 1.5v2.5 M15 17h6",
            width: 1.7
        },
        "tray.full": { stroke: "M3.5 13.5l2.5-8h12l2.5 8v5a1.5 1.5 0 0 1-1.5 1.5H5a1.5 1.5 0 0 1-1.5-1.5Z M3.5 13.5h5a3.5 3.5 0 0 0 7 0h5 M8.5 8.5h7 M7.5 11h9", width: 1.6 },
        "tray.full.fill": { fill: "M6 5h12l2.7 8.5H15.6a3.6 3.6 0 0 1-7.2 0H3.3Z M3 15h4.2a4.9 4.9 0 0 0 9.6 0H21v3.5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2Z" },
        "ellipsis": { fill: "M5 10.3a1.7 1.7 0 1 1 0 3.4a1.7 1.7 0 1 1 0-3.4Z M12 10.3a1.7 1.7 0 1 1 0 3.4a1.7 1.7 0 1 1 0-3.4Z M19 10.3a1.7 1.7 0 1 1 0 3.4a1.7 1.7 0 1 1 0-3.4Z" },
        "calendar": { stroke: "M5 5h14a1.5 1.5 0 0 1 1.5 1.5v12A1.5 1.5 0 0 1 19 20H5a1.5 1.5 0 0 1-1.5-1.5v-12A1.5 1.5 0 0 1 5 5Z M3.5 9.5h17 M8 3v4 M16 3v4", width: 1.6 },
        "video.fill": { fill: "M4 6.5h10a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2v-7a2 2 0 0 1 2-2Z M17 10.5l5-3v9l-5-3Z" },
        "chevron.left": { stroke: "M15 6l-6 6 6 6", width: 2.2 },
        "play.fill": { fill: "M7.5 4.5v15l12-7.5Z" },
        "pause.fill": { fill: "M6.5 4.5h4v15h-4Z M13.5 4.5h4v15h-4Z" },
        "gobackward.15": { stroke: "M5 12a7 7 0 1 0 2.1-5 M7 3.5v3.8h3.8 M9.6 10v5.5 M12.4 10h2.6 M12.4 10v2.4h1.6a1.55 1.55 0 0 1 0 3.1h-1.6", width: 1.5 },
        "goforward.15": { stroke: "M19 12a7 7 0 1 1-2.1-5 M17 3.5v3.8h-3.8 M9.6 10v5.5 M12.4 10h2.6 M12.4 10v2.4h1.6a1.55 1.55 0 0 1 0 3.1h-1.6", width: 1.5 },
        "forward.end.alt": { stroke: "M4.5 6.5v11l7.5-5.5Z M12 6.5v11l7.5-5.5Z M20 6v12", width: 1.6 },
        "lightbulb": { stroke: "M9 17.5h6 M10 20.5h4 M12 3.5a6 6 0 0 1 3.5 10.9c-.6.5-1 1.1-1 1.9v1.2h-5v-1.2c0-.8-.4-1.4-1-1.9A6 6 0 0 1 12 3.5Z", width: 1.6 },
        "arrow.clockwise": { stroke: "M19 12a7 7 0 1 1-2.1-5 M17 3.5v3.8h-3.8", width: 1.8 },
        "arrow.triangle.2.circlepath": {
            stroke: "M5 11a7 7 0 0 1 12.2-4.2 M18.5 3.8v3.5H15 M19 13a7 7 0 0 1-12.2 4.2 M5.5 20.2v-3.5H9",
            width: 1.8
        },
        "rectangle": { stroke: "M4.5 6h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1Z", width: 1.6 },
        "rectangle.split.2x1": { stroke: "M4.5 6h15a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-15a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1Z M12 6v12", width: 1.6 },
        "checkmark.seal": { stroke: "M12 3l2.2 1.6 2.7-.1.8 2.6 2.2 1.6-.9 2.6.9 2.6-2.2 1.6-.8 2.6-2.7-.1L12 21l-2.2-1.6-2.7.1-.8-2.6-2.2-1.6.9-2.6-.9-2.6 2.2-1.6.8-2.6 2.7.1Z M8.8 12.2l2.2 2.2 4.2-4.4", width: 1.4 },
        "checklist": { stroke: "M4 6.5l1.5 1.5 2.5-2.5 M4 12.5l1.5 1.5 2.5-2.5 M4 18.5l1.5 1.5 2.5-2.5 M11 7h9 M11 13h9 M11 19h9", width: 1.6 },
        "questionmark.bubble": { stroke: "M5.5 4.5h13a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-7l-4.5 3.5v-3.5h-1.5a2 2 0 0 1-2-2v-8a2 2 0 0 1 2-2Z M10 8.5a2 2 0 1 1 2.8 1.8c-.5.3-.8.7-.8 1.2 M12 13.7v.1", width: 1.5 },
        "exclamationmark.triangle": { stroke: "M12 4l9 15.5H3Z M12 10v4.5 M12 17v.1", width: 1.6 },
        "text.alignleft": { stroke: "M4 6h16 M4 10h10 M4 14h16 M4 18h10", width: 1.8 },
        "bubble.left.and.bubble.right": { stroke: "M3.5 4.5h10a1.5 1.5 0 0 1 1.5 1.5v5a1.5 1.5 0 0 1-1.5 1.5h-5l-3 2.5v-2.5h-2A1.5 1.5 0 0 1 2 11V6a1.5 1.5 0 0 1 1.5-1.5Z M17.5 9h3A1.5 1.5 0 0 1 22 10.5v5a1.5 1.5 0 0 1-1.5 1.5h-1v2.5l-3-2.5h-4A1.5 1.5 0 0 1 11 15.5v-.5", width: 1.5 },
        "list.bullet": { stroke: "M9 6.5h11 M9 12h11 M9 17.5h11 M4.5 6.5v.1 M4.5 12v.1 M4.5 17.5v.1", width: 2 },
        "minus": { stroke: "M5.5 12h13", width: 2 },
        "square.and.pencil": { stroke: "M11 4.5H6a1.5 1.5 0 0 0-1.5 1.5v12A1.5 1.5 0 0 0 6 19.5h12a1.5 1.5 0 0 0 1.5-1.5v-5 M17.2 3.8l3 3-7.7 7.7-3.6.6.6-3.6Z", width: 1.6 },
        "pencil": { stroke: "M15.5 4.5l4 4L8.5 19.5H4.5v-4Z M13 7l4 4", width: 1.7 },
        "doc.text": { stroke: "M6.5 3h8l4 4v12.5a1.5 1.5 0 0 1-1.5 1.5h-10A1.5 1.5 0 0 1 5.5 19.5v-15A1.5 1.5 0 0 1 6.5 3Z M14.5 3v4h4 M8.5 11.5h7 M8.5 15h7", width: 1.6 },
        "square.and.arrow.up": { stroke: "M12 3.5v11 M8 7.5l4-4 4 4 M8.5 10.5H6.5a1 1 0 0 0-1 1v8a1 1 0 0 0 1 1h11a1 1 0 0 0 1-1v-8a1 1 0 0 0-1-1h-2", width: 1.7 },
        "icloud": { stroke: "M7 18.5a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 9a4.5 4.5 0 0 1 .5 9.5Z", width: 1.7 },
        "checkmark.icloud": { stroke: "M7 18.5a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 9a4.5 4.5 0 0 1 .5 9.5Z M9.5 13.5l2 2 3.5-4", width: 1.7 },
        "icloud.and.arrow.up": { stroke: "M7 18.5a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 9a4.5 4.5 0 0 1 .5 9.5Z M12 16v-5.5 M9.8 12.5l2.2-2.2 2.2 2.2", width: 1.7 },
        "icloud.and.arrow.down": { stroke: "M7 18.5a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 9a4.5 4.5 0 0 1 .5 9.5Z M12 10.5V16 M9.8 13.8l2.2 2.2 2.2-2.2", width: 1.7 },
        "stop.fill": { fill: "M6.5 6.5a1 1 0 0 1 1-1h9a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1h-9a1 1 0 0 1-1-1Z" },
        "arrow.triangle.merge": { stroke: "M7 20.5V16c0-2.5 5-4 5-7.5V4 M17 20.5V16c0-2.5-5-4-5-7.5 M9 7l3-3 3 3", width: 1.6 },
        "person.crop.square": { stroke: "M5.5 3.5h13a2 2 0 0 1 2 2v13a2 2 0 0 1-2 2h-13a2 2 0 0 1-2-2v-13a2 2 0 0 1 2-2Z M12 7a2.8 2.8 0 1 1 0 5.6A2.8 2.8 0 0 1 12 7Z M6.5 19c.8-2.6 3-4 5.5-4s4.7 1.4 5.5 4", width: 1.6 },
        "tray.and.arrow.down": { stroke: "M3.5 13.5v5a1.5 1.5 0 0 0 1.5 1.5h14a1.5 1.5 0 0 0 1.5-1.5v-5 M3.5 13.5h4.5l1.2 2.5h5.6l1.2-2.5h4.5 M12 3.5v8 M8.8 8.5l3.2 3.2 3.2-3.2", width: 1.6 },
        "exclamationmark.icloud": {
            fill: "M11.1 10h1.8v4h-1.8Z M11.1 15h1.8v1.8h-1.8Z",
            stroke: "M7 18.5a4 4 0 0 1-.5-8A5.5 5.5 0 0 1 17 9a4.5 4.5 0 0 1 .5 9.5Z",
            width: 1.7
        },
        // The live meeting page.
        "arrow.down": { stroke: "M12 4v15 M6 13l6 6 6-6", width: 2 },
        "info.circle": {
            fill: "M11 10.5h2v6.5h-2Z M11 7h2v2h-2Z",
            stroke: "M12 3a9 9 0 1 1 0 18a9 9 0 1 1 0-18Z",
            width: 1.8
        },
        "waveform.badge.exclamationmark": {
            fill: "M18.2 3h2.1v7h-2.1Z M18.2 12h2.1v2.1h-2.1Z",
            stroke: "M3 11v2 M6 8v8 M9 5v14 M12 8v8 M15 10.5v3",
            width: 1.9
        }
    })

    function glyph(name: string): var {
        return glyphs.hasOwnProperty(name) ? glyphs[name] : null
    }
}
