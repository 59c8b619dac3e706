// An icon given as SVG text, fitted into the item with its aspect ratio kept and centred; as a
// template it takes `color`. Text that gives no image shows the grey "questionmark.circle".
import QtQuick
import Corvanta.Ui
import Corvanta.Workspace

Item {
    id: view
    property string svgString: ""
    property bool isTemplate: false
    property color color: Theme.textPrimary
    readonly property bool showsImage: image.valid
    implicitWidth: 16
    implicitHeight: 16

    SvgIconImage {
        id: image
        objectName: "svg.image"
        anchors.fill: parent
        svgString: view.svgString
        isTemplate: view.isTemplate
        color: view.color
        visible: valid
    }
    SymbolIcon {
        objectName: "svg.fallback"
        anchors.centerIn: parent
        width: Math.min(view.width, view.height)
        height: width
        visible: !image.valid
        name: "questionmark.circle"
        color: Theme.textTertiary
    }
}
