// A drop area of an activity section: forwards hover and drops to the section's drop engine
// with its zone, the dragged data types, the pointer's y and whether the drag is this
// process's own.
import QtQuick
import Corvanta.Activities

DropArea {
    id: zone
    required property ActivitySectionModel section
    required property int zoneKind
    property int rowIndex: 0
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

    onEntered: drag => {
        drag.accepted = section.dragEnter(zoneKind, rowIndex, drag.formats, drag.y,
                                          drag.source !== null);
    }
    onPositionChanged: drag => {
        drag.accepted = section.dragMove(zoneKind, rowIndex, drag.formats, drag.y,
                                         drag.source !== null);
    }
    onExited: section.dragExit(zoneKind, rowIndex)
    onDropped: drop => {
        drop.accepted = section.drop(zoneKind, rowIndex, dropData(drop), drop.y,
                                     drop.source !== null);
    }
}
