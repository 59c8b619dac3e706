#pragma once

// The checklist counts behind the activity rows on screen: each shown activity's items are read
// once it shows and again on every "data.activities.items.updated"; until its first read ends a
// row has no counts (no checklist bar). A failed read gives an empty list, so no bar. Reads for
// one activity may overlap; only the newest one's answer is kept.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>
#include <functional>
#include <utility>

#include "live/change_center.hpp"
#include "records/activity_item.hpp"

namespace corvanta::desktop {

class ChecklistCounts : public QObject {
    Q_OBJECT

  public:
    using Query = std::function<QFuture<QList<ActivityItem>>(const QUuid& activityId)>;

    // Without a query nothing is read.
    explicit ChecklistCounts(Query query, QObject* parent = nullptr);
    ~ChecklistCounts() override;

    // The activities now on screen: the new ones are read, the others forgotten.
    void show(const QList<QUuid>& activityIds);
    // Reads every shown activity again (the items-updated notification does this).
    void reloadAll();

    // (total, completed) by shown activity, for the reads that have ended.
    [[nodiscard]] const QHash<QUuid, std::pair<qint64, qint64>>& counts() const { return counts_; }

  signals:
    void countsChanged();

  private:
    void load(const QUuid& id);

    Query query_;
    ChangeCenter::Token observer_ = 0;
    QHash<QUuid, quint64> latest_;
    QHash<QUuid, std::pair<qint64, qint64>> counts_;
    quint64 next_ = 1;
};

}  // namespace corvanta::desktop
