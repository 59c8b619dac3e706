#pragma once
// The desktop search index: the activities of the open account that the desktop's search may
// find, kept in memory and answered from by the search provider (search_provider.hpp). While the
// user setting "spotlight.indexing.enabled" is on, the whole index is rebuilt from the data
// manager's stored activities 0.8 s after the last change of them; switching the setting off or
// signing out empties it. GUI thread only.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"
#include "models/activity.hpp"

namespace corvanta::desktop {

// One indexed activity.
struct DesktopIndexItem {
    static constexpr auto kDomain = "app.corvanta.activity";

    QString uniqueIdentifier;  // the activity's UUID, upper case
    QString domainIdentifier;  // always kDomain
    QString title;             // as stored, not trimmed
    QString kind;              // "Event", "Task" or "Reminder"
    QStringList keywords;      // titleKeywords(title), ascending
    friend bool operator==(const DesktopIndexItem&, const DesktopIndexItem&) = default;
};

// The title lower-cased and cut at every character that is neither a letter nor a number; the
// words of at least 3 characters, without duplicates.
QSet<QString> titleKeywords(const QString& title);

// The item of an activity; none for a blank title or a cancelled or deleted activity.
std::optional<DesktopIndexItem> desktopIndexItem(const Activity& activity);

// Case- and accent-insensitive form on both sides of a search.
QString desktopSearchFolded(const QString& text);

class DesktopIndexService final : public QObject {
    Q_OBJECT
  public:
    static constexpr auto kEnabledKey = "spotlight.indexing.enabled";
    static constexpr std::chrono::milliseconds kDebounce{800};

    // Every stored activity of the open account (the data manager's `queryActivities`).
    using ActivitySource = std::function<QFuture<QList<Activity>>()>;

    DesktopIndexService(Scheduler& scheduler, ChangeCenter& changes, QObject* parent = nullptr);
    ~DesktopIndexService() override;

    // The setting (absent: off), read at every decision.
    [[nodiscard]] static bool isEnabled();
    // Stores the setting; on: observes and schedules a rebuild; off: stops and clears.
    void setEnabled(bool enabled);

    // The open account's activities; empty when no account database is open. Changing it
    // drops the result of a rebuild that is still waiting for its query.
    void setActivitySource(ActivitySource source);

    void startObserving();
    void stopObserving();
    // One rebuild, kDebounce after the last call; nothing while the setting is off.
    void scheduleReindex();
    // Rebuilds from the source now; finished when the new items are in place or the rebuild was
    // dropped (setting off, no source, a later rebuild or clear).
    QFuture<void> reindex();
    void clearIndex();

    [[nodiscard]] const QList<DesktopIndexItem>& items() const { return items_; }
    [[nodiscard]] bool isObserving() const { return observer_.has_value(); }

    // The identifiers of the items whose title holds every non-blank term, in index order;
    // within `among` only, when given. None without a term.
    [[nodiscard]] QStringList search(const QStringList& terms,
                                     const QStringList* among = nullptr) const;
    [[nodiscard]] const DesktopIndexItem* item(const QString& uniqueIdentifier) const;

  signals:
    void itemsChanged();

  private:
    void replaceItems(QList<DesktopIndexItem> items);

    Scheduler& scheduler_;
    ChangeCenter& changes_;
    ActivitySource source_;
    std::optional<ChangeCenter::Token> observer_;
    std::optional<Scheduler::Handle> pendingReindex_;
    // Bumped by every rebuild start, clear and source change: a query result that finds it
    // moved on is dropped.
    quint64 generation_ = 0;
    QList<DesktopIndexItem> items_;
    QStringList folded_;  // the folded titles, parallel to items_
    QHash<QString, qsizetype> positions_;
};

}  // namespace corvanta::desktop
