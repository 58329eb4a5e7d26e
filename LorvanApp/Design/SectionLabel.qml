import QtQuick
import Miravo.Design

// The small upper-case heading above a group of content ("DECISIONS").
Text {
    property string label

    text: DesignRules.upperCased(label)
    font.pixelSize: Theme.sectionLabel.pixelSize
    font.weight: Theme.sectionLabel.weight
    font.letterSpacing: 0.9
    color: Theme.muted
    Accessible.role: Accessible.Heading
    Accessible.name: label
}
