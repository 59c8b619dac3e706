import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Thread

// The preview of a message's attachments: the one clicked first, the others a step away. An
// image, a PDF's pages, a text file as plain text, or a page saying there is no preview. Each
// attachment shows once its file is in the cache.
Window {
    id: win
    objectName: "attachment.previewWindow"
    required property AttachmentPreview preview
    title: preview.title
    width: 760
    height: 600
    minimumWidth: 360
    minimumHeight: 280
    visible: preview.visible
    color: Theme.appBackground
    onClosing: win.preview.close()
    // Its keys are its own: Escape closes it, and no key runs a shortcut of the main window on
    // the conversation behind it.
    readonly property bool keepsItsKeys: true
    Shortcut {
        sequence: "Escape"
        onActivated: win.close()
    }

    readonly property string kind: preview.kind

    Rectangle {
        id: bar
        width: parent.width
        height: 44
        color: Theme.secondaryBackground
        Row {
            id: steps
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            PressableButton {
                objectName: "attachment.previous"
                text: "‹"
                enabled: win.preview.currentIndex > 0
                hasBackground: false
                onClicked: win.preview.showPrevious()
            }
            PressableButton {
                objectName: "attachment.next"
                text: "›"
                enabled: win.preview.currentIndex + 1 < win.preview.count
                hasBackground: false
                onClicked: win.preview.showNext()
            }
        }
        Text {
            objectName: "attachment.title"
            anchors.verticalCenter: parent.verticalCenter
            x: steps.x + steps.width + 12
            width: parent.width - x - position.width - 28
            text: win.preview.title
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            font.family: Theme.fontFamily
            font.pixelSize: Theme.subheadline
            font.weight: Font.Medium
            color: Theme.textPrimary
        }
        Text {
            id: position
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            visible: win.preview.count > 1
            text: (win.preview.currentIndex + 1) + " of " + win.preview.count
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.caption
            color: Theme.textSecondary
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.border }
    }

    Item {
        id: stage
        y: bar.height
        width: parent.width
        height: parent.height - bar.height

        Image {
            objectName: "attachment.image"
            visible: win.kind === "image"
            anchors.fill: parent
            anchors.margins: 16
            source: win.kind === "image" ? win.preview.fileUrl : ""
            fillMode: Image.PreserveAspectFit
            asynchronous: true
            smooth: true
            // The picture belongs to this window; the shared image cache would keep it for the
            // life of the process.
            cache: false
        }

        Loader {
            objectName: "attachment.pdf"
            anchors.fill: parent
            anchors.topMargin: 12
            active: win.kind === "pdf"
            source: active ? "AttachmentPdfView.qml" : ""
            onLoaded: item.source = Qt.binding(() => win.preview.fileUrl)
        }

        ScrollView {
            visible: win.kind === "text"
            anchors.fill: parent
            anchors.margins: 12
            TextArea {
                objectName: "attachment.text"
                Accessible.name: win.preview.title
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                text: win.kind === "text" ? win.preview.text : ""
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: Theme.footnote
                color: Theme.textPrimary
                background: Rectangle { color: Theme.cardBackground; radius: 6; border.color: Theme.border }
            }
        }

        Column {
            objectName: "attachment.placeholder"
            visible: win.kind === "loading" || win.kind === "none" || win.kind === "failed"
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 420)
            spacing: 10
            BusyIndicator {
                visible: win.kind === "loading"
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }
            SymbolIcon {
                visible: win.kind !== "loading"
                anchors.horizontalCenter: parent.horizontalCenter
                name: win.kind === "failed" ? "exclamationmark.triangle" : "doc"
                width: 40; height: 40
                color: Theme.textTertiary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: win.kind === "loading" ? "Loading…"
                    : win.kind === "failed" ? "This attachment couldn't be loaded."
                    : "No preview available"
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.subheadline
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                visible: text.length > 0
                text: win.kind === "failed" ? win.preview.text : win.kind === "none" ? win.preview.title : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textSecondary
            }
        }
    }
}
