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

    readonly property real digitWidth: Math.max(m0.advanceWidth, m1.advanceWidth,
        m2.advanceWidth, m3.advanceWidth, m4.advanceWidth, m5.advanceWidth, m6.advanceWidth,
        m7.advanceWidth, m8.advanceWidth, m9.advanceWidth)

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

    TextMetrics { id: m0; font: line.font; text: "0" }
    TextMetrics { id: m1; font: line.font; text: "1" }
    TextMetrics { id: m2; font: line.font; text: "2" }
    TextMetrics { id: m3; font: line.font; text: "3" }
    TextMetrics { id: m4; font: line.font; text: "4" }
    TextMetrics { id: m5; font: line.font; text: "5" }
    TextMetrics { id: m6; font: line.font; text: "6" }
    TextMetrics { id: m7; font: line.font; text: "7" }
    TextMetrics { id: m8; font: line.font; text: "8" }
    TextMetrics { id: m9; font: line.font; text: "9" }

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
