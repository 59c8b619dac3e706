#pragma once

// A channel's provider labels or folders, as the inbox's label picker reads them.

#include <QList>
#include <QString>
#include <QUuid>

#include <variant>

#include "corvanta/storage_error.hpp"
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

// Why a message group was not written: no database open (`storageUnavailable`), or the core's
// error as given.
using MessageGroupFailure = std::variant<MessageLabelCatalogError, corvanta_core::CoreStorageError>;

}  // namespace corvanta::desktop
