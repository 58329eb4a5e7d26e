import QtQuick
import Miravo.Design
import Miravo.ViewModels

// The large figure before the first words: rings that swell with the sound around a disc with a
// level, writing or waveform glyph, a title and a line of explanation.
Column {
    id: hero
    required property LiveMeetingViewModel model
    readonly property var rings: [0, 1, 2]

    spacing: 22
    Accessible.role: Accessible.StaticText
    Accessible.name: hero.model.heroTitle + ". " + hero.model.heroSubtitle

    Item {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 140
        height: 140
        // Each ring carries the page's model: delegates reach nothing outside themselves.
        Repeater {
            model: hero.rings.map(i => ({ ring: i, page: hero.model }))
            Rectangle {
                id: ring
                required property var modelData
                anchors.centerIn: parent
                width: 64
                height: 64
                radius: 32
                color: Theme.accent
                opacity: 0.1 - 0.025 * ring.modelData.ring
                scale: ring.modelData.page.ringScale(ring.modelData.ring, ring.modelData.page.heardLevel,
                                                     ring.modelData.page.quiet)
                MotionBehavior on scale { duration: Motion.meter; meter: true }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: 64
            height: 64
            radius: 32
            color: Theme.lavender
        }
        LevelBars {
            anchors.centerIn: parent
            visible: hero.model.heroGlyph === "levelBars"
            level: hero.model.heardLevel
            barHeight: 22
        }
        TypingDots {
            anchors.centerIn: parent
            visible: hero.model.heroGlyph === "typingDots"
            size: 6
        }
        Symbol {
            anchors.centerIn: parent
            visible: hero.model.heroGlyph === "waveform"
            name: "waveform"
            size: 22
            weight: 0.8
            color: Theme.accent
        }
    }
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6
        StateText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: hero.model.heroTitle
            textFormat: Text.PlainText
            font.family: Theme.serifFamily
            font.pixelSize: 22
            font.weight: Font.Medium
            color: Theme.ink
        }
        StateText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 360)
            text: hero.model.heroSubtitle
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.muted
        }
    }
}
