import QtQuick
import Corvanta.Ui

// A message's text as inline markdown, selectable. `html` comes from the application's own
// converter, which escapes the whole text and adds only emphasis, strong, code and http(s) or
// mailto links; a clicked link goes out through the application's opener.
TextEdit {
    id: markdown
    objectName: "message.markdownBody"
    required property string html
    signal linkClicked(string url)
    textFormat: TextEdit.RichText
    // Links in the accent colour, readable in both appearances. The converter escapes every
    // "<" of the text, so only its own links match.
    text: html.split("<a href=").join("<a style=\"color:" + Theme.accent + "\" href=")
    readOnly: true
    selectByMouse: true
    wrapMode: TextEdit.Wrap
    font.family: Theme.fontFamily
    font.pixelSize: Theme.body
    color: Theme.textPrimary
    selectionColor: Theme.accent
    onLinkActivated: (link) => markdown.linkClicked(link)
    HoverHandler {
        cursorShape: markdown.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.IBeamCursor
    }
}
