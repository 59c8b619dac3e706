// A row of the sidebar: symbol, title, an optional count badge and a chevron. With `clickable`
// the row is a button (hover highlight, press feedback) that emits `activated`; without, a plain
// label with no padding.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: header
    objectName: "sidebar.header"
    required property string title
    required property string icon
    property int count: 0
    // Shown in the badge instead of `count` when set.
    property string countText: ""
    property bool hasCountText: false
    property bool clickable: false
    signal activated()

    readonly property string badgeText: hasCountText ? countText
                                        : (count >= 1 ? String(count) : "")
    readonly property real inset: clickable ? 8 : 0
    implicitWidth: content.implicitWidth + 2 * inset
    implicitHeight: content.implicitHeight + 2 * inset

    // The clickable row's faint highlight while hovered, the press feedback, the pointing hand.
    Rectangle {
        objectName: "sidebar.header.highlight"
        anchors.fill: parent
        visible: header.clickable
        radius: 8
        color: hover.hovered ? Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g,
                                       Theme.textTertiary.b, 0.05) : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.quickMsAlways } }
    }
    scale: header.clickable && press.pressed && !Theme.reduceMotion ? 0.96 : 1.0
    Behavior on scale {
        enabled: !Theme.reduceMotion
        SpringAnimation { spring: 4.5; damping: 0.4; epsilon: 0.002 }
    }
    HoverHandler {
        id: hover
        enabled: header.clickable
        cursorShape: Qt.PointingHandCursor
    }
    TapHandler {
        id: press
        enabled: header.clickable
        onTapped: header.activated()
    }
    // A button to a screen reader while it can be clicked, a heading otherwise; read with
    // its count.
    Accessible.role: header.clickable ? Accessible.Button : Accessible.Heading
    Accessible.name: header.badgeText.length > 0 ? header.title + ", " + header.badgeText : header.title
    Accessible.onPressAction: if (header.clickable) header.activated()

    RowLayout {
        id: content
        anchors.fill: parent
        anchors.margins: header.inset
        spacing: 8
        Item {
            Layout.preferredWidth: 22
            Layout.preferredHeight: Theme.callout
            SymbolIcon {
                objectName: "sidebar.header.icon"
                anchors.centerIn: parent
                name: header.icon
                color: Theme.systemSecondary
                width: Theme.callout
                height: Theme.callout
            }
        }
        Text {
            objectName: "sidebar.header.title"
            text: header.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            color: Theme.systemPrimary
        }
        Rectangle {
            objectName: "sidebar.header.badge"
            visible: header.badgeText !== ""
            Layout.leftMargin: 6
            implicitWidth: badge.implicitWidth + 16
            implicitHeight: badge.implicitHeight + 4
            radius: 12
            color: Qt.rgba(Theme.textTertiary.r, Theme.textTertiary.g, Theme.textTertiary.b, 0.2)
            Text {
                id: badge
                anchors.centerIn: parent
                text: header.badgeText
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.systemSecondary
            }
        }
        SymbolIcon {
            objectName: "sidebar.header.chevron"
            name: "chevron.right"
            color: Theme.systemSecondary
            Layout.preferredWidth: Theme.caption
            Layout.preferredHeight: Theme.caption
        }
    }
}
