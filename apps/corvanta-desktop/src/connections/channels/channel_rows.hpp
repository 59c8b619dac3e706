#pragma once

// What the channel manager shows of a connection's channels: the groups by kind in their fixed
// order, each channel's status lines, colour and ownership read from its metadata, and the two
// list models the screen draws (groups, and the rows of one group), both updated by keyed diffs
// so that a row keeps its view state while the list changes around it.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <functional>
#include <optional>

#include "models/capability.hpp"
#include "models/channel.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

// The 24 calendar colours offered, in order; a colour's number is its position counted from 1.
inline constexpr std::array<const char*, 24> kChannelPalette{
    "#ac725e", "#d06b64", "#f83a22", "#fa573c", "#ff7537", "#ffad46", "#42d692", "#16a765",
    "#7bd148", "#b3dc6c", "#fbe983", "#fad165", "#92e1c0", "#9fe1e7", "#9fc6e7", "#4986e7",
    "#9a9cff", "#b99aff", "#c2c2c2", "#cabdbf", "#cca6ac", "#f691b2", "#cd74e6", "#a47ae2"};

// One group of the list: the label and its channels in list order.
struct ChannelGroup {
    QString label;
    QList<Channel> channels;
    // The connection's source is "google" and the first channel's capability is "calendar"
    // (both exact).
    bool hasCalendarControls = false;

    friend bool operator==(const ChannelGroup&, const ChannelGroup&) = default;
};

// The channels grouped by their capability's display name, each group in list order, the
// groups by the display order of their label, ties by plain text order.
QList<ChannelGroup> channelGroups(const QList<Channel>& channels, const QString& sourceSlug);

// The capabilities shown for a source: without "authentication" (exact), by display order of
// the slug, ties by name in plain text order.
QList<Capability> shownCapabilities(const QList<Capability>& capabilities);

// "mailboxes, calendars, and contacts": what discovery can find, as English prose; "items"
// without any capability.
QString discoverableItemsPhrase(const QList<Capability>& shownCapabilities);

// The header symbol of a group: by the label lower-cased.
QString channelGroupIconName(const QString& label);

// The metadata value as a number when it is stored as one; none otherwise.
std::optional<double> channelMetadataNumber(const Channel& channel, const QString& key);
// The metadata value when it is text; none otherwise.
std::optional<QString> channelMetadataText(const Channel& channel, const QString& key);
// "access_role" is the text "owner".
bool channelIsOwner(const Channel& channel);
// "primary" is the flag true.
bool channelIsPrimary(const Channel& channel);

// The lines under a channel's name.
struct ChannelStatusLines {
    // The last sync error, when not empty.
    QString error;
    // "Synced " and the relative time of the last success, when there is no error.
    QString synced;
    // "Recovered from provider cursor loss " and a relative time, within the last 14 days.
    QString recovery;
    // Always set: the push state.
    QString push;

    friend bool operator==(const ChannelStatusLines&, const ChannelStatusLines&) = default;
};
ChannelStatusLines channelStatusLines(const Channel& channel, Instant now);

// A list model updated by keyed diffs: rows whose key is gone leave, then every wanted row is
// moved or inserted into place, and `update` brings a row that stays up to date (reporting
// the change itself).
class KeyedListModel : public QAbstractListModel {
  public:
    using QAbstractListModel::QAbstractListModel;

  protected:
    template <class Row, class Key, class Update>
    void applyKeyedDiff(QList<Row>& rows, const QList<Row>& wanted, Key key, Update update) {
        QSet<QString> keep;
        for (const Row& row : wanted) {
            keep.insert(key(row));
        }
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (!keep.contains(key(rows[i]))) {
                beginRemoveRows({}, static_cast<int>(i), static_cast<int>(i));
                rows.removeAt(i);
                endRemoveRows();
            }
        }
        for (qsizetype i = 0; i < wanted.size(); ++i) {
            const QString k = key(wanted[i]);
            qsizetype at = -1;
            for (qsizetype j = i; j < rows.size(); ++j) {
                if (key(rows[j]) == k) {
                    at = j;
                    break;
                }
            }
            if (at < 0) {
                beginInsertRows({}, static_cast<int>(i), static_cast<int>(i));
                rows.insert(i, wanted[i]);
                endInsertRows();
                continue;
            }
            if (at != i) {
                beginMoveRows({}, static_cast<int>(at), static_cast<int>(at), {},
                              static_cast<int>(i));
                rows.move(at, i);
                endMoveRows();
            }
            update(rows[i], wanted[i], static_cast<int>(i));
        }
    }
};

// The rows of one group, keyed by channel id.
class ChannelRowsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a channel group holds its rows")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        NameRole,
        EnabledRole,
        CapabilityRole,
        IsCalendarRole,
        IsPrimaryRole,
        IsOwnerRole,
        ColorTextRole,
        ErrorTextRole,
        SyncedTextRole,
        RecoveryTextRole,
        PushTextRole,
    };

    explicit ChannelRowsModel(std::function<Instant()> now, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const QList<Channel>& channels() const { return rows_; }

    // Removes the rows whose id is gone, moves and inserts the others into place and reports
    // changed rows only.
    void setChannels(const QList<Channel>& channels);

  signals:
    void countChanged();

  private:
    std::function<Instant()> now_;
    QList<Channel> rows_;
};

// The groups of the list, keyed by label; each owns the model of its rows.
class ChannelGroupsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the channel manager makes it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        LabelRole = Qt::UserRole + 1,
        IconNameRole,
        CountTextRole,
        HasCalendarControlsRole,
        RowsRole,
    };

    explicit ChannelGroupsModel(std::function<Instant()> now, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(groups_.size()); }
    [[nodiscard]] QStringList labels() const;
    // The rows of the group with that label; null when there is none.
    [[nodiscard]] ChannelRowsModel* rows(const QString& label) const;

    void setGroups(const QList<ChannelGroup>& groups);

  signals:
    void countChanged();

  private:
    struct Entry {
        ChannelGroup group;
        ChannelRowsModel* rows = nullptr;  // owned by this model
    };
    std::function<Instant()> now_;
    QList<Entry> groups_;
};

}  // namespace corvanta::desktop
