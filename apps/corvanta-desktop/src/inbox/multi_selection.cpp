/*
 * Applies one click to the selected set and anchor, consulting the list order only for Shift
 * ranges.
 */
#include "inbox/multi_selection.hpp"

#include <algorithm>

namespace corvanta::desktop {

void MultiSelection::select(const QString& key, Modifiers modifiers,
                            const QList<QString>& ordered) {
    if (modifiers.shift && anchor) {
        const qsizetype i = ordered.indexOf(*anchor);
        const qsizetype j = ordered.indexOf(key);
        // A key missing from `ordered` yields -1, so a stale anchor falls through to the cases
        // below.
        if (i >= 0 && j >= 0) {
            QSet<QString> range;
            // Anchor at 4, click at 1: selects 1 through 4.
            for (qsizetype k = std::min(i, j); k <= std::max(i, j); ++k) {
                range.insert(ordered[k]);
            }
            selected = std::move(range);
            return;
        }
    }
    if (modifiers.command) {
        // `remove` returns false if the key was absent.
        if (!selected.remove(key)) {
            selected.insert(key);
        }
        anchor = key;
        return;
    }
    selected = {key};
    anchor = key;
}

}  // namespace corvanta::desktop
