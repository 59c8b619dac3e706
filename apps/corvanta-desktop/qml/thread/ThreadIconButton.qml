// A plain symbol button of the conversation's action row, with its tooltip. A new symbol can
// come in with the replace transition (fading and growing in), and then bounce once; reduced
// motion shows it at once.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

PressableButton {
    id: button
    property string symbol: ""
    property color tint: Theme.textTertiary
    property string tip: ""
    property bool replacesSymbol: false
    property bool bouncesOnChange: false
    hasBackground: false
    padding: 4
    leftPadding: 4
    rightPadding: 4
    Accessible.name: tip
    contentItem: SymbolIcon {
        id: icon
        objectName: "thread.iconButton.symbol"
        name: button.symbol
        implicitWidth: Theme.subheadline
        implicitHeight: Theme.subheadline
        color: button.tint
    }
    ToolTipArea { text: button.tip }

    // Only changes after the first show animate.
    property bool shown: false
    Component.onCompleted: shown = true
    onSymbolChanged: {
        if (!shown || Theme.reduceMotion)
            return
        if (replacesSymbol)
            replaceSymbol.restart()
        else if (bouncesOnChange)
            bounce.restart()
    }
    SequentialAnimation {
        id: replaceSymbol
        objectName: "thread.iconButton.replace"
        ParallelAnimation {
            NumberAnimation { target: icon; property: "opacity"; from: 0.2; to: 1; duration: Theme.quickMs; easing.type: Easing.OutQuad }
            NumberAnimation { target: icon; property: "scale"; from: 0.6; to: 1; duration: Theme.quickMs; easing.type: Easing.OutQuad }
        }
        ScriptAction { script: if (button.bouncesOnChange) bounce.restart() }
    }
    SequentialAnimation {
        id: bounce
        objectName: "thread.iconButton.bounce"
        NumberAnimation { target: icon; property: "scale"; to: 1.25; duration: Theme.quickMs; easing.type: Easing.OutQuad }
        NumberAnimation { target: icon; property: "scale"; to: 1; duration: Theme.springMs; easing.type: Easing.OutBack }
    }
    // Reduced motion switched on mid-change: the symbol settles at once.
    Connections {
        target: Theme
        function onMotionChanged() {
            if (!Theme.reduceMotion)
                return
            replaceSymbol.stop()
            bounce.stop()
            icon.opacity = 1
            icon.scale = 1
        }
    }
}
