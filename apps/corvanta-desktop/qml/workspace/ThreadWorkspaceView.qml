// The conversation pane: the thread in full, the loading state while the whole conversation
// is read, or the failure notice with "Try Again".
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: view
    objectName: "thread.pane"
    required property ThreadPaneController pane

    // The conversation screen ("Corvanta.Thread") over the controller of `threadDetailScreens`
    // when the application gives one; the plain summary otherwise.
    readonly property ThreadDetailController detailController:
        ThreadDetailScreens && ThreadDetailScreens.current ? ThreadDetailScreens.current : null
    Loader {
        objectName: "thread.detailLoader"
        anchors.fill: parent
        visible: view.pane && view.pane.state === ThreadPaneController.Detail
        readonly property ThreadDetailController controller: view.detailController
        onControllerChanged: follow()
        Component.onCompleted: follow()
        function follow() {
            if (controller)
                setSource("qrc:/qt/qml/Corvanta/Thread/ThreadDetailView.qml", { controller: controller })
            else
                sourceComponent = summary
        }
        Component {
            id: summary
            ThreadDetailView {
                subject: view.pane ? view.pane.subject : ""
                messageCount: view.pane ? view.pane.messageCount : 0
            }
        }
    }
    Column {
        objectName: "thread.loading"
        anchors.centerIn: parent
        spacing: 10
        visible: view.pane && view.pane.state === ThreadPaneController.Loading
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
        }
        Text {
            text: "Loading conversation…"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.textSecondary
        }
    }
    EmptyStatePlaceholder {
        objectName: "thread.failed"
        anchors.fill: parent
        visible: view.pane && view.pane.state === ThreadPaneController.Failed
        title: "Couldn't Load Conversation"
        systemImage: "exclamationmark.triangle"
        message: "The conversation is still available in your inbox."
        actionTitle: "Try Again"
        action: function() { view.pane.tryAgain() }
    }
}
