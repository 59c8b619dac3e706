/*
 * Keeps the saved views of the open account in memory and turns them into palette commands and
 * sidebar entries. A load queries the views, resolves each one to learn which are unavailable,
 * then publishes list, marks and commands together; a successful save ends in such a load. Opening
 * resolves the view afresh, leaves it in the pending slot and asks for the message list, after
 * which the inbox takes it from the slot. Each coroutine notes the generation before it waits and
 * compares it afterwards, because a reset can run during the wait.
 */
#include "filters/saved_view_store.hpp"

#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <QPromise>
#include <QVariantMap>

#include "data/data_manager.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

Command savedViewCommand(const SavedInboxView& view) {
    Command command;
    command.id = view.commandId();
    command.title = view.name;
    command.description = QStringLiteral("Open saved message view");
    command.icon = view.icon.value_or(QString::fromLatin1(SavedViewStore::kDefaultIcon));
    command.keywords = {QStringLiteral("messages"), QStringLiteral("inbox"),
                        QStringLiteral("saved"), QStringLiteral("view")};
    // The action carries the command id itself, which is the text runCustomAction takes apart to
    // find the view.
    command.action = CommandAction::custom(command.id);
    return command;
}

SavedViewStore::SavedViewStore(SavedViewStoreServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

SavedViewStore::~SavedViewStore() {
    // The registry is not owned here, so commands left in it would outlive the store that answers
    // them.
    removeOwnCommands();
}

QVariantList SavedViewStore::pinnedViewsValue() const {
    QVariantList out;
    for (const SavedInboxView& view : views_) {
        if (!view.pinned) {
            continue;
        }
        out.push_back(QVariantMap{
            {QStringLiteral("id"), uuidLower(view.id)},
            {QStringLiteral("name"), view.name},
            {QStringLiteral("icon"), view.icon.value_or(QString::fromLatin1(kDefaultIcon))},
            {QStringLiteral("unavailable"), unavailableIds_.contains(view.id)},
        });
    }
    return out;
}

QCoro::Task<> SavedViewStore::load() {
    // The store may be destroyed during a wait; this pointer then turns null, and it is tested
    // before a member is touched.
    const QPointer<SavedViewStore> self(this);
    if (services_.dataManager == nullptr) {
        reset();
        co_return;
    }
    DataManager& dm = *services_.dataManager;
    const AccountFence open = dm.accountFence();
    if (!open.isSet()) {
        reset();
        co_return;
    }
    const quint64 generation = generation_;
    const auto current = [&] {
        // The order matters: self comes first so that generation_ is not read from a destroyed
        // store. The fence comparison also catches an account switch that has not yet led to a
        // reset.
        return self && generation_ == generation && sameAccountOpen(dm.accountFence(), open);
    };
    QFuture<QList<SavedInboxView>> querying = querySavedViews(dm, open);
    const QList<SavedInboxView> loaded = co_await querying;
    if (!current()) {
        co_return;
    }
    // Collected locally, so a load dropped halfway leaves the published views and marks as they
    // were.
    QSet<QUuid> unavailable;
    for (const SavedInboxView& view : loaded) {
        QFuture<std::optional<MessageFilter>> resolving =
            resolveSavedView(dm, *services_.messages, view);
        const std::optional<MessageFilter> filter = co_await resolving;
        if (!current()) {
            co_return;
        }
        if (!filter) {
            unavailable.insert(view.id);
        }
    }
    views_ = loaded;
    unavailableIds_ = unavailable;
    hasLoaded_ = true;
    // Comes after both fields are set, as it reads them, and before the signal, so listeners find
    // the commands up to date.
    registerCommands();
    emit viewsChanged();
}

QFuture<void> SavedViewStore::ensureLoaded() {
    if (hasLoaded_) {
        return QtFuture::makeReadyFuture();
    }
    if (loadTask_) {
        return *loadTask_;
    }
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    loadTask_ = done->future();
    // Copied before the load starts: a QCoro task runs at once up to its first real wait, so
    // without an open account the load resets the store and empties loadTask_ before this function
    // returns.
    QFuture<void> shared = *loadTask_;
    (void)runLoad(done, generation_);
    return shared;
}

QCoro::Task<> SavedViewStore::runLoad(std::shared_ptr<QPromise<void>> done, quint64 generation) {
    const QPointer<SavedViewStore> self(this);
    QCoro::Task<> loading = load();
    co_await loading;
    // Finished even when the load was dropped, so callers sharing the future are not left waiting.
    // They must check hasLoaded() to know whether views were published.
    done->finish();
    // After a reset loadTask_ may already belong to a newer load, which an older one must not
    // clear.
    if (self && generation_ == generation) {
        loadTask_.reset();
    }
}

QCoro::Task<std::expected<void, SavedViewSaveFailure>> SavedViewStore::save(SavedInboxView view) {
    using Answer = std::expected<void, SavedViewSaveFailure>;
    const QPointer<SavedViewStore> self(this);
    const Answer unavailable = std::unexpected(SavedViewSaveFailure(
        MessageLabelCatalogError{MessageLabelCatalogError::Kind::storageUnavailable, {}}));
    if (services_.dataManager == nullptr) {
        co_return unavailable;
    }
    DataManager& dm = *services_.dataManager;
    const AccountFence open = dm.accountFence();
    if (!open.isSet()) {
        co_return unavailable;
    }
    const quint64 generation = generation_;
    QFuture<Answer> persisting = persistSavedView(dm, view, open);
    Answer written = co_await persisting;
    // A failed write leaves the published list alone, as there is nothing new to read.
    if (!written) {
        co_return written;
    }
    // The write has succeeded by now, so a reset in between skips only the reload and the answer
    // is still success.
    if (self && generation_ == generation) {
        QCoro::Task<> reloading = load();
        co_await reloading;
    }
    co_return Answer();
}

void SavedViewStore::open(const QUuid& id) {
    for (const SavedInboxView& view : views_) {
        if (view.id != id) {
            continue;
        }
        if (!unavailableIds_.contains(id)) {
            (void)runOpen(view, generation_);
        }
        return;
    }
}

// Takes the view by value, because a reload during the wait replaces the list it came from.
QCoro::Task<> SavedViewStore::runOpen(SavedInboxView view, quint64 generation) {
    const QPointer<SavedViewStore> self(this);
    if (services_.dataManager == nullptr) {
        co_return;
    }
    QFuture<std::optional<MessageFilter>> resolving =
        resolveSavedView(*services_.dataManager, *services_.messages, view);
    const std::optional<MessageFilter> filter = co_await resolving;
    if (!self || generation_ != generation) {
        co_return;
    }
    if (!filter) {
        // Something the view names has gone since the load, so it is marked, loses its command and
        // shows as unavailable in the sidebar.
        unavailableIds_.insert(view.id);
        registerCommands();
        emit viewsChanged();
        co_return;
    }
    // Set before the navigation, so the inbox can already find the pending view when its list is
    // shown.
    pendingOpen_ = view;
    emit pendingOpenChanged();
    if (services_.openMessageList) {
        services_.openMessageList(*filter);
    }
}

bool SavedViewStore::runCustomAction(const QString& actionId) {
    const qsizetype colon = actionId.indexOf(u':');
    // The colon is compared along with the word: in "open-saved-view:" it sits at index 15, so the
    // first 16 characters must equal the prefix and the UUID starts at 16.
    if (colon < 0 || actionId.left(colon + 1) != QLatin1String(kCommandPrefix)) {
        return false;
    }
    const std::optional<QUuid> id = parseUuid(QStringView(actionId).mid(colon + 1));
    if (!id) {
        return false;
    }
    open(*id);
    // True even when open() finds no such view: the identifier was of this store's form.
    return true;
}

std::optional<SavedInboxView> SavedViewStore::takePendingOpen() {
    // The slot is emptied before the signal, so a listener that asks again gets none instead of
    // the same view twice.
    std::optional<SavedInboxView> taken = std::exchange(pendingOpen_, std::nullopt);
    if (taken) {
        emit pendingOpenChanged();
    }
    return taken;
}

void SavedViewStore::removeOwnCommands() {
    if (services_.commands == nullptr) {
        return;
    }
    for (const QString& id : commandIds_) {
        services_.commands->removeCommands(id);
    }
}

void SavedViewStore::reset() {
    // Makes every load, save or open now waiting see a different generation and drop its result.
    ++generation_;
    if (loadTask_) {
        loadTask_.reset();
    }
    hasLoaded_ = false;
    // Must come before commandIds_ is cleared, since that set says which commands to remove.
    removeOwnCommands();
    commandIds_.clear();
    views_.clear();
    unavailableIds_.clear();
    const bool hadPending = pendingOpen_.has_value();
    pendingOpen_.reset();
    // Signals come last, when all fields are empty, so a listener does not see half of the old
    // account.
    emit viewsChanged();
    if (hadPending) {
        emit pendingOpenChanged();
    }
}

void SavedViewStore::registerCommands() {
    removeOwnCommands();
    QList<Command> commands;
    commandIds_.clear();
    for (const SavedInboxView& view : views_) {
        if (!unavailableIds_.contains(view.id)) {
            commands.push_back(savedViewCommand(view));
            // Recorded even without a registry, so commandIds() lists the openable views either
            // way.
            commandIds_.insert(commands.back().id);
        }
    }
    if (services_.commands == nullptr) {
        return;
    }
    for (const Command& command : commands) {
        services_.commands->registerCommand(command);
    }
}

void SavedViewStore::ensureLoadedFromView() {
    (void)ensureLoaded();
}

void SavedViewStore::openView(const QString& id) {
    if (const std::optional<QUuid> parsed = parseUuid(QStringView(id))) {
        open(*parsed);
    }
}

}  // namespace corvanta::desktop

#include "moc_saved_view_store.cpp"
