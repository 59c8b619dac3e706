/*
 * Adapts the app model, the corpus search, the saved views and the sender rows to the interfaces
 * the inbox works with. Calls that need a missing model, store or rows object do nothing or give a
 * neutral or failed result, so callers need no check of their own. Slow work returns through
 * callbacks tied to a context object held by the adapter, so a result arriving after that object
 * is gone is dropped.
 */
#include "inbox/inbox_app_services.hpp"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QFuture>

#include "inbox/future_delivery.hpp"

#include "appmodel/app_data_model.hpp"
#include "data/sender_rows.hpp"
#include "filters/saved_view_queries.hpp"
#include "filters/saved_view_store.hpp"

namespace corvanta::desktop {

namespace {

// The coroutine keeps running after the caller returned; the store and the context may not.
QCoro::Task<> saveInto(QPointer<SavedViewStore> store, QPointer<QObject> context,
                       SavedInboxView view,
                       std::function<void(std::expected<void, QString>)> done) {
    // A QCoro task starts running at once, so without a store `done` is called before the caller
    // gets control back.
    if (!store) {
        done(std::unexpected(QStringLiteral("The saved views are not available.")));
        co_return;
    }
    // The view is a by-value parameter living in the coroutine frame, so it can be moved from
    // whatever became of the caller's copy.
    const auto saved = co_await store->save(std::move(view));
    // The context may have been destroyed during the await, and `done` may refer to things that
    // went with it, so the outcome is dropped unreported.
    if (!context) {
        co_return;
    }
    if (saved) {
        // The empty braces make an expected<void> that holds success, not an error.
        done({});
    } else {
        done(std::unexpected(savedViewFailureText(saved.error())));
    }
}

}  // namespace

AppDataModelInboxApp::AppDataModelInboxApp(AppDataModel* model) : model_(model) {}

TriageKeyContext AppDataModelInboxApp::triageKeyContext() const {
    return model_ ? model_->triageKeyContext() : TriageKeyContext::none;
}

std::optional<QUuid> AppDataModelInboxApp::triageKeyContextOwner() const {
    return model_ ? model_->triageKeyContextOwner() : std::nullopt;
}

void AppDataModelInboxApp::claimTriageKeys(TriageKeyContext context, const QUuid& owner) {
    if (model_) {
        model_->claimTriageKeys(context, owner);
    }
}

void AppDataModelInboxApp::releaseTriageKeys(const QUuid& owner) {
    if (model_) {
        model_->releaseTriageKeys(owner);
    }
}

bool AppDataModelInboxApp::pendingInboxFocusTop() const {
    return model_ && model_->pendingInboxFocusTop();
}

void AppDataModelInboxApp::setPendingInboxFocusTop(bool pending) {
    if (model_) {
        model_->setPendingInboxFocusTop(pending);
    }
}

void AppDataModelInboxApp::showToast(const QString& text) {
    if (model_) {
        model_->showToast(text);
    }
}

void AppDataModelInboxApp::mirrorSelection(const QSet<QString>& threadIds) {
    if (model_) {
        model_->setInboxSelection(threadIds);
    }
}

void AppDataModelInboxApp::publishThreadOrder(const QList<MessageThread>& threads) {
    if (model_) {
        model_->setInboxThreadOrder(threads);
    }
}

void AppDataModelInboxApp::openThread(const MessageThread& thread) {
    if (model_) {
        model_->selectThread(thread);
    }
}

void AppDataModelInboxApp::openReply(const MessageThread& thread) {
    if (model_) {
        // Instant takes seconds as a double; dividing by 1000.0 keeps the milliseconds, so 1500 ms
        // becomes 1.5.
        const Instant now{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
        model_->composeReply(thread.latestMessage(now), false);
    }
}

// One adapter serves as both `app` and `navigation`, so both roles act on the same model. The
// options share its ownership, and it lives as long as either pointer is held.
void bindAppModel(InboxController::Options& options, AppDataModel* model) {
    const auto app = std::make_shared<AppDataModelInboxApp>(model);
    options.app = app;
    options.navigation = app;
}

ScopedInboxCorpusSearch::ScopedInboxCorpusSearch(InboxSearchEnvironment environment)
    : environment_(std::move(environment)) {}

void ScopedInboxCorpusSearch::search(const QString& query, const ThreadsQueryScope& scope,
                                     const MessageFilter& filter, const QSet<QUuid>& accountFilter,
                                     std::function<void(InboxSearchResult)> done) {
    // A new search replaces the one under way: that one reads no further.
    superseded_->store(true, std::memory_order_relaxed);
    // The old flag has to be set before this line, since the pointer to it is replaced here. A
    // fresh flag is needed as well: reusing the old one would start the new search already
    // superseded. Relaxed order suffices because the flag publishes no other data.
    superseded_ = std::make_shared<std::atomic<bool>>(false);
    // The context is a member, so destroying this object also stops delivery to `done`.
    deliverOn(&context_,
              searchInboxThreads(environment_, query, scope, filter, accountFilter, superseded_),
              std::move(done));
}

SavedViewStoreViews::SavedViewStoreViews(SavedViewStore* store) : store_(store) {}

// Reads the id through pendingOpen() without taking the view; takePendingOpen is the separate call
// for that.
std::optional<QUuid> SavedViewStoreViews::pendingOpenId() const {
    if (!store_ || !store_->pendingOpen()) {
        return std::nullopt;
    }
    return store_->pendingOpen()->id;
}

std::optional<SavedInboxView> SavedViewStoreViews::takePendingOpen() {
    return store_ ? store_->takePendingOpen() : std::nullopt;
}

qsizetype SavedViewStoreViews::viewCount() const {
    return store_ ? store_->views().size() : 0;
}

void SavedViewStoreViews::reload() {
    if (store_) {
        (void)store_->load();
    }
}

void SavedViewStoreViews::save(const SavedInboxView& view,
                               std::function<void(std::expected<void, QString>)> done) {
    (void)saveInto(store_, &context_, view, std::move(done));
}

void SavedViewStoreViews::observePendingOpen(std::function<void()> changed) {
    if (store_) {
        // With `context_` as the receiver, Qt drops the connection when this object goes, even if
        // the store lives on. Each call adds another connection, so observing twice runs both
        // callbacks per signal.
        QObject::connect(store_.data(), &SavedViewStore::pendingOpenChanged, &context_,
                         std::move(changed));
    }
}

SenderRowsInboxSweeps::SenderRowsInboxSweeps(std::shared_ptr<SenderRows> rows)
    : rows_(std::move(rows)) {}

// Without rows `done` runs before this returns, with a count of 0; otherwise the value comes
// through the future. Callers must therefore be ready for `done` to run inside the call.
void SenderRowsInboxSweeps::count(const InboxSweepScope& scope, std::function<void(qint64)> done) {
    if (!rows_) {
        done(0);
        return;
    }
    deliverOn(&context_, rows_->countInboxSweep(scope), std::move(done));
}

void SenderRowsInboxSweeps::execute(const InboxSweepScope& scope, corvanta_core::SweepOp operation,
                                    qint64 confirmedCount,
                                    std::function<void(SenderSweepExecution)> done) {
    if (!rows_) {
        // Reported as a failure, not as a sweep of nothing, so the caller has a text to show.
        done(SenderSweepExecution::failure(QStringLiteral("The inbox is not available.")));
        return;
    }
    // The confirmed count travels with the scope and the operation; it is passed on unchanged and
    // not compared here.
    deliverOn(&context_, rows_->executeInboxSweep(scope, operation, confirmedCount),
              std::move(done));
}

void SenderRowsInboxSweeps::undo(const QString& sweepId, std::function<void(bool)> done) {
    if (!rows_) {
        // False is the answer when there are no rows to undo through, so this case looks the same
        // to the caller as any other false result.
        done(false);
        return;
    }
    deliverOn(&context_, rows_->undoSenderSweep(sweepId), std::move(done));
}

}  // namespace corvanta::desktop
