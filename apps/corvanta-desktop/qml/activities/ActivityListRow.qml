// A row of the activity list: the flat activity row, which takes the parts only a list row shows
// (the status dot, kind icon, source logo, status badge and flag) from its model too.
import QtQuick
import Corvanta.Activities

ActivityRow {
    listStyle: true
    required activityType
    required storedStatus
    required effectiveStatus
    required statusLabel
    required highPriority
    required source
    required kindColor
}
