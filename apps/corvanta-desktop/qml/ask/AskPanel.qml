// The Ask panel of the Today screen: a chat with the on-device model over the user's local
// data. `controller` (an AskController) is handed in by the host, else made for this panel by
// the application's `AskPanels`, so that every panel built has its own conversation state.
import QtQuick
import Corvanta.Ui
import Corvanta.Ask

Item {
    id: panel
    objectName: "ask.panel"
    property AskController controller: null
    implicitWidth: 380

    Component.onCompleted: {
        if (panel.controller === null && AskPanels)
            panel.controller = AskPanels.create(panel)
    }

    Loader {
        anchors.fill: parent
        active: panel.controller !== null
        sourceComponent: AskPanelBody { controller: panel.controller }
    }
}
