// A provider's logo on a rounded tile (the image 0.67 of the tile), or, when the catalogue
// entry has no logo that can be shown, the upper-cased first letter of its name on a circle
// tinted by its slug. `logo` is { format, content } or null.
import QtQuick
import Corvanta.Ui

Item {
    id: view
    property string name: ""
    property string slug: ""
    property var logo: null
    property real size: 24
    readonly property bool showsLogo: image.valid
    implicitWidth: size
    implicitHeight: size

    Rectangle {
        objectName: "logo.tile"
        anchors.fill: parent
        visible: view.showsLogo
        radius: view.size / 6
        color: Theme.subtleFill
    }
    SourceLogoImage {
        id: image
        objectName: "logo.image"
        anchors.centerIn: parent
        width: view.size * 0.67
        height: view.size * 0.67
        visible: valid
        format: view.logo ? view.logo.format : ""
        content: view.logo ? view.logo.content : ""
    }
    Avatar {
        objectName: "logo.fallback"
        anchors.fill: parent
        visible: !view.showsLogo
        initials: Ui.sourceInitial(view.name)
        tint: Ui.sourceFallbackColor(view.slug)
        size: view.size
    }
}
