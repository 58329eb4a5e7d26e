import QtQuick

// Grey placeholder lines where meeting notes will appear: `sections` groups of a heading bar and three
// lines of decreasing length, shimmering while the notes are written.
Column {
    id: root
    property int sections: 3

    spacing: 34
    Accessible.ignored: true

    ShimmerClock { id: shimmer; shown: root.visible }

    // Each group's entry carries what its bars need: delegates see only what their model gives them.
    function groups(): var {
        // A heading bar, then three lines of decreasing length.
        const bar = (fraction, height) => ({ fraction: fraction, height: height, stack: root, clock: shimmer })
        const entry = { bars: [bar(0.5, 14), bar(1.0, 10), bar(0.92, 10), bar(0.78, 10)] }
        return Array(Math.max(0, root.sections)).fill(entry)
    }

    Repeater {
        model: root.groups()
        Column {
            id: group
            required property var modelData
            spacing: 12
            Repeater {
                model: group.modelData.bars
                SkeletonBar {
                    required property var modelData
                    fraction: modelData.fraction
                    barHeight: modelData.height
                    stackWidth: modelData.stack.width
                    clock: modelData.clock
                }
            }
        }
    }
}
