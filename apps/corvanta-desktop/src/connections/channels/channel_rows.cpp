/*
 * Turns a source's channels into the data its views show: channels grouped under capability
 * labels, sorted, with icon names and status text, served through two nested Qt list models. Free
 * functions do the grouping, metadata reading and wording; the models call them when a role is
 * read. ChannelGroupsModel holds one ChannelRowsModel per group and passes channel changes down to
 * it. Channels are matched by id and groups by label, so an update changes existing rows in place.
 * Both models take the current time from an injected clock function.
 */
#include "connections/channels/channel_rows.hpp"

#include <QHash>
#include <QJsonValue>
#include <algorithm>

#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// Kept in seconds (14 × 86,400) because it is subtracted directly from secondsSince1970.
constexpr double kCursorRecoveryWindowSeconds = 1'209'600.0;  // 14 days

// Lower display order comes first; equal ranks fall back to a case-sensitive string comparison, so
// two different labels never tie.
bool labelBefore(const QString& a, const QString& b) {
    const qint64 ra = Capability::displayOrder(a);
    const qint64 rb = Capability::displayOrder(b);
    if (ra != rb) {
        return ra < rb;
    }
    return a < b;
}

// Missing metadata and a missing key give the same nullopt. The value's type is not checked here;
// the typed readers below do that.
std::optional<QJsonValue> metadataValue(const Channel& channel, const QString& key) {
    if (!channel.metadata) {
        return std::nullopt;
    }
    const auto it = channel.metadata->constFind(key);
    if (it == channel.metadata->cend()) {
        return std::nullopt;
    }
    return it->value();
}

}  // namespace

QList<ChannelGroup> channelGroups(const QList<Channel>& channels, const QString& sourceSlug) {
    QList<ChannelGroup> groups;
    // Maps a label to its position in groups. An index stays valid when push_back reallocates the
    // list, which a pointer or reference to a group would not.
    QHash<QString, qsizetype> byLabel;
    for (const Channel& channel : channels) {
        const QString label = channel.capabilityDisplayName();
        auto it = byLabel.constFind(label);
        if (it == byLabel.cend()) {
            // The size is read before the push, so it equals the index the new group is about to
            // get.
            it = byLabel.insert(label, groups.size());
            groups.push_back(ChannelGroup{label, {}, false});
        }
        groups[*it].channels.push_back(channel);
    }
    for (ChannelGroup& group : groups) {
        // first() needs a non-empty list, which holds because a group is created only when a
        // channel is about to be added to it. That first channel, in input order, decides for the
        // whole group.
        group.hasCalendarControls =
            sourceSlug == u"google" && group.channels.first().capability == u"calendar";
    }
    // Sorting has to come last: it moves the groups, after which the positions in byLabel no
    // longer match.
    std::stable_sort(
        groups.begin(), groups.end(),
        [](const ChannelGroup& a, const ChannelGroup& b) { return labelBefore(a.label, b.label); });
    return groups;
}

// Drops the authentication capability, then orders the rest by the rank of the slug and, within a
// rank, by name. Entries equal in both keep their input order.
QList<Capability> shownCapabilities(const QList<Capability>& capabilities) {
    QList<Capability> shown;
    for (const Capability& c : capabilities) {
        if (c.slug != u"authentication") {
            shown.push_back(c);
        }
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Capability& a, const Capability& b) {
        const qint64 ra = Capability::displayOrder(a.slug);
        const qint64 rb = Capability::displayOrder(b.slug);
        if (ra != rb) {
            return ra < rb;
        }
        return a.name < b.name;
    });
    return shown;
}

// Joins the names in the order given. Calendar and Email give "calendars and mailboxes"; adding
// Contact gives "calendars, mailboxes, and contacts". A name without a mapping is only lowercased,
// and an empty list gives "items", so the phrase is never blank.
QString discoverableItemsPhrase(const QList<Capability>& shown) {
    QStringList words;
    for (const Capability& c : shown) {
        const QString lower = c.name.toLower();
        if (lower == u"calendar") {
            words << QStringLiteral("calendars");
        } else if (lower == u"email") {
            words << QStringLiteral("mailboxes");
        } else if (lower == u"contact") {
            words << QStringLiteral("contacts");
        } else if (lower == u"task") {
            words << QStringLiteral("task lists");
        } else {
            words << lower;
        }
    }
    if (words.isEmpty()) {
        return QStringLiteral("items");
    }
    if (words.size() == 1) {
        return words.first();
    }
    if (words.size() == 2) {
        return words[0] + QStringLiteral(" and ") + words[1];
    }
    // takeLast also removes the word, so the join covers just the words before the final "and".
    const QString last = words.takeLast();
    return words.join(QStringLiteral(", ")) + QStringLiteral(", and ") + last;
}

QString channelGroupIconName(const QString& label) {
    const QString lower = label.toLower();
    if (lower == u"calendar") {
        return QStringLiteral("calendar");
    }
    if (lower == u"email") {
        return QStringLiteral("envelope.fill");
    }
    if (lower == u"contacts") {
        return QStringLiteral("person.2.fill");
    }
    return QStringLiteral("folder.fill");
}

// A number stored as a JSON string counts as absent, since nothing is converted.
std::optional<double> channelMetadataNumber(const Channel& channel, const QString& key) {
    const auto value = metadataValue(channel, key);
    if (!value || !value->isDouble()) {
        return std::nullopt;
    }
    return value->toDouble();
}

std::optional<QString> channelMetadataText(const Channel& channel, const QString& key) {
    const auto value = metadataValue(channel, key);
    if (!value || !value->isString()) {
        return std::nullopt;
    }
    return value->toString();
}

bool channelIsOwner(const Channel& channel) {
    // An absent or non-string role is nullopt, which never equals a string, so the result is then
    // false. The match is case-sensitive.
    return channelMetadataText(channel, QStringLiteral("access_role")) == QStringLiteral("owner");
}

bool channelIsPrimary(const Channel& channel) {
    const auto value = metadataValue(channel, QStringLiteral("primary"));
    // Only a JSON true counts; the string "true" or the number 1 does not.
    return value && value->isBool() && value->toBool();
}

ChannelStatusLines channelStatusLines(const Channel& channel, Instant now) {
    ChannelStatusLines lines;
    if (channel.state) {
        const ChannelState& state = *channel.state;
        // A non-empty error hides the last success time. An empty error string is treated as no
        // error, so the synced line can still appear.
        if (state.lastError && !state.lastError->isEmpty()) {
            lines.error = *state.lastError;
        } else if (state.lastSuccessAt) {
            lines.synced =
                QStringLiteral("Synced ") + relativeTimeString(Instant{*state.lastSuccessAt}, now);
        }
        // Independent of the error and synced lines, so it can accompany either. The comparison is
        // strict: a recovery exactly 14 days old is no longer shown.
        if (state.lastCursorRecoveryAt &&
            *state.lastCursorRecoveryAt > now.secondsSince1970 - kCursorRecoveryWindowSeconds) {
            lines.recovery = QStringLiteral("Recovered from provider cursor loss ") +
                             relativeTimeString(Instant{*state.lastCursorRecoveryAt}, now);
        }
    }
    // The order of these tests sets the priority. A text reason wins even when a webhook id
    // exists. Otherwise push counts as active only with both a webhook id and a numeric expiry; an
    // id alone reads as polling.
    if (const auto reason =
            channelMetadataText(channel, QStringLiteral("webhook_unsupported_reason"))) {
        lines.push = QStringLiteral("Push unavailable \u2014 ") + *reason;
    } else if (!metadataValue(channel, QStringLiteral("webhook_id"))) {
        lines.push = QStringLiteral("Polling");
    } else if (const auto expiresMs =
                   channelMetadataNumber(channel, QStringLiteral("webhook_expires_at_ms"))) {
        // The expiry is in milliseconds while Instant takes seconds: 1,700,000,000,000 becomes
        // 1,700,000,000.
        lines.push = QStringLiteral("Push active \u00b7 renews ") +
                     relativeTimeString(Instant{*expiresMs / 1000.0}, now);
    } else {
        lines.push = QStringLiteral("Polling");
    }
    return lines;
}

// ---- rows

ChannelRowsModel::ChannelRowsModel(std::function<Instant()> now, QObject* parent)
    : KeyedListModel(parent), now_(std::move(now)) {}

int ChannelRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent, meaning a row, has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ChannelRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) {
        return {};
    }
    const Channel& channel = rows_[index.row()];
    switch (role) {
        case ChannelIdRole:
            return uuidUpper(channel.id);
        case NameRole:
            return channel.name;
        case EnabledRole:
            return channel.enabled;
        case CapabilityRole:
            return channel.capability;
        case IsCalendarRole:
            return channel.capability == u"calendar";
        case IsPrimaryRole:
            return channelIsPrimary(channel);
        case IsOwnerRole:
            return channelIsOwner(channel);
        case ColorTextRole: {
            // Empty: the accent colour.
            const auto text = channelMetadataText(channel, QStringLiteral("background_color"));
            return text.value_or(QString());
        }
        case ErrorTextRole:
            // The status lines are rebuilt for each of these four roles with a fresh clock
            // reading, so relative times are correct as of the read.
            return channelStatusLines(channel, now_()).error;
        case SyncedTextRole:
            return channelStatusLines(channel, now_()).synced;
        case RecoveryTextRole:
            return channelStatusLines(channel, now_()).recovery;
        case PushTextRole:
            return channelStatusLines(channel, now_()).push;
        default:
            return {};
    }
}

QHash<int, QByteArray> ChannelRowsModel::roleNames() const {
    // These names are what QML delegates bind to, so renaming one breaks them. "channelEnabled"
    // also avoids the enabled property that QML items already have.
    return {{ChannelIdRole, "channelId"},       {NameRole, "name"},
            {EnabledRole, "channelEnabled"},    {CapabilityRole, "capability"},
            {IsCalendarRole, "isCalendar"},     {IsPrimaryRole, "isPrimary"},
            {IsOwnerRole, "isOwner"},           {ColorTextRole, "colorText"},
            {ErrorTextRole, "errorText"},       {SyncedTextRole, "syncedText"},
            {RecoveryTextRole, "recoveryText"}, {PushTextRole, "pushText"}};
}

void ChannelRowsModel::setChannels(const QList<Channel>& channels) {
    const int before = count();
    applyKeyedDiff(
        rows_, channels, [](const Channel& c) { return c.id.toString(); },
        [this](Channel& had, const Channel& want, int row) {
            // Unchanged channels emit nothing, which spares their delegates a refresh.
            if (had != want) {
                had = want;
                emit dataChanged(index(row), index(row));
            }
        });
    // Compares sizes only: swapping one channel for another leaves the count alone and sends no
    // signal.
    if (count() != before) {
        emit countChanged();
    }
}

// ---- groups

ChannelGroupsModel::ChannelGroupsModel(std::function<Instant()> now, QObject* parent)
    : KeyedListModel(parent), now_(std::move(now)) {}

int ChannelGroupsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(groups_.size());
}

QVariant ChannelGroupsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= groups_.size()) {
        return {};
    }
    const Entry& entry = groups_[index.row()];
    switch (role) {
        case LabelRole:
            return entry.group.label;
        case IconNameRole:
            return channelGroupIconName(entry.group.label);
        case CountTextRole: {
            const auto enabled =
                std::count_if(entry.group.channels.cbegin(), entry.group.channels.cend(),
                              [](const Channel& c) { return c.enabled; });
            // With two of five channels enabled this reads "2 of 5 enabled".
            return QStringLiteral("%1 of %2 enabled").arg(enabled).arg(entry.group.channels.size());
        }
        case HasCalendarControlsRole:
            return entry.group.hasCalendarControls;
        case RowsRole:
            // Handed out as a QObject pointer so that QML can use it as the model of a nested
            // view.
            return QVariant::fromValue(static_cast<QObject*>(entry.rows));
        default:
            return {};
    }
}

QHash<int, QByteArray> ChannelGroupsModel::roleNames() const {
    return {{LabelRole, "label"},
            {IconNameRole, "iconName"},
            {CountTextRole, "countText"},
            {HasCalendarControlsRole, "hasCalendarControls"},
            {RowsRole, "rows"}};
}

QStringList ChannelGroupsModel::labels() const {
    QStringList out;
    for (const Entry& e : groups_) {
        out << e.group.label;
    }
    return out;
}

// Gives nullptr for an unknown label. The returned model belongs to this object and is deleted
// after its group leaves, so callers should not keep the pointer across setGroups.
ChannelRowsModel* ChannelGroupsModel::rows(const QString& label) const {
    for (const Entry& e : groups_) {
        if (e.group.label == label) {
            return e.rows;
        }
    }
    return nullptr;
}

// Labels act as keys and must be unique, as channelGroups makes them. Going from Calendar and
// Email to Calendar and Contacts keeps Calendar's rows model, creates one for Contacts and
// discards Email's; the count stays at 2, so countChanged is not emitted.
void ChannelGroupsModel::setGroups(const QList<ChannelGroup>& groups) {
    const int before = count();
    // A group that stays keeps its rows model (and so its rows' view state); a new group gets
    // its model before it is inserted.
    QList<Entry> wanted;
    wanted.reserve(groups.size());
    for (const ChannelGroup& g : groups) {
        ChannelRowsModel* rows = this->rows(g.label);
        if (rows == nullptr) {
            // Parented to this model, which therefore deletes any rows models still alive when it
            // is destroyed.
            rows = new ChannelRowsModel(now_, this);
            rows->setChannels(g.channels);
        }
        wanted.push_back(Entry{g, rows});
    }
    // Has to be collected before the diff, which drops the departing entries from groups_ and with
    // them the pointers to their rows models.
    QList<ChannelRowsModel*> leaving;
    for (const Entry& e : groups_) {
        if (!std::any_of(groups.cbegin(), groups.cend(),
                         [&](const ChannelGroup& g) { return g.label == e.group.label; })) {
            leaving.push_back(e.rows);
        }
    }
    applyKeyedDiff(
        groups_, wanted, [](const Entry& e) { return e.group.label; },
        [this](Entry& had, const Entry& want, int row) {
            if (!(had.group == want.group)) {
                // had.rows is left alone because a kept group's wanted entry carries the same
                // pointer. The nested model gets its channels first, then dataChanged makes views
                // reread group roles such as the enabled count.
                had.group = want.group;
                had.rows->setChannels(want.group.channels);
                emit dataChanged(index(row), index(row));
            }
        });
    for (ChannelRowsModel* rows : leaving) {
        // Runs after the entries have left groups_, and deletion waits for the event loop, so a
        // view still finishing with the rows model does not lose it mid-call.
        rows->deleteLater();
    }
    if (count() != before) {
        emit countChanged();
    }
}

}  // namespace corvanta::desktop

#include "moc_channel_rows.cpp"
