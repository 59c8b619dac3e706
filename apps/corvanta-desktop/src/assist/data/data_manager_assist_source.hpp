#pragma once

#include <QList>
#include <QPointer>
#include <functional>
#include <memory>

#include "ai/briefing/morning_briefing.hpp"
#include "assist/assist_data_source.hpp"
#include "assist/assist_deck_model.hpp"
#include "assist/duplicate_contacts_card.hpp"

namespace corvanta::desktop {

class ActivityRows;
class AssistRows;
class ContactRows;
class DataManager;

// The deck's and the card actions' data source over the application's data manager and the
// data layer's assist rows: their database-queue operations, answered on the GUI thread.
class DataManagerAssistSource final : public AssistDataSource {
  public:
    DataManagerAssistSource(DataManager* data, std::shared_ptr<AssistRows> rows,
                            std::shared_ptr<ActivityRows> activities)
        : data_(data), rows_(std::move(rows)), activities_(std::move(activities)) {}

    std::optional<QUuid> currentUserId() const override;
    AccountFence account() const override;
    void queryAssistCards(const QList<QString>& dismissedKeys, const AccountFence& expected,
                          std::function<void(QList<corvanta_core::AssistCard>)> done) override;
    void querySyncedPreferences(
        const QString& nameSpace, const AccountFence& expected,
        std::function<void(QList<corvanta_core::SyncedPref>)> done) override;
    void saveSyncedPreference(const QString& nameSpace, const QString& key, const QString& value,
                              const AccountFence& expected, std::function<void()> done) override;
    void deleteSyncedPreference(const QString& nameSpace, const QString& key,
                                const AccountFence& expected) override;
    void setAssistSuggestionStatus(const QString& id, const QString& status) override;
    std::optional<Activity> cachedActivity(const QUuid& id) const override;
    void completeActivity(const Activity& activity, Instant at,
                          std::function<void(Activity)> done) override;
    void saveActivity(const Activity& activity) override;
    void awaitActivityPersistence(const Activity& expected,
                                  std::function<void(bool)> done) override;
    void restoreCachedActivity(const Activity& activity) override;

  private:
    QPointer<DataManager> data_;
    std::shared_ptr<AssistRows> rows_;
    // The completions and writes of activities; none: nothing is written.
    std::shared_ptr<ActivityRows> activities_;
};

// The duplicate-contacts step over the stored contacts and the contacts screen's grouping;
// nothing is read once the data manager is gone.
DuplicateContactsSource duplicateContactsSourceOver(DataManager* data,
                                                    std::shared_ptr<ContactRows> contactRows);

// The morning briefing's deck: an on-demand refresh of the deck, top card first.
std::function<void(std::function<void(QList<BriefingCard>)>)> briefingDeckOver(
    AssistDeckModel* deck);

}  // namespace corvanta::desktop
