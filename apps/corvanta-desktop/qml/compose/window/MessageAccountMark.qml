import QtQuick
import Corvanta.Ui

// An account's mark: its source's logo (an envelope without one) with the account's tint as a
// small dot at the bottom trailing corner. The tint is looked up by the caller, in C++.
Item {
    id: mark
    property string channelName: ""
    // The source's name and slug; an empty slug draws the envelope.
    property string sourceName: ""
    property string sourceSlug: ""
    property color tintColor: Theme.accent
    property real size: 20
    width: size
    height: size
    Accessible.name: channelName + " account"

    SourceLogoView {
        visible: mark.sourceSlug !== ""
        anchors.centerIn: parent
        name: mark.sourceName
        slug: mark.sourceSlug
        size: mark.size
    }
    SymbolIcon {
        visible: mark.sourceSlug === ""
        anchors.centerIn: parent
        name: "envelope"
        width: mark.size * 0.8
        height: mark.size * 0.8
        color: Theme.textSecondary
    }
    Rectangle {
        objectName: "accountMark.dot"
        readonly property real side: Math.max(mark.size * 0.4, 6)
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: side
        height: side
        radius: side / 2
        color: mark.tintColor
        border.width: 1
        border.color: Theme.cardBackground
    }
}
