#pragma once

// A channel's provider labels or folders, as the inbox's label picker reads them.

#include <QList>
#include <QString>
#include <QUuid>

#include "models/message_filter.hpp"

namespace corvanta::desktop {

struct MessageLabelCatalog {
    QUuid channelId;
    // "labels" (a message may carry several) or "folders" (one each).
    QString mode;
    // System labels first, then by name.
    QList<MessageLabel> labels;

    friend bool operator==(const MessageLabelCatalog&, const MessageLabelCatalog&) = default;
};

struct MessageLabelCatalogError {
    enum class Kind { readFailed, storageUnavailable };
    Kind kind = Kind::storageUnavailable;
    // The store's description of a failed read; empty otherwise.
    QString description;

    friend bool operator==(const MessageLabelCatalogError&,
                           const MessageLabelCatalogError&) = default;
};

}  // namespace corvanta::desktop
