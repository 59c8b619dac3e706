#pragma once

// The data layer of saved views: reading, resolving and writing them through the data
// manager's database queue, each holding the manager weakly. The expected account is the one
// the caller saw (`DataManager::accountFence()`); a view of another account is never read or
// written.

#include <QFuture>
#include <QList>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "data/account_fence.hpp"
#include "filters/saved_inbox_view.hpp"
#include "models/message_filter.hpp"
#include "store/message_label_catalog.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;

// Why a view was not written: the expected account is not open (`storageUnavailable`), or the
// core's error as given.
using SavedViewSaveFailure = MessageGroupFailure;
// The text after "Couldn't save that view: ".
QString savedViewFailureText(const SavedViewSaveFailure& failure);

// Whether the two fences name the very same open database (set, and the same owner).
bool sameAccountOpen(const AccountFence& a, const AccountFence& b);

// The views in the core's order; empty without an open database, for another account than
// `expected`, or when the core fails. Rows that do not convert are left out.
QFuture<QList<SavedInboxView>> querySavedViews(DataManager& dataManager,
                                               const std::optional<AccountFence>& expected);
// The filter the view names among the published channels, connections and capabilities and
// the channel's label catalogue (read through `messages`); none when a record is gone.
QFuture<std::optional<MessageFilter>> resolveSavedView(DataManager& dataManager,
                                                       MessageRows& messages,
                                                       const SavedInboxView& view);
QFuture<std::expected<void, SavedViewSaveFailure>> persistSavedView(DataManager& dataManager,
                                                                    const SavedInboxView& view,
                                                                    const AccountFence& expected);
// The channel's labels through `read` (the stored messages' label catalogue read); on a failure
// the line "[LocalDataService] listLabels failed: " with the error, and none. On the database
// queue.
using LabelCatalogRead =
    std::function<std::expected<MessageLabelCatalog, MessageLabelCatalogError>(const QUuid&)>;
QList<MessageLabel> listLabels(const LabelCatalogRead& read, const QUuid& channelId);

}  // namespace corvanta::desktop
