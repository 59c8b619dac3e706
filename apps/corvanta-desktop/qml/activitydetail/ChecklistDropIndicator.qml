// The insertion line of a checklist drag: above the row for "before", below it for "after".
import QtQuick
import Corvanta.Ui

Rectangle {
    required property string targetId
    // The row the drop would land against, and on which side.
    required property string currentTargetId
    required property bool currentAfter
    readonly property bool shown: currentTargetId.length > 0 && currentTargetId === targetId
    visible: shown
    height: 2
    color: Theme.accent
    anchors.left: parent.left
    anchors.right: parent.right
    y: currentAfter ? parent.height - height : 0
}
