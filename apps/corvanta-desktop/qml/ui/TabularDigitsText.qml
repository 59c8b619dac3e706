// One line of plain text whose digits all take the width of the widest digit, so that counts
// side by side ("3 of 12", "12 of 12") keep their places as they change. The font's own
// figures are proportional and this Qt has no way to ask for its tabular ones, so the text is
// cut into runs: a run of other characters is one text, each digit sits centred in a cell of
// the widest digit's advance.
import QtQuick

Row {
    id: line

    property string text: ""
    property font font
    property color color
    // Every run is plain text: the line never reads markup.
    readonly property int textFormat: Text.PlainText

    // The widest digit's advance: every digit cell has it.
    readonly property real digitWidth: Math.max(metrics.advanceWidth("0"),
        metrics.advanceWidth("1"), metrics.advanceWidth("2"), metrics.advanceWidth("3"),
        metrics.advanceWidth("4"), metrics.advanceWidth("5"), metrics.advanceWidth("6"),
        metrics.advanceWidth("7"), metrics.advanceWidth("8"), metrics.advanceWidth("9"))

    // The runs of the text: {text, digit}, a digit run holding one digit.
    readonly property var runs: {
        const out = []
        let other = ""
        for (const ch of line.text) {
            if (ch >= "0" && ch <= "9") {
                if (other !== "") {
                    out.push({ text: other, digit: false })
                    other = ""
                }
                out.push({ text: ch, digit: true })
            } else {
                other += ch
            }
        }
        if (other !== "")
            out.push({ text: other, digit: false })
        return out
    }

    FontMetrics {
        id: metrics
        font: line.font
    }

    Repeater {
        model: line.runs
        Text {
            required property var modelData
            width: modelData.digit ? line.digitWidth : implicitWidth
            horizontalAlignment: modelData.digit ? Text.AlignHCenter : Text.AlignLeft
            text: modelData.text
            textFormat: Text.PlainText
            font: line.font
            color: line.color
        }
    }
}
