import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Compose.Window

// One recipient row of the compose window: the label, the free-text field of addresses, and
// while the field has focus the list of matching contacts floating below it. The arrow keys
// move the highlight (wrapping around), Return or a click takes the highlighted address.
Item {
    id: row
    required property RecipientFieldModel model
    property alias field: field
    readonly property alias list: list
    width: parent ? parent.width : 0
    implicitHeight: Math.max(field.implicitHeight, 20) + 16
    z: model.focused ? 100 : 0

    Connections {
        target: row.model
        function onFocusRequested() { field.forceActiveFocus() }
    }

    Text {
        x: 12
        width: 50
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignRight
        text: row.model.label
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.footnote
        color: Theme.textSecondary
    }
    TextField {
        id: field
        objectName: row.objectName + ".field"
        x: 70
        width: row.width - 82
        anchors.verticalCenter: parent.verticalCenter
        background: null
        padding: 0
        placeholderText: ""
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        color: Theme.textPrimary
        Accessible.name: row.model.accessibleName
        text: row.model.text
        onTextEdited: row.model.text = text
        onActiveFocusChanged: row.model.focused = activeFocus
        Keys.onUpPressed: (event) => { event.accepted = row.model.moveSelection(-1) }
        Keys.onDownPressed: (event) => { event.accepted = row.model.moveSelection(1) }
        onAccepted: row.model.acceptSelectedSuggestion()

        // The suggestions, over the rows below.
        Rectangle {
            id: list
            objectName: row.objectName + ".suggestions"
            visible: row.model.showsSuggestions
            y: 25
            width: field.width
            height: Math.min(row.model.suggestions.length * 45, 248)
            radius: 8
            color: Theme.appBackground
            border.width: 1
            border.color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                  Theme.textSecondary.b, 0.18)
            // The shadow: black at 14 %, 4 down, spread around.
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.margins: -3
                anchors.topMargin: 1
                anchors.bottomMargin: -7
                radius: 11
                color: Qt.rgba(0, 0, 0, 0.14)
                opacity: 0.6
            }
            ListView {
                id: rows
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: row.model.suggestions
                currentIndex: row.model.selectedIndex
                ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                delegate: Rectangle {
                    id: suggestion
                    required property var modelData
                    required property int index
                    objectName: "compose.recipientSuggestion." + index
                    width: ListView.view.width
                    height: 45
                    color: index === row.model.selectedIndex
                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
                           : "transparent"
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.accessibleLabel
                    Avatar {
                        id: avatar
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        initials: suggestion.modelData.initials
                        tint: Theme.accent
                        size: 28
                    }
                    Column {
                        x: avatar.x + avatar.width + 8
                        width: parent.width - x - 8 - (company.visible ? company.width + 8 : 0)
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 1
                        Text {
                            objectName: "compose.recipientSuggestion.name"
                            width: parent.width
                            text: suggestion.modelData.displayName
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.footnote
                            font.weight: Font.Medium
                            color: Theme.textPrimary
                        }
                        Text {
                            width: parent.width
                            text: suggestion.modelData.email
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.caption
                            color: Theme.textTertiary
                        }
                    }
                    Text {
                        id: company
                        visible: suggestion.modelData.company !== ""
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, parent.width / 3)
                        elide: Text.ElideRight
                        text: suggestion.modelData.company
                        textFormat: Text.PlainText
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.caption
                        color: Theme.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onEntered: row.model.hoverRow(suggestion.index)
                        onClicked: row.model.acceptSuggestion(suggestion.index)
                    }
                }
            }
        }
    }
}
