// A page of another area inside the settings window: `url`'s component made with `properties`
// once `ready` (its controller is there), and made anew each time it is shown; a placeholder
// that names the page while the controller or the page's file is absent. `fills`: the page
// takes the whole area; otherwise the host is as tall as the page wants (or `fallbackHeight`).
import QtQuick
import Corvanta.Ui

Item {
    id: host
    property string url
    property var properties: ({})
    property bool ready: false
    property string title
    property bool fills: true
    property real fallbackHeight: 320
    readonly property bool loaded: loader.status === Loader.Ready && loader.item !== null
    implicitHeight: loaded ? ((loader.item as Item).implicitHeight > 0 ? (loader.item as Item).implicitHeight
                                                                : fallbackHeight)
                           : placeholder.implicitHeight + 24

    onReadyChanged: follow()
    onUrlChanged: follow()
    Component.onCompleted: follow()
    function follow() {
        if (ready && url.length > 0) {
            loader.setSource(url, properties);
        } else {
            loader.source = "";
        }
    }

    Loader {
        id: loader
        objectName: "settings.hosted.loader"
        width: host.width
        height: host.fills ? host.height : host.implicitHeight
    }
    Text {
        id: placeholder
        objectName: "settings.hosted.placeholder"
        visible: !host.loaded
        x: 12
        y: 12
        width: host.width - 24
        text: host.title + " isn't available in this build yet."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        color: Theme.textSecondary
    }
}
