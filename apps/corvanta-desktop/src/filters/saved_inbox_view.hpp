#pragma once

// A saved inbox view: a name over the inbox's filter, search text and source choice, kept as
// one row of the core's saved-view table.

#include <QSet>
#include <QString>
#include <QUuid>
#include <corvanta/saved_view_records.hpp>
#include <optional>

#include "filters/stored_message_filter.hpp"
#include "models/instant.hpp"
#include "models/message_filter.hpp"
#include "models/thread.hpp"

namespace corvanta::desktop {

struct SavedInboxView {
    QUuid id;
    QString name;
    SerializableMessageFilter filter;
    QString searchText;
    // Channel or source ids; empty means every account.
    QSet<QUuid> sourceIds;
    // Set for an obligation filter only.
    std::optional<ObligationStatus> obligation;
    double sortOrder = 0;
    bool pinned = false;
    // A symbol name; none shows the default one.
    std::optional<QString> icon;
    Instant createdAt;
    Instant updatedAt;

    // None when the row's id is no UUID or its filter does not read; a source list that does
    // not read gives an empty choice, an obligation text other than the three gives none.
    [[nodiscard]] static std::optional<SavedInboxView> fromCore(
        const corvanta_core::SavedView& row);
    // The id in lower case, the sources as a JSON array of upper-case ids.
    [[nodiscard]] corvanta_core::SavedView coreRecord() const;

    // "open-saved-view:" and the id in lower case.
    [[nodiscard]] QString commandId() const;

    friend bool operator==(const SavedInboxView&, const SavedInboxView&) = default;
};

// What saving the inbox's current choices starts from.
struct SavedViewDraft {
    // As typed; trimmed here.
    QString name;
    MessageFilter filter;
    // The settled search text, not the one still being typed.
    QString searchText;
    QSet<QUuid> accountFilter;
    // The view being updated; none saves a new one.
    std::optional<SavedInboxView> active;
    // How many views the store holds: a new view's position.
    qsizetype viewCount = 0;
    Instant now;
    // The id of a new view.
    QUuid newId;
};

// None for a blank name. An update keeps the active view's id, position, pin, icon and
// creation time; a new view is pinned, placed last and created now.
[[nodiscard]] std::optional<SavedInboxView> savedInboxViewOf(const SavedViewDraft& draft);

}  // namespace corvanta::desktop
