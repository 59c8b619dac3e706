// The workspace's activity screen: the detail of one activity with the properties panel in
// its properties column, over one `ActivityDetailScreen` (its `detail` and `properties`).
import QtQuick
import Corvanta.ActivityEditors

ActivityDetailView {
    id: host
    objectName: "activity.detail.screen"
    required property QtObject screen
    detail: screen.detail
    propertiesColumn: Component {
        ActivityPropertiesPanel { model: host.screen.properties; width: 260 }
    }
    onCloseRequested: host.screen.close()
    Connections {
        target: host.screen
        function onDeleteRequested() { host.askDelete() }
    }
}
