// The bar across the top of the main window: one button per section at its trailing end, the
// current one selected, a red dot on Connections while the health monitor reports issues. The
// key hints are text only; the bar installs no shortcuts.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui
import Corvanta.Main

Rectangle {
    id: bar
    objectName: "main.navigation"
    required property MainViewController controller
    implicitHeight: 48
    color: Theme.secondaryBackground

    RowLayout {
        anchors.fill: parent
        anchors.rightMargin: 8
        spacing: 0
        Item { Layout.fillWidth: true }
        Repeater {
            model: bar.controller.navigationItems
            NavigationButton {
                required property var modelData
                objectName: "nav." + modelData.title
                Layout.fillHeight: true
                title: modelData.title
                symbol: modelData.symbol
                tooltip: modelData.tooltip
                labelled: modelData.labelled
                isSelected: bar.controller.navigationSection === modelData.section
                showBadge: modelData.section === 5 && bar.controller.connectionsBadge
                onClicked: bar.controller.select(modelData.section)
            }
        }
    }
}
