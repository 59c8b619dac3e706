// The theme colours behind the colour names of the activity list's models.
import QtQuick
import Corvanta.Ui

QtObject {
    function color(name) {
        switch (name) {
        case "orange": return Theme.warning;
        case "green": return Theme.success;
        case "red": return Theme.danger;
        case "blue": return "#007AFF";
        case "muted": return Theme.systemSecondary;
        case "textSecondary": return Theme.textSecondary;
        case "secondary": return Theme.textSecondary;
        default: return Theme.textTertiary;
        }
    }
    function alpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a);
    }
}
