// The workspace's activity screen: the detail of one activity with the properties panel in
// its properties column, over one `ActivityDetailScreen` (its `detail` and `properties`).
import QtQuick
import Corvanta.Activities
import Corvanta.ActivityEditors
import Corvanta.ActivityDetail

ActivityDetailView {
    id: host
    objectName: "activity.detail.screen"
    required property ActivityDetailScreenModel screen
    detail: screen.detail
    propertiesColumn: Component {
        ActivityPropertiesPanel { model: host.screen.properties; width: 260 }
    }
    onCloseRequested: host.screen.close()
    canAddMessages: screen.canAttach
    onAddMessagesRequested: host.screen.openAttach()
    Connections {
        target: host.screen
        function onDeleteRequested() { host.askDelete() }
    }
    // The message search sheet over the screen, modal.
    Rectangle {
        objectName: "activity.detail.attachShade"
        anchors.fill: parent
        z: 10
        visible: host.screen.attach !== null
        color: "#66000000"
        MouseArea { anchors.fill: parent }
        Loader {
            anchors.centerIn: parent
            active: host.screen.attach !== null
            sourceComponent: Component {
                ActivityListAttachSheet { controller: host.screen.attach; width: 600; height: 500 }
            }
        }
    }
}
