// The dashed drop target of a section with nothing to list.
import QtQuick
import QtQuick.Shapes
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: placeholder
    required property ActivitySectionModel section
    required property string text
    width: parent ? parent.width : 0
    implicitHeight: label.implicitHeight + 12

    Shape {
        id: outline
        anchors.fill: parent
        readonly property real w: placeholder.width - 1
        readonly property real h: placeholder.height - 1
        ShapePath {
            strokeColor: Qt.rgba(Theme.systemSecondary.r, Theme.systemSecondary.g,
                                 Theme.systemSecondary.b, 0.2)
            strokeWidth: 1
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [4, 3]
            dashOffset: 0
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            startX: 6.5
            startY: 0.5
            PathLine { x: outline.w - 5.5; y: 0.5 }
            PathArc { x: outline.w + 0.5; y: 6.5; radiusX: 6; radiusY: 6 }
            PathLine { x: outline.w + 0.5; y: outline.h - 5.5 }
            PathArc { x: outline.w - 5.5; y: outline.h + 0.5; radiusX: 6; radiusY: 6 }
            PathLine { x: 6.5; y: outline.h + 0.5 }
            PathArc { x: 0.5; y: outline.h - 5.5; radiusX: 6; radiusY: 6 }
            PathLine { x: 0.5; y: 6.5 }
            PathArc { x: 6.5; y: 0.5; radiusX: 6; radiusY: 6 }
        }
    }
    Text {
        id: label
        objectName: "activity.placeholder.text"
        x: 8
        y: 6
        width: parent.width - 16
        text: placeholder.text
        textFormat: Text.PlainText
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
        elide: Text.ElideRight
    }
    ActivityDropZone {
        anchors.fill: parent
        section: placeholder.section
        zoneKind: 1
    }
}
