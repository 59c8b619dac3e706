// The divider between groups of an AppMenu, in the border colour.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitWidth: 180
        implicitHeight: 1
        color: Theme.border
    }
}
