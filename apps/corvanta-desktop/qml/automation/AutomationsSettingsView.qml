// The Automations page of the settings window: the header, the rules card and the activity
// history, left-aligned in a column at most 600 wide, and the rule editor sheet over them while
// one is open. Everything comes from `settings` (AutomationSettings).
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Automation

Rectangle {
    id: page
    objectName: "automations.page"
    required property AutomationSettings settings
    color: Theme.appBackground

    Component.onCompleted: settings.shown()

    Flickable {
        id: scroller
        objectName: "automations.scroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        ColumnLayout {
            id: column
            x: 16
            y: 16
            width: Math.max(0, Math.min(600, scroller.width - 32))
            spacing: 20

            Column {
                Layout.fillWidth: true
                Layout.bottomMargin: 8
                spacing: 8
                Row {
                    spacing: 8
                    SymbolIcon {
                        width: Theme.title2
                        height: Theme.title2
                        anchors.verticalCenter: parent.verticalCenter
                        name: "bolt.circle"
                        color: Theme.textPrimary
                    }
                    Text {
                        text: "Automations"
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.title2
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                }
                Text {
                    width: parent.width
                    text: "Create rules and review what Corvanta has handled for you"
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.body
                    color: Theme.textSecondary
                }
            }

            AutomationsSection {
                Layout.fillWidth: true
                settings: page.settings
            }

            AutomationLedgerList {
                Layout.fillWidth: true
                settings: page.settings
            }
        }
    }

    // The editor sheet, modal over the whole window while the settings hold an editor, and
    // centred in the window (the page itself may be only the right part of it).
    Rectangle {
        objectName: "automations.sheetScrim"
        parent: page.Window.contentItem ? page.Window.contentItem : page
        anchors.fill: parent
        visible: page.settings.editor !== null
        color: Theme.dark ? "#99000000" : "#66000000"
        MouseArea { anchors.fill: parent }

        Loader {
            objectName: "automations.sheetFrame"
            anchors.centerIn: parent
            width: Math.min(620, parent.width - 32)
            height: Math.min(item ? (item as Item).implicitHeight : 0, parent.height - 32)
            active: page.settings.editor !== null
            sourceComponent: AutomationRuleEditorSheet {
                editor: page.settings.editor
            }
        }
    }
}
