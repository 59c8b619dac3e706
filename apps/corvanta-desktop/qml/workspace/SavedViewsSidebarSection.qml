// The pinned saved inbox views under "Views", each a one-line row that opens its view. A view
// that cannot be opened now is dimmed, marked and takes no clicks. The store's views are loaded
// the first time the block shows.
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: block
    objectName: "sidebar.savedViews"
    // The saved-view store (its `pinnedViews` are {id, name, icon, unavailable}); none lists no
    // views.
    property SavedViewStore store: null
    readonly property var views: store ? store.pinnedViews : []
    width: parent ? parent.width : implicitWidth
    height: views.length > 0 ? stack.implicitHeight : 0

    // Present whether or not a row shows: loads the views when the block comes on screen.
    Item {
        id: loader
        objectName: "sidebar.savedViews.loader"
        width: 0
        height: 0
        function load() {
            if (block.store && block.visible) {
                block.store.ensureLoadedFromView()
            }
        }
        Component.onCompleted: load()
        Connections {
            target: block
            function onVisibleChanged() { loader.load() }
            function onStoreChanged() { loader.load() }
        }
    }

    Column {
        id: stack
        visible: block.views.length > 0
        width: parent.width
        spacing: 2
        Text {
            objectName: "sidebar.savedViews.header"
            leftPadding: 16
            topPadding: 6
            text: "Views"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            font.weight: Font.DemiBold
            color: Theme.textTertiary
        }
        Repeater {
            model: block.views
            delegate: HoverableRow {
                id: row
                required property var modelData
                objectName: "sidebar.savedViews.row"
                Accessible.name: modelData.name
                width: stack.width
                height: name.implicitHeight + 6
                cornerRadius: 6
                enabled: !modelData.unavailable
                onClicked: block.store.openView(modelData.id)
                readonly property color tone: modelData.unavailable ? Theme.textTertiary
                                                                    : Theme.textSecondary
                Item {
                    id: iconFrame
                    x: 16
                    width: 18
                    height: Theme.caption
                    anchors.verticalCenter: parent.verticalCenter
                    SymbolIcon {
                        objectName: "sidebar.savedViews.icon"
                        anchors.centerIn: parent
                        name: row.modelData.icon
                        color: row.tone
                        width: Theme.caption
                        height: Theme.caption
                    }
                }
                Text {
                    id: name
                    objectName: "sidebar.savedViews.name"
                    anchors.left: iconFrame.right
                    anchors.leftMargin: 6
                    anchors.right: warning.visible ? warning.left : parent.right
                    anchors.rightMargin: 6
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.modelData.name
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    color: row.tone
                }
                SymbolIcon {
                    id: warning
                    objectName: "sidebar.savedViews.unavailable"
                    visible: row.modelData.unavailable
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle"
                    color: row.tone
                    width: Theme.caption
                    height: Theme.caption
                }
            }
        }
    }
}
