import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Pdf

// The pages of a PDF attachment one under the other.
ListView {
    id: pages
    objectName: "attachment.pdfPages"
    property url source
    clip: true
    spacing: 12
    model: pdfDocument.pageCount
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
    PdfDocument {
        id: pdfDocument
        source: pages.source
    }
    delegate: Item {
        required property int index
        width: pages.width
        height: page.height
        PdfPageImage {
            id: page
            document: pdfDocument
            currentFrame: parent.index
            width: Math.min(pages.width - 32, 820)
            height: width * (implicitHeight / Math.max(1, implicitWidth))
            x: (pages.width - width) / 2
            sourceSize.width: width
            fillMode: Image.PreserveAspectFit
            // Pages are drawn for this window only; the shared image cache would keep them
            // (and their document) for the life of the process.
            cache: false
        }
    }
}
