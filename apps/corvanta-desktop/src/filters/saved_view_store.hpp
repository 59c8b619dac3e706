#pragma once

// The one store of the open account's saved inbox views: loads and resolves them, saves one,
// opens one in the inbox, registers a palette command per openable view and forgets it all
// when the account changes. Everything runs on the GUI thread; every wait is followed by a
// check of the store's generation (bumped by each reset) and of the account open, so a result
// of an earlier account is dropped.

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <expected>
#include <functional>
#include <optional>

#include "filters/saved_inbox_view.hpp"
#include "filters/saved_view_queries.hpp"
#include "models/message_filter.hpp"
#include "palette/registry/command_registry.hpp"

namespace corvanta::desktop {

class DataManager;
class MessageRows;

struct SavedViewStoreServices {
    DataManager* dataManager = nullptr;
    // The palette's registry; none registers nothing.
    CommandRegistry* commands = nullptr;
    // Shows the inbox list with the filter (the model's `resetNavigation` to the message list).
    std::function<void(const MessageFilter&)> openMessageList;
    // The channels' label catalogues a view's filter resolves against; set with `dataManager`.
    MessageRows* messages = nullptr;
};

class SavedViewStore : public QObject {
    Q_OBJECT
    // The pinned views in the store's order, each {id, name, icon, unavailable}.
    Q_PROPERTY(QVariantList pinnedViews READ pinnedViewsValue NOTIFY viewsChanged)

  public:
    static constexpr auto kCommandPrefix = "open-saved-view:";
    static constexpr auto kDefaultIcon = "line.3.horizontal.decrease.circle";

    explicit SavedViewStore(SavedViewStoreServices services, QObject* parent = nullptr);
    ~SavedViewStore() override;

    [[nodiscard]] const QList<SavedInboxView>& views() const { return views_; }
    [[nodiscard]] const std::optional<SavedInboxView>& pendingOpen() const { return pendingOpen_; }
    [[nodiscard]] const QSet<QUuid>& unavailableIds() const { return unavailableIds_; }
    [[nodiscard]] const QSet<QString>& commandIds() const { return commandIds_; }
    [[nodiscard]] bool hasLoaded() const { return hasLoaded_; }
    [[nodiscard]] quint64 generation() const { return generation_; }
    [[nodiscard]] QVariantList pinnedViewsValue() const;

    // Reads and resolves every view of the open account and publishes them, unless the
    // account or the generation changed meanwhile. Without an open account: a reset.
    QCoro::Task<> load();
    // Loads once; callers during a load share it.
    QFuture<void> ensureLoaded();
    // Writes the view, then reloads (unless a reset came between).
    QCoro::Task<std::expected<void, SavedViewSaveFailure>> save(SavedInboxView view);
    // Opens the view in the inbox: resolved again, then `pendingOpen` and the navigation; an
    // unknown or unavailable id does nothing. Returns at once.
    void open(const QUuid& id);
    // The palette's custom action: "open-saved-view:" and a UUID in either case opens that
    // view; false (nothing done) for any other identifier.
    bool runCustomAction(const QString& actionId);
    // Takes the pending view (the inbox applies it).
    std::optional<SavedInboxView> takePendingOpen();
    // Forgets the account's views and removes the store's palette commands.
    void reset();
    // Replaces the store's palette commands by one per openable view.
    void registerCommands();

    // For the sidebar.
    Q_INVOKABLE void ensureLoadedFromView();
    Q_INVOKABLE void openView(const QString& id);

  signals:
    void viewsChanged();
    void pendingOpenChanged();

  private:
    QCoro::Task<> runLoad(std::shared_ptr<QPromise<void>> done, quint64 generation);
    QCoro::Task<> runOpen(SavedInboxView view, quint64 generation);
    void removeOwnCommands();

    SavedViewStoreServices services_;
    QList<SavedInboxView> views_;
    std::optional<SavedInboxView> pendingOpen_;
    QSet<QUuid> unavailableIds_;
    QSet<QString> commandIds_;
    bool hasLoaded_ = false;
    std::optional<QFuture<void>> loadTask_;
    quint64 generation_ = 0;
};

// The palette command of a view.
Command savedViewCommand(const SavedInboxView& view);

}  // namespace corvanta::desktop
