// What changed in this version, shown once after an update: the notes (HTML given with the
// payload, else fetched from its address; drawn with nothing loaded and links opened outside
// through the UrlOpener), or a short placeholder. "Done" (also Return) emits `done`; "Full changelog" opens the product
// site's changelog of this version. At least 520 by 460.
import QtQuick
import QtQuick.Layouts
import Corvanta.Ui

FocusScope {
    id: sheet
    objectName: "whatsnew"
    required property string version
    property string html: ""
    // Where the notes can be loaded from, used when `html` is empty.
    property url notesUrl: ""
    // The product web site's root ("https://host"); relative links of the notes resolve
    // against it.
    property string siteUrl: Ui.productSiteUrl
    signal done()

    // The presenter keeps the sheet at least this large; 560 by 560 is its ideal size.
    readonly property int minimumWidth: 520
    readonly property int minimumHeight: 460
    implicitWidth: 560
    implicitHeight: 560
    focus: true
    Keys.onReturnPressed: sheet.done()
    Keys.onEnterPressed: sheet.done()

    Rectangle {
        anchors.fill: parent
        color: Theme.appBackground
    }
    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        Column {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 2
            Text {
                objectName: "whatsnew.title"
                text: "What's New"
                font.family: Theme.fontFamily
                font.pixelSize: Theme.title3
                font.weight: Font.Bold
                color: Theme.textPrimary
            }
            Text {
                objectName: "whatsnew.version"
                width: parent.width
                text: "Corvanta %1".arg(sheet.version)
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.fontFamily
                font.pixelSize: Theme.footnote
                color: Theme.textSecondary
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            Flickable {
                objectName: "whatsnew.notes.scroll"
                anchors.fill: parent
                visible: sheet.html.length > 0 || sheet.notesUrl.toString().length > 0
                contentWidth: width
                contentHeight: notes.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                Rectangle {
                    width: parent.width
                    height: Math.max(notes.implicitHeight, sheet.height)
                    color: notes.fillColor
                }
                ReleaseNotesView {
                    id: notes
                    objectName: "whatsnew.notes"
                    width: parent.width
                    height: implicitHeight
                    html: sheet.html
                    baseUrl: sheet.siteUrl + "/"
                    sourceUrl: sheet.html.length > 0 ? "" : sheet.notesUrl
                }
            }
            Column {
                objectName: "whatsnew.placeholder"
                anchors.centerIn: parent
                width: parent.width - 32
                visible: sheet.html.length === 0 && sheet.notesUrl.toString().length === 0
                spacing: 8
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "sparkles"
                    color: Theme.accent
                    width: Theme.largeTitle
                    height: Theme.largeTitle
                }
                Text {
                    objectName: "whatsnew.placeholder.text"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: "Corvanta %1 is ready.".arg(sheet.version)
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.subheadline
                    color: Theme.textSecondary
                }
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.border }
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 8
            PressableButton {
                objectName: "whatsnew.changelog"
                hasBackground: false
                text: "Full changelog"
                onClicked: Ui.openLink(sheet.siteUrl + "/changelog/v" + encodeURIComponent(sheet.version) + "/")
            }
            Item { Layout.fillWidth: true }
            PressableButton {
                objectName: "whatsnew.done"
                text: "Done"
                onClicked: sheet.done()
            }
        }
    }
}
