// Shown when this device's data could not be unlocked: the reason verbatim and "Try again".
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

Item {
    id: view
    objectName: "startup.encryption.error"
    property string message: ""
    signal retry()
    implicitHeight: column.implicitHeight + 80

    ColumnLayout {
        id: column
        x: 40
        y: 40
        width: parent.width - 80
        spacing: 16
        Text {
            objectName: "startup.encryption.error.title"
            Layout.alignment: Qt.AlignHCenter
            text: "We couldn't unlock your data"
            textFormat: Text.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.body
            font.weight: Font.DemiBold
            color: Theme.labelPrimary
        }
        Text {
            objectName: "startup.encryption.error.message"
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            text: "%1".arg(view.message)
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.family: Theme.fontFamily
            font.pixelSize: Theme.footnote
            color: Theme.labelSecondary
        }
        PressableButton {
            objectName: "startup.encryption.error.retry"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 200
            Layout.preferredHeight: 44
            text: "Try again"
            font.pixelSize: Theme.callout
            font.weight: Font.DemiBold
            onClicked: view.retry()
        }
    }
}
