import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Compose.Signatures

// The settings card of e-mail signatures and account colours, one row per e-mail account.
// Every pick and keystroke goes straight to the controller, which stores it.
Column {
    id: section
    objectName: "signatures.section"
    required property SignaturesSectionController controller
    spacing: 12
    bottomPadding: 8

    Component.onCompleted: controller.load()

    Text {
        text: "Email signatures"
        textFormat: Text.PlainText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.subheadline
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
    Text {
        width: section.width
        text: "Appended when you reply to an email — never to other message types."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.caption
        color: Theme.textSecondary
    }
    Rectangle {
        objectName: "signatures.card"
        width: section.width
        height: cardColumn.implicitHeight
        radius: 10
        color: Theme.cardBackground
        border.width: 1
        border.color: Theme.border
        clip: true
        Column {
            id: cardColumn
            width: parent.width
            Text {
                objectName: "signatures.empty"
                visible: section.controller.isEmpty
                width: parent.width
                padding: 12
                text: "Connect an email account to set up signatures."
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
            Repeater {
                model: section.controller.rows
                delegate: Column {
                    id: row
                    required property var modelData
                    required property int index
                    objectName: "signatures.row." + index
                    width: cardColumn.width
                    Column {
                        x: 12
                        width: parent.width - 24
                        topPadding: 12
                        bottomPadding: 12
                        spacing: 8
                        // The header: tint dot, name and what the signature will be, mode picker.
                        Item {
                            width: parent.width
                            height: Math.max(names.implicitHeight, modes.implicitHeight)
                            Row {
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Rectangle {
                                    objectName: "signatures.dot"
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 9; height: 9; radius: 4.5
                                    color: row.modelData.tintColor
                                    Accessible.ignored: true
                                }
                                Column {
                                    id: names
                                    spacing: 2
                                    Text {
                                        objectName: "signatures.name"
                                        text: row.modelData.name
                                        textFormat: Text.PlainText
                                        maximumLineCount: 1
                                        elide: Text.ElideRight
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.footnote
                                        font.weight: Font.Medium
                                        color: Theme.textPrimary
                                    }
                                    Text {
                                        objectName: "signatures.description"
                                        text: row.modelData.modeDescription
                                        textFormat: Text.PlainText
                                        font.family: Theme.fontFamily
                                        font.pixelSize: Theme.caption
                                        color: Theme.textSecondary
                                    }
                                }
                            }
                            // The segmented mode picker.
                            Row {
                                id: modes
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                Repeater {
                                    model: [{ value: "standard", label: "Default" },
                                            { value: "custom", label: "Custom" },
                                            { value: "none", label: "None" }]
                                    delegate: Rectangle {
                                        required property var modelData
                                        readonly property bool chosen: row.modelData.mode === modelData.value
                                        objectName: "signatures.mode." + modelData.value
                                        width: label.implicitWidth + 20
                                        height: label.implicitHeight + 8
                                        radius: 6
                                        color: chosen ? Theme.accent : Theme.subtleFill
                                        Accessible.role: Accessible.RadioButton
                                        Accessible.name: modelData.label
                                        Accessible.checked: chosen
                                        Text {
                                            id: label
                                            anchors.centerIn: parent
                                            text: parent.modelData.label
                                            textFormat: Text.PlainText
                                            font.family: Theme.fontFamily
                                            font.pixelSize: Theme.caption
                                            color: parent.chosen ? "white" : Theme.textPrimary
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: section.controller.setMode(row.modelData.channelId,
                                                                                  parent.modelData.value)
                                        }
                                    }
                                }
                            }
                        }
                        // The tint line.
                        Item {
                            width: parent.width
                            height: 22
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Account color"
                                textFormat: Text.PlainText
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.caption
                                color: Theme.textSecondary
                            }
                            Row {
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 8
                                Item {
                                    objectName: "signatures.defaultTint"
                                    width: 20; height: 20
                                    Accessible.role: Accessible.Button
                                    Accessible.name: "Default color for " + row.modelData.name
                                    ToolTipArea { text: "Use the default account color" }
                                    SymbolIcon {
                                        anchors.centerIn: parent
                                        name: "circle.slash"
                                        width: Theme.caption; height: Theme.caption
                                        color: row.modelData.manualTint === "" ? Theme.textPrimary
                                                                               : Theme.textSecondary
                                    }
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        onClicked: section.controller.chooseTint(row.modelData.channelId, "")
                                    }
                                }
                                Repeater {
                                    model: section.controller.tintChoices
                                    delegate: Item {
                                        required property var modelData
                                        readonly property bool chosen: row.modelData.manualTint === modelData.name
                                        readonly property string title: modelData.name.charAt(0).toUpperCase()
                                                                        + modelData.name.slice(1)
                                        objectName: "signatures.tint." + modelData.name
                                        width: 22; height: 22
                                        Accessible.role: Accessible.Button
                                        Accessible.name: title + " color for " + row.modelData.name
                                        Accessible.selected: chosen
                                        ToolTipArea { text: parent.title + " account color" }
                                        Rectangle {
                                            anchors.centerIn: parent
                                            width: 14; height: 14; radius: 7
                                            color: parent.modelData.color
                                        }
                                        Rectangle {
                                            objectName: "signatures.ring"
                                            visible: parent.chosen
                                            anchors.centerIn: parent
                                            width: 20; height: 20; radius: 10
                                            color: "transparent"
                                            border.width: 2
                                            border.color: Theme.textPrimary
                                        }
                                        MouseArea {
                                            anchors.fill: parent
                                            cursorShape: Qt.PointingHandCursor
                                            onClicked: section.controller.chooseTint(row.modelData.channelId,
                                                                                     parent.modelData.name)
                                        }
                                    }
                                }
                            }
                        }
                        // The custom signature's editor, 56 to 110 high.
                        Rectangle {
                            visible: row.modelData.mode === "custom"
                            width: parent.width
                            height: Math.min(110, Math.max(56, editor.implicitHeight + 12))
                            radius: 6
                            color: Theme.cardBackground
                            border.width: 1
                            border.color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g,
                                                  Theme.textSecondary.b, 0.3)
                            ScrollView {
                                id: editorScroll
                                anchors.fill: parent
                                anchors.margins: 6
                                contentWidth: availableWidth
                                TextArea {
                                    id: editor
                                    objectName: "signatures.editor"
                                    width: editorScroll.availableWidth
                                    text: row.modelData.customText
                                    textFormat: TextEdit.PlainText
                                    wrapMode: TextEdit.Wrap
                                    background: null
                                    padding: 0
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.subheadline
                                    color: Theme.textPrimary
                                    Accessible.name: "Custom signature for " + row.modelData.name
                                    onTextChanged: section.controller.setCustomText(row.modelData.channelId, text)
                                }
                            }
                        }
                    }
                    Rectangle {
                        visible: !row.modelData.isLast
                        x: 12
                        width: parent.width - 12
                        height: 1
                        color: Theme.border
                    }
                }
            }
        }
    }
}
