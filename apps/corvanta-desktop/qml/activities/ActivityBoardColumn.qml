// One lane of the board: header (symbol, title and subtitle, count, and in To-Do the New
// activity button), then its cards or the empty-lane placeholder. The whole column takes
// activities dragged in this process and moves them into its lane; it lights while one hovers.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui
import Corvanta.Activities

Item {
    id: column
    required property ActivityBoardModel board
    required property string lane
    required property KanbanCardsModel cards
    property bool canCreate: false
    property bool isDropTarget: false
    // The board's completedHidden, so the Done message follows it.
    readonly property var info: { column.board.completedHidden; return column.board.laneInfo(column.lane); }

    objectName: info.identifier
    ActivityPalette { id: palette }
    readonly property color laneColor: palette.color(info.accent)

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: column.isDropTarget ? palette.alpha(column.laneColor, 0.13) : Theme.secondaryBackground
        border.width: column.isDropTarget ? 2 : 1
        border.color: column.isDropTarget ? palette.alpha(column.laneColor, 0.75) : Theme.border
    }

    DropArea {
        anchors.fill: parent
        keys: ["com.corvanta.activity"]
        onEntered: drag => {
            const ok = column.board.accepts(drag.formats, drag.source !== null);
            drag.accepted = ok;
            column.isDropTarget = ok;
        }
        onExited: column.isDropTarget = false
        onDropped: drop => {
            column.isDropTarget = false;
            const data = {};
            for (const f of drop.formats)
                data[f] = drop.getDataAsString(f);
            if (column.board.drop(column.lane, data, drop.source !== null))
                drop.acceptProposedAction();
        }
    }

    Item {
        id: header
        width: parent.width
        height: 52
        SymbolIcon {
            id: laneSymbol
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            name: column.info.symbol
            color: column.laneColor
            width: Theme.callout
            height: Theme.callout
        }
        Column {
            x: laneSymbol.x + laneSymbol.width + 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                text: column.info.title
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.body
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                text: column.info.subtitle
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: countText.implicitWidth + 14
                height: countText.implicitHeight + 6
                radius: height / 2
                color: Theme.cardBackground
                Text {
                    id: countText
                    objectName: "activities.kanban.count"
                    anchors.centerIn: parent
                    text: column.cards.count
                    textFormat: Text.PlainText
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.caption
                    font.weight: Font.DemiBold
                    color: Theme.textSecondary
                }
            }
            Loader {
                active: column.canCreate
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: AbstractButton {
                    objectName: "activities.kanban.new"
                    Accessible.name: qsTr("New activity")
                    width: 24
                    height: 24
                    ToolTip.visible: hovered
                    ToolTip.text: qsTr("New activity")
                    onClicked: column.board.create()
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                    background: Rectangle {
                        radius: 12
                        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.1)
                    }
                    contentItem: Item {
                        SymbolIcon {
                            anchors.centerIn: parent
                            name: "plus"
                            color: Theme.accent
                            width: Theme.caption
                            height: Theme.caption
                        }
                    }
                }
            }
        }
    }
    Rectangle {
        y: header.height
        width: parent.width
        height: 1
        color: Theme.border
    }
    ListView {
        id: list
        y: header.height + 1
        width: parent.width
        height: parent.height - y
        clip: true
        spacing: 8
        topMargin: 8
        bottomMargin: 8
        model: column.cards
        delegate: ActivityBoardCard {
            board: column.board
            x: 8
            width: list.width - 16
        }
        ScrollBar.vertical: ScrollBar {}
    }
    // The empty lane's hint.
    Item {
        objectName: "activities.kanban.placeholder"
        visible: column.cards.count === 0
        x: 8
        y: header.height + 9
        width: parent.width - 16
        height: hint.implicitHeight + 48
        Accessible.ignored: true
        Canvas {
            anchors.fill: parent
            onPaint: {
                const ctx = getContext("2d");
                ctx.reset();
                ctx.setLineDash([4, 4]);
                ctx.lineWidth = 1;
                ctx.strokeStyle = palette.alpha(column.laneColor, 0.2);
                ctx.beginPath();
                ctx.roundedRect(0.5, 0.5, width - 1, height - 1, 6, 6);
                ctx.stroke();
            }
        }
        Column {
            id: hint
            anchors.centerIn: parent
            width: parent.width - 24
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: column.info.symbol
                color: palette.alpha(column.laneColor, 0.65)
                width: Theme.title3
                height: Theme.title3
            }
            Text {
                objectName: "activities.kanban.emptyMessage"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: column.info.emptyMessage
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.caption
                color: Theme.textTertiary
            }
        }
    }
}
