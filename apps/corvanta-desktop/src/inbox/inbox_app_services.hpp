#pragma once

// The inbox's shared services over the application's own objects: the account-wide search,
// the saved-view store and the data manager's inbox sweeps. Answers arrive on the adapter's
// thread (the GUI thread); once the object behind is gone every call answers the neutral value.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

#include "inbox/inbox_controller.hpp"
#include "inbox/inbox_services.hpp"

namespace corvanta::desktop {

class AppDataModel;
class SenderRows;
class SavedViewStore;

// The application model's triage keys, focus request and toasts, and the list's navigation.
class AppDataModelInboxApp final : public InboxAppModel, public InboxNavigation {
  public:
    explicit AppDataModelInboxApp(AppDataModel* model);

    [[nodiscard]] TriageKeyContext triageKeyContext() const override;
    [[nodiscard]] std::optional<QUuid> triageKeyContextOwner() const override;
    void claimTriageKeys(TriageKeyContext context, const QUuid& owner) override;
    void releaseTriageKeys(const QUuid& owner) override;
    [[nodiscard]] bool pendingInboxFocusTop() const override;
    void setPendingInboxFocusTop(bool pending) override;
    void showToast(const QString& text) override;

    void mirrorSelection(const QSet<QString>& threadIds) override;
    void publishThreadOrder(const QList<MessageThread>& threads) override;
    void openThread(const MessageThread& thread) override;
    void openReply(const MessageThread& thread) override;

  private:
    QPointer<AppDataModel> model_;
};

// Fills the controller's application-model parts: the services above, the mirrored
// selection, the order for next/previous, thread opening and the reply to a thread's newest
// message.
void bindAppModel(InboxController::Options& options, AppDataModel* model);

class ScopedInboxCorpusSearch final : public InboxCorpusSearch {
  public:
    explicit ScopedInboxCorpusSearch(InboxSearchEnvironment environment);

    void search(const QString& query, const ThreadsQueryScope& scope, const MessageFilter& filter,
                const QSet<QUuid>& accountFilter,
                std::function<void(InboxSearchResult)> done) override;

  private:
    InboxSearchEnvironment environment_;
    std::shared_ptr<std::atomic<bool>> superseded_ = std::make_shared<std::atomic<bool>>(false);
    QObject context_;
};

class SavedViewStoreViews final : public InboxSavedViews {
  public:
    explicit SavedViewStoreViews(SavedViewStore* store);

    [[nodiscard]] std::optional<QUuid> pendingOpenId() const override;
    std::optional<SavedInboxView> takePendingOpen() override;
    [[nodiscard]] qsizetype viewCount() const override;
    void reload() override;
    void save(const SavedInboxView& view,
              std::function<void(std::expected<void, QString>)> done) override;
    void observePendingOpen(std::function<void()> changed) override;

  private:
    QPointer<SavedViewStore> store_;
    QObject context_;
};

// The sweeps of inbox views over the data layer's sender rows; none given: nothing is swept.
class SenderRowsInboxSweeps final : public InboxSweeps {
  public:
    explicit SenderRowsInboxSweeps(std::shared_ptr<SenderRows> rows);

    void count(const InboxSweepScope& scope, std::function<void(qint64)> done) override;
    void execute(const InboxSweepScope& scope, corvanta_core::SweepOp operation,
                 qint64 confirmedCount, std::function<void(SenderSweepExecution)> done) override;
    void undo(const QString& sweepId, std::function<void(bool)> done) override;

  private:
    std::shared_ptr<SenderRows> rows_;
    QObject context_;
};

}  // namespace corvanta::desktop
