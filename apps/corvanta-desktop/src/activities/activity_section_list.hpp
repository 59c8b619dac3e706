#pragma once

// The activity list in its group and status modes: the sections flattened into one list of
// headers and rows (a header for every section, also an empty group's, which a list view's own
// sections cannot show), keyed so a refresh never resets it. Rows use the activity row's roles.
// Group headers take dragged groups from this process: a drop less than 20 points below the
// header's top places the group before it, else after; a drop on its own header does nothing.

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "activities/activity_grouping.hpp"
#include "activities/activity_list_screen.hpp"
#include "activities/activity_row_actions.hpp"
#include "activities/activity_sections.hpp"
#include "activities/drop_engine.hpp"

namespace corvanta::desktop {

// What the sectioned list reaches; each must outlive it.
struct ActivitySectionListServices {
    // None: rows open nothing.
    ActivityListScreen* screen = nullptr;
    // Completions and the headers' group moves; none: nothing is stored.
    ActivityWrites* writes = nullptr;
    std::function<Instant()> now;
    Calendar calendar = Calendar::current();
};

struct ActivitySectionListInput {
    // The activities the list shows, as filtered by the list screen.
    QList<Activity> activities;
    QList<ActivityGroup> groups;
    ActivityGrouping grouping = ActivityGrouping::group;
    bool refined = false;
    QSet<QUuid> selectedIds;
    std::optional<QUuid> focusedActivityId;
    QSet<QUuid> generatingIds;
    QHash<QUuid, std::pair<qint64, qint64>> checklistCounts;
};

class ActivitySectionListModel;

// The rows' calls of a sectioned list, which as a list model cannot be its rows' section
// itself: each goes to the list's own.
class ActivitySectionListRowActions final : public ActivityRowActions {
  public:
    explicit ActivitySectionListRowActions(ActivitySectionListModel& list) : list_(list) {}

    void tapRow(int zone, int row) override;
    void toggleCompletion(int zone, int row) override;
    [[nodiscard]] QString dragText(int row) const override;
    [[nodiscard]] QVariantMap sourceOf(int zone, int row) const override;

  private:
    ActivitySectionListModel& list_;
};

class ActivitySectionListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the activity list makes it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // What the rows call, as their section.
    Q_PROPERTY(corvanta::desktop::ActivityRowActions* rowActions READ rowActions CONSTANT)

  public:
    // Rows answer the activity row's roles (`ActivityRowsModel::Role`); every entry these.
    enum Role {
        KindRole = Qt::UserRole + 100,  // "header" or "row"
        SectionIdRole,
        SectionTitleRole,
        SectionCountRole,
        // A colour name ("orange", "green", "secondary", "blue", "red"), empty for groups.
        AccentRole,
        GroupIdRole,
        // -1 none, 0 before, 1 after: the insertion bar of a header under a group drag.
        DropPlacementRole,
    };
    Q_ENUM(Role)

    struct Entry {
        bool header = true;
        ActivitySection section;  // the header's section (its activities only in headers)
        ActivityRowEntry row;
        int placement = -1;
    };

    explicit ActivitySectionListModel(ActivitySectionListServices services,
                                      QObject* parent = nullptr);

    void setInput(const ActivitySectionListInput& input);
    [[nodiscard]] const QList<Entry>& entries() const { return entries_; }
    [[nodiscard]] const QList<ActivitySection>& sections() const { return sections_; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The header of the section that the entry at `index` belongs to; -1 for none.
    Q_INVOKABLE int headerIndexFor(int index) const;
    // The next header after `index`; -1 for none.
    Q_INVOKABLE int nextHeaderAfter(int index) const;
    Q_INVOKABLE QVariantMap headerAt(int index) const;

    // The rows (as the activity row calls its section; `zone` is ignored).
    Q_INVOKABLE void tapRow(int zone, int index, int modifiers = 0);
    Q_INVOKABLE void toggleCompletion(int zone, int index);
    Q_INVOKABLE QString dragText(int index) const;
    Q_INVOKABLE QVariantMap sourceOf(int zone, int index) const;

    // A group header's drop zone.
    Q_INVOKABLE bool headerDragMove(int index, const QStringList& formats, qreal y, bool internal);
    Q_INVOKABLE void headerDragExit(int index);
    Q_INVOKABLE bool headerDrop(int index, const QVariantMap& data, qreal y, bool internal);
    // The group drag of a header's handle.
    Q_INVOKABLE QString groupDragText(int index) const;
    // The keyboard's and a screen reader's way to do what the handle's drag does: the group of
    // the header at `index` goes before the group above it (`step` < 0) or after the one below
    // it (`step` > 0). False, with nothing moved, when there is no such group.
    Q_INVOKABLE bool moveGroupStep(int index, int step);

    [[nodiscard]] int count() const { return static_cast<int>(entries_.size()); }
    [[nodiscard]] ActivityRowActions* rowActions() { return &rowActions_; }

    static constexpr qreal kHeaderMidpoint = 20;

  signals:
    void countChanged();

  private:
    [[nodiscard]] const Entry* at(int index) const;
    void setPlacement(int index, int placement);

    ActivitySectionListServices services_;
    QList<ActivitySection> sections_;
    QList<Entry> entries_;
    ActivitySectionListRowActions rowActions_{*this};
};

}  // namespace corvanta::desktop
