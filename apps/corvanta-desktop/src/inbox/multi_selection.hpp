#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <optional>

namespace corvanta::desktop {

// A multi-selection over keys with the anchor a Shift range starts from.
struct MultiSelection {
    struct Modifiers {
        bool shift = false;
        // Ctrl on this platform.
        bool command = false;
    };

    QSet<QString> selected;
    std::optional<QString> anchor;

    // Shift with an anchor and the clicked key both in `ordered`: exactly the range between
    // them, anchor kept. Otherwise Command toggles the key, plain selects only it; either way
    // the key becomes the anchor.
    void select(const QString& key, Modifiers modifiers, const QList<QString>& ordered);

    friend bool operator==(const MultiSelection&, const MultiSelection&) = default;
};

}  // namespace corvanta::desktop
