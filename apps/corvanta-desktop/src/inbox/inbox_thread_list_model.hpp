#pragma once

// The inbox list's models: the visible threads in display order and, for the split layout,
// the same rows grouped into sections. Both follow their input by key (rows that stay keep
// their delegates; a new list is only ever inserts, removes, moves and data changes), so row
// transitions, the scroll position and a running drag survive every result. GUI thread.

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "models/instant.hpp"
#include "models/message_thread.hpp"

namespace corvanta::desktop {

class InboxController;

// A list model that takes each new list of rows as a keyed diff.
class KeyedDiffListModel : public QAbstractListModel {
    Q_OBJECT

  protected:
    using QAbstractListModel::QAbstractListModel;

    // Brings `rows` to `target` by key: runs of rows that left are removed, runs of new rows
    // inserted, rows that stayed moved to their new place, and a row whose value changed
    // reported as changed (`changed`, when given, is told such a row first). Later repeats of
    // a key in `target` are dropped.
    template <class Row, class KeyOf>
    void applyKeyedRows(QList<Row>& rows, QList<Row> target, KeyOf keyOf,
                        const std::function<void(int)>& changed = {});
};

// The rows the list shows with what a row draws. Bound to a controller it follows the
// controller's visible threads, selection, cursor and filter, forwards the rows' clicks,
// toggles, appearances and quick-action hooks to it, and asks the list to scroll to the
// cursor; unbound (tests, benchmarks) it is fed through the setters.
// (The base is named in full: QML's type information finds a base class only by its full name.)
class InboxThreadListModel : public corvanta::desktop::KeyedDiffListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool isTrash READ isTrash NOTIFY isTrashChanged)
    Q_PROPERTY(
        bool splitSections READ splitSections WRITE setSplitSections NOTIFY splitSectionsChanged)

  public:
    enum Role {
        KeyRole = Qt::UserRole,
        // The row's offset in the visible list (what the load-more check is told).
        PositionRole,
        SubjectRole,
        ParticipantsRole,
        PreviewRole,
        TimeTextRole,
        UnreadRole,
        FavoriteRole,
        ChannelNameRole,
        SelectedRole,
        FocusedRole,
        // Only the sections model answers these two.
        SectionIdRole,
        SectionTitleRole,
        // What the row's cells show, as one map (`rowValuesMap`); changes with the thread only.
        RowValuesRole,
        // The same cells one by one, typed, so that the row's bindings compile: "sender",
        // "title", "countText", "previewText", "isPinned", "kind", "kindName", "priority",
        // "priorityName", "hasSource", "sourceTooltip", "hasLogo", "logoFormat", "logoContent",
        // "logoInitial", "logoTint".
        SenderRole,
        TitleRole,
        CountTextRole,
        PreviewTextRole,
        PinnedRole,
        KindRole,
        KindNameRole,
        PriorityRole,
        PriorityNameRole,
        HasSourceRole,
        SourceTooltipRole,
        HasLogoRole,
        LogoFormatRole,
        LogoContentRole,
        LogoInitialRole,
        LogoTintRole,
        // The snoozed-until badge; empty without an active snooze. Redrawn with the times.
        SnoozeTextRole,
        // The time's tooltip: the long date with the short time.
        TimeTooltipRole,
    };

    // `now` stamps the rows' relative times (the system clock when empty).
    explicit InboxThreadListModel(InboxController* controller, std::function<Instant()> now = {},
                                  QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const QList<MessageThread>& threads() const { return rows_; }
    [[nodiscard]] bool isTrash() const { return isTrash_; }
    [[nodiscard]] bool splitSections() const;
    void setSplitSections(bool split);
    // True while a new list is being applied (between its first and last change signal).
    [[nodiscard]] bool isApplying() const { return applying_; }

    // The inputs; each reports only the rows it changes.
    void setThreads(const QList<MessageThread>& threads);
    void setSelectedKeys(const QSet<QString>& keys);
    void setFocusedKey(const std::optional<QString>& key);
    void setTrash(bool trash);
    // Redraws every row's relative time.
    void refreshTimes();

    // The row's cells: sender, title, count ("(3)" above one message, else empty), preview,
    // pinned, kind and kindName, priority and priorityName, hasSource, sourceTooltip,
    // sourceName, sourceSlug, logo ({format, content} or null), hasLogo, and the initial and
    // tint the logo's cell shows without a logo image (logoInitial, logoTint).
    [[nodiscard]] static QVariantMap rowValuesMap(const MessageThread& thread, Instant now);
    // The label of a drag of `key`: the subject for one conversation, else "N conversations";
    // {symbol, text}.
    Q_INVOKABLE QVariantMap dragPreview(const QString& key) const;

    // The row of a thread key, -1 when it is not listed.
    Q_INVOKABLE int rowOfKey(const QString& key) const;
    // The drag text of a row's drag: every selected key in ascending order when the row is
    // selected (rows not listed included), else the row's key alone.
    Q_INVOKABLE QString dragText(const QString& key) const;
    // How many conversations that drag carries.
    Q_INVOKABLE int dragCount(const QString& key) const;

    // ---- what the rows report (no-ops unbound)
    Q_INVOKABLE void rowAppeared(int position);
    // `modifiers`: Qt::KeyboardModifiers of the click; Control stands for Command.
    Q_INVOKABLE void clickRow(const QString& key, int modifiers);
    Q_INVOKABLE void toggleRow(const QString& key, int modifiers);
    // A row's own quick action is about to take it out, or failed to.
    Q_INVOKABLE void rowActionWillRemove(const QString& key);
    Q_INVOKABLE void rowActionFailed(const QString& key);

  signals:
    void countChanged();
    void isTrashChanged();
    void splitSectionsChanged();
    // A new list has been applied in full.
    void threadsApplied();
    // The cursor moved to this key and the list should centre it (not sent for the first
    // cursor, a cleared cursor, or the one move after a hide that suppressed it).
    void followCursor(const QString& key);

  private:
    void bind();
    void followControllerCursor();
    void emitRoleChanged(const QString& key, int role);
    [[nodiscard]] Instant now() const;

    // What a row's cells show, typed; `rowValuesMap` is the same as one map.
    struct RowCells {
        QString sender;
        QString title;
        QString count;
        QString preview;
        bool pinned = false;
        QString kind;
        QString kindName;
        QString priority;
        QString priorityName;
        bool hasSource = false;
        QString sourceTooltip;
        QString sourceName;
        QString sourceSlug;
        bool hasLogo = false;
        QString logoFormat;
        QString logoContent;
        QString logoInitial;
        QColor logoTint;
    };
    [[nodiscard]] static RowCells rowCells(const MessageThread& thread, Instant now);

    // The cells of the row last asked for: a new row asks for every role in turn.
    [[nodiscard]] const RowCells& cellsOf(int row) const;

    QPointer<InboxController> controller_;
    std::function<Instant()> now_;
    QList<MessageThread> rows_;
    mutable int cellsRow_ = -1;
    mutable QString cellsKey_;
    mutable RowCells cells_;
    QSet<QString> selected_;
    std::optional<QString> focused_;
    // The cursor key the list last followed (the first one is not scrolled to).
    std::optional<QString> followed_;
    bool isTrash_ = false;
    bool splitSections_ = false;
    bool applying_ = false;
};

// The split layout: the source's rows grouped into "Needs reply", "Priority" and "Everything
// else" (non-empty groups only, in that order, source order inside each), every row carrying
// its section's id and title for the view's section headers and its source position. It
// follows its source by key, like the source follows its input.
class InboxThreadSectionsModel : public corvanta::desktop::KeyedDiffListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    explicit InboxThreadSectionsModel(InboxThreadListModel* source, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    Q_INVOKABLE int rowOfKey(const QString& key) const;
    // The source row shown at `row`, -1 outside.
    [[nodiscard]] int sourceRow(int row) const;

  signals:
    void countChanged();

  private:
    struct Row {
        QString key;
        QString sectionId;
        QString sectionTitle;

        friend bool operator==(const Row&, const Row&) = default;
    };

    void rebuild();
    void forwardDataChanged(const QModelIndex& from, const QModelIndex& to,
                            const QList<int>& roles);

    QPointer<InboxThreadListModel> source_;
    QList<Row> rows_;
    // Keys whose values changed while the source applied a list, reported after the rebuild.
    QSet<QString> changedWhileApplying_;
    // Key to source row, rebuilt with the rows.
    QHash<QString, int> sourceRows_;
};

}  // namespace corvanta::desktop
