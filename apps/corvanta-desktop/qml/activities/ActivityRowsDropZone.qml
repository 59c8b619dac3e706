// The drop zone over a list of rows: forwards to the section with the row under the pointer
// (its zone and index); between rows nothing is taken.
import QtQuick
import Corvanta.Activities

DropArea {
    id: zone
    required property ActivitySectionModel section
    required property Item rows
    property ActivityRow current: null

    function rowAt(y) {
        const item = rows.childAt(1, y) as ActivityRow;
        return item ? item : null;
    }
    function dropData(event) {
        const knownTypes = ["com.corvanta.activity-group", "com.corvanta.activity",
                            "com.corvanta.message", "text/plain;charset=utf-8", "text/plain"];
        const data = {};
        for (const type of event.formats) {
            if (knownTypes.indexOf(type) >= 0)
                data[type] = event.getDataAsArrayBuffer(type);
        }
        return data;
    }
    function hover(drag) {
        const row = rowAt(drag.y);
        if (current && current !== row)
            section.dragExit(current.zoneKind, current.index);
        current = row;
        drag.accepted = row !== null
            && section.dragMove(row.zoneKind, row.index, drag.formats, drag.y - row.y,
                                drag.source !== null);
    }

    onEntered: drag => hover(drag)
    onPositionChanged: drag => hover(drag)
    onExited: {
        if (current)
            section.dragExit(current.zoneKind, current.index);
        current = null;
    }
    onDropped: drop => {
        const row = rowAt(drop.y);
        current = null;
        drop.accepted = row !== null
            && section.drop(row.zoneKind, row.index, dropData(drop), drop.y - row.y,
                            drop.source !== null);
    }
}
