// A menu in the application's colours, light and dark: the card colour with a hairline
// border, entries (also submenu entries) in the primary text colour, the shortcut of an entry
// that has one at its right.
import QtQuick
import QtQuick.Controls.Basic
import Corvanta.Ui

Menu {
    id: menu
    topPadding: 4
    bottomPadding: 4
    delegate: AppMenuItem {}
    // As wide as the widest entry needs, text and shortcut side by side.
    implicitWidth: Math.max(200, widestEntry() + leftPadding + rightPadding)
    function widestEntry() {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 32
        radius: 8
        color: Theme.cardBackground
        border.color: Theme.border
    }
}
