/*
 * Runs the reads and writes of saved views as blocks whose answers come back through a QFuture.
 * The list query and the write go on the data manager's database queue and ask for the storage
 * inside the block; resolving goes through the message rows, which hand it a label catalogue
 * reader. A failed list or label read shrinks to an empty list, while a failed write keeps its
 * error for savedViewFailureText to put into words.
 */
#include "filters/saved_view_queries.hpp"

#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "log/app_log.hpp"

namespace corvanta::desktop {
namespace {

QString catalogErrorText(const MessageLabelCatalogError& error) {
    switch (error.kind) {
        case MessageLabelCatalogError::Kind::readFailed:
            return QStringLiteral("readFailed(%1)").arg(error.description);
        case MessageLabelCatalogError::Kind::storageUnavailable:
            return QStringLiteral("storageUnavailable");
    }
    // Reached only by a value the cases above do not name.
    return {};
}

}  // namespace

QString savedViewFailureText(const SavedViewSaveFailure& failure) {
    if (const auto* core = std::get_if<corvanta_core::CoreStorageError>(&failure)) {
        // The core's own wording is shown; the other kind of failure gets the fixed sentence
        // below, whatever its details.
        return QString::fromStdString(core->display());
    }
    return QStringLiteral("The account's storage is not available.");
}

bool sameAccountOpen(const AccountFence& a, const AccountFence& b) {
    // Two handles share an owner when neither orders before the other. Both must be set, since two
    // empty handles would otherwise count as the same account.
    return a.isSet() && b.isSet() && !a.handle().owner_before(b.handle()) &&
           !b.handle().owner_before(a.handle());
}

QList<MessageLabel> listLabels(const LabelCatalogRead& read, const QUuid& channelId) {
    auto catalog = read(channelId);
    if (!catalog) {
        appLogText(QStringLiteral("[LocalDataService] listLabels failed: ") +
                   catalogErrorText(catalog.error()));
        return {};
    }
    return catalog->labels;
}

QFuture<QList<SavedInboxView>> querySavedViews(DataManager& dataManager,
                                               const std::optional<AccountFence>& expected) {
    DataManager* data = &dataManager;
    // The queue drains before the manager goes, so the block may use it.
    return dataManager.dbQueue().run([data, expected]() -> QList<SavedInboxView> {
        // Asked when the block runs, not when it is queued, so an account switch in between gives
        // no rows. The shared pointer keeps the storage alive through the read.
        const std::shared_ptr<corvanta_core::StorageHandle> core =
            expected ? data->storageWhileOpen(*expected) : data->openStorage();
        if (!core) {
            return {};
        }
        auto rows = core->list_saved_views();
        // The caller cannot tell a core failure from an account without views: both arrive as an
        // empty list.
        if (!rows) {
            return {};
        }
        QList<SavedInboxView> views;
        for (const corvanta_core::SavedView& row : *rows) {
            if (auto view = SavedInboxView::fromCore(row)) {
                views.push_back(std::move(*view));
            }
        }
        return views;
    });
}

QFuture<std::optional<MessageFilter>> resolveSavedView(DataManager& dataManager,
                                                       MessageRows& messages,
                                                       const SavedInboxView& view) {
    // The published lists as they are now, on the manager's thread.
    return messages.readWithLabelCatalogs(
        [filter = view.filter, channels = dataManager.channels(),
         connections = dataManager.connections(), capabilities = dataManager.allCapabilities()](
            const MessageRows::LabelCatalogRead& read) -> std::optional<MessageFilter> {
            return filter.resolve(channels, connections, capabilities,
                                  [&read](const QUuid& channelId) -> QList<MessageLabel> {
                                      // Without storage the reader is an empty function, and
                                      // calling one throws, so this case is logged and answered
                                      // like a failed read.
                                      if (!read) {
                                          appLogText(QStringLiteral(
                                              "[LocalDataService] listLabels failed: "
                                              "storageUnavailable"));
                                          return {};
                                      }
                                      return listLabels(read, channelId);
                                  });
        });
}

QFuture<std::expected<void, SavedViewSaveFailure>> persistSavedView(DataManager& dataManager,
                                                                    const SavedInboxView& view,
                                                                    const AccountFence& expected) {
    using Answer = std::expected<void, SavedViewSaveFailure>;
    DataManager* data = &dataManager;
    // The row is built before queueing, so the block carries its own copy and later changes to the
    // caller's view do not reach it.
    return dataManager.dbQueue().run([data, expected, row = view.coreRecord()]() -> Answer {
        const Answer unavailable = std::unexpected(SavedViewSaveFailure(
            MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}}));
        const std::shared_ptr<corvanta_core::StorageHandle> core = data->storageWhileOpen(expected);
        if (!core) {
            return unavailable;
        }
        if (auto written = core->upsert_saved_view(row); !written) {
            return std::unexpected(SavedViewSaveFailure(written.error()));
        }
        return {};
    });
}

}  // namespace corvanta::desktop
