// The command palette's colours in the current appearance.
import QtQuick
import Corvanta.Ui

QtObject {
    readonly property color surface: Theme.dark ? Qt.rgba(0.129, 0.129, 0.129, 1) : Qt.rgba(0.925, 0.925, 0.925, 1)
    readonly property color primary: Theme.dark ? Qt.rgba(0.949, 0.949, 0.949, 1) : Qt.rgba(0.102, 0.102, 0.102, 1)
    readonly property color secondary: Theme.dark ? Qt.rgba(0.702, 0.702, 0.702, 1) : Qt.rgba(0.35, 0.35, 0.40, 1)
    readonly property color tertiary: Theme.dark ? Qt.rgba(0.502, 0.502, 0.502, 1) : Qt.rgba(0.5, 0.5, 0.55, 1)
    readonly property color keyCap: Theme.dark ? Qt.rgba(0.110, 0.110, 0.110, 1) : Qt.rgba(0.969, 0.969, 0.969, 1)
    readonly property color accent: Qt.rgba(0.2196, 0.7294, 0.7529, 1)
    readonly property color error: "#FF3B30"
}
