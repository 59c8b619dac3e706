/*
 * Feeds the messages home from live queries for channels, connections, unread counts and the
 * outbox count, plus the label catalogs. Changes to channels or connections go through
 * `followAccounts`, which rebuilds the account sections and syncs the catalogs; the other results
 * lead straight to `changed`. The first listener of `changed` drops the cached section list,
 * rebuilds it and emits `sectionsChanged` only if it differs. The open functions look up ids among
 * the accounts currently shown and pass a route to the navigate callback.
 */
#include "messageshome/messages_home_controller.hpp"

#include <QPointer>
#include <QVariantMap>
#include <cmath>

#include "data/account_fence.hpp"
#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "data/message_rows.hpp"
#include "data/outbox_rows.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace {

// The text form of a channel id towards the UI. `account` compares against the same form, so ids
// handed out in `sections` find their way back.
QString idText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

QVariant logoValue(const Source& source) {
    if (!source.logo) {
        return {};
    }
    return QVariantMap{{QStringLiteral("format"), source.logo->format},
                       {QStringLiteral("content"), source.logo->content}};
}

using UnreadTable = QHash<QUuid, qint64>;

// The count a read answered; 0 when it ended without one (it threw, or its queue went away).
qint64 countOf(const QFuture<qint64>& f) {
    try {
        return f.resultCount() > 0 ? f.result() : 0;
    } catch (...) {
        return 0;
    }
}

// One count after the other, never two at once.
void countUnreadFrom(QObject* context, MessagesHomeSources& sources, const QList<QUuid>& ids,
                     qsizetype at, UnreadTable table,
                     const LiveQuery<UnreadTable>::Deliver& deliver) {
    // Also the direct way out for an empty id list, which delivers an empty table at once.
    if (at >= ids.size()) {
        deliver(std::move(table));
        return;
    }
    // The table travels through the chain by move, one step per channel. `sources` is held by
    // reference and must therefore outlive the reads.
    thenOn(context, sources.unreadCount(ids.at(at)),
           [context, &sources, ids, at, table = std::move(table),
            deliver](const QFuture<qint64>& f) mutable {
               // A failed count is entered as 0 and the chain goes on, so one bad channel does not
               // hold back the counts of the others.
               table.insert(ids.at(at), countOf(f));
               countUnreadFrom(context, sources, ids, at + 1, std::move(table), deliver);
           });
}

}  // namespace

// n columns need 150n + 6(n - 1) of width, which gives n = floor((width + 6) / 156). A width of
// 306 fits two columns, 305 only one.
int labelGridColumns(double width) {
    constexpr double kMinimum = 150;
    constexpr double kGap = 6;
    const double n = std::floor((width + kGap) / (kMinimum + kGap));
    // The finite check covers NaN, for which `n < 1` is false, and infinity; both give one column
    // and never reach the cast.
    return n < 1 || !std::isfinite(n) ? 1 : static_cast<int>(n);
}

QList<Channel> MessagesHomeSourcesOver::channels() {
    return data_.channels();
}

QList<Connection> MessagesHomeSourcesOver::connections() {
    return data_.connections();
}

QFuture<qint64> MessagesHomeSourcesOver::unreadCount(const QUuid& channelId) {
    return messages_.queryUnreadMessageCount(channelId, std::nullopt);
}

// On the database queue, and only from the database open when the read was asked for.
QFuture<qint64> MessagesHomeSourcesOver::outboxCount() {
    return outbox_.queryOutboxCount();
}

QFuture<MessageLabelCatalogModel::Result> MessagesHomeSourcesOver::labelCatalog(
    const QUuid& channelId) {
    return messages_.queryMessageLabelCatalog(channelId);
}

MessagesHomeController::MessagesHomeController(MessagesHomeServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Set before the queries are built, because they take the change center from `options`. The
    // destructor uses the same pointer to remove its observer.
    changes_ = services_.changes != nullptr ? services_.changes : &ChangeCenter::shared();
    LiveQueryBase::Options options;
    options.center = changes_;
    options.scheduler = services_.scheduler;

    channels_ = std::make_unique<LiveQuery<QList<Channel>>>(
        changes::channelsUpdated, LiveQueryBase::Filter{}, QList<Channel>{},
        [this](LiveQuery<QList<Channel>>::Deliver deliver) {
            deliver(services_.sources.channels());
        },
        options);
    connections_ = std::make_unique<LiveQuery<QList<Connection>>>(
        changes::connectionsUpdated, LiveQueryBase::Filter{}, QList<Connection>{},
        [this](LiveQuery<QList<Connection>>::Deliver deliver) {
            deliver(services_.sources.connections());
        },
        options);
    unread_ = std::make_unique<LiveQuery<UnreadTable>>(
        changes::messagesUpdated, LiveQueryBase::Filter{}, UnreadTable{},
        [this](LiveQuery<UnreadTable>::Deliver deliver) {
            // Every message channel, enabled or not; other capabilities are not counted.
            QList<QUuid> ids;
            // The channel list is read anew on each run instead of being taken from `channels_`,
            // so the count does not depend on which query ran first.
            for (const Channel& c : services_.sources.channels()) {
                if (messageAccountCapabilities().contains(c.capability)) {
                    ids.append(c.id);
                }
            }
            countUnreadFrom(this, services_.sources, ids, 0, {}, deliver);
        },
        options);
    // Only the reference to the sources is captured, not the controller, so the loader depends on
    // the sources staying alive.
    catalogs_ = std::make_unique<MessageLabelCatalogModel>(
        [&sources = services_.sources](const QUuid& id) { return sources.labelCatalog(id); });
    outbox_ = std::make_unique<LiveQuery<qint64>>(
        changes::actionQueueChanged, LiveQueryBase::Filter{}, qint64{0},
        [this](LiveQuery<qint64>::Deliver deliver) {
            // A failed read counts as 0, which makes the outbox tile disappear rather than show a
            // stale number.
            thenOn(this, services_.sources.outboxCount(),
                   [deliver](const QFuture<qint64>& f) { deliver(countOf(f)); });
        },
        options);

    // First of the connections to `changed`: whoever reads on it reads what changed.
    connect(this, &MessagesHomeController::changed, this, [this] {
        // The cache must go before `sections()` is called, or the comparison would see the old
        // list. The rebuilt list stays cached for the listeners that follow. A new outbox count,
        // for example, fires `changed`, but the sections come out equal and `sectionsChanged` is
        // not emitted.
        sections_.reset();
        if (QVariantList now = sections(); now != shownSections_) {
            shownSections_ = std::move(now);
            emit sectionsChanged();
        }
    });
    connect(channels_.get(), &LiveQueryBase::resultChanged, this,
            &MessagesHomeController::followAccounts);
    connect(connections_.get(), &LiveQueryBase::resultChanged, this,
            &MessagesHomeController::followAccounts);
    connect(unread_.get(), &LiveQueryBase::resultChanged, this, &MessagesHomeController::changed);
    connect(outbox_.get(), &LiveQueryBase::resultChanged, this, &MessagesHomeController::changed);
    connect(catalogs_.get(), &MessageLabelCatalogModel::entriesChanged, this,
            &MessagesHomeController::changed);

    // Synced labels can change while the accounts stay the same, so this reloads each shown
    // channel, including those that already have a catalog.
    labelsToken_ = observeQueued(*changes_, changes::labelsUpdated, this,
                                 [this](const ChangeNotification&) { syncLabelCatalogs(true); });
    // The first run, over no accounts yet.
    followAccounts();
}

MessagesHomeController::~MessagesHomeController() {
    // The change center can outlive the controller, as the shared one does, so the observer has to
    // be taken out explicitly.
    changes_->remove(labelsToken_);
}

// Built on first use and kept until `followAccounts` drops it. The returned reference points into
// that cache, so don't hold it across a change of channels or connections. `accountBuilds_` counts
// the actual builds.
const QList<MessageAccountSection>& MessagesHomeController::accountSections() const {
    if (!accountSections_) {
        ++accountBuilds_;
        accountSections_ = messageAccountSections(
            messageNavigationAccounts(channels_->result(), connections_->result()));
    }
    return *accountSections_;
}

// Sums the whole unread table, which also covers message channels that are disabled and hence not
// listed in the sections.
qint64 MessagesHomeController::allAccountsUnread() const {
    qint64 sum = 0;
    for (const qint64 n : unread_->result()) {
        sum += n;
    }
    return sum;
}

qint64 MessagesHomeController::unreadCount(const QUuid& channelId) const {
    return unread_->result().value(channelId, 0);
}

void MessagesHomeController::followAccounts() {
    // Dropped first, because the catalog sync below already triggers `changed`, and its listeners
    // must see the new accounts.
    accountSections_.reset();
    QList<QUuid> ids;
    for (const MessageNavigationAccount& a : allAccounts(accountSections())) {
        ids.append(a.id());
    }
    // The ids are compared in display order. Renaming an account without moving it leaves them
    // equal and skips the sync; an addition, a removal or a move runs it, and without `force` only
    // channels lacking an entry are loaded. The ids are stored before the sync so that listeners
    // reached from it find them up to date.
    if (syncedIds_ != ids) {
        syncedIds_ = ids;
        syncLabelCatalogs(false);
    }
    // Emitted even when the ids are unchanged, since a name, a source or a logo may have changed.
    emit changed();
}

void MessagesHomeController::syncLabelCatalogs(bool force) {
    QList<Channel> channels;
    for (const MessageNavigationAccount& a : allAccounts(accountSections())) {
        channels.append(a.channel);
    }
    catalogs_->refresh(channels, force);
}

QVariantList MessagesHomeController::tiles() const {
    // The texts are read as Latin-1, so a title with characters beyond that range needs a
    // different conversion.
    const auto tile = [](const char* key, const char* symbol, const char* title,
                         const char* subtitle, qint64 count) {
        return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                           {QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("title"), QString::fromLatin1(title)},
                           {QStringLiteral("subtitle"), QString::fromLatin1(subtitle)},
                           {QStringLiteral("count"), count}};
    };
    QVariantList out{tile("allMessages", "tray.2", "All messages", "Every account, unified",
                          allAccountsUnread()),
                     tile("senders", "person.2", "Senders", "See who fills your inbox", 0)};
    // An empty outbox gets no tile, so the list has two or three entries.
    if (outboxCount() >= 1) {
        out.append(tile("outbox", "tray.full", "Outbox", "Scheduled and not sent", outboxCount()));
    }
    return out;
}

// The order of the checks is the priority: labels, then loading, then error, then empty. Labels
// already loaded therefore stay on screen while a reload runs or after it failed.
QVariantMap MessagesHomeController::labelsPanel(const QUuid& channelId) const {
    const std::optional<MessageLabelCatalogModel::Entry> e = catalogs_->entry(channelId);
    // A catalog without labels falls through, so a reload or an error can still be reported for
    // it.
    if (e && e->catalog && !e->catalog->labels.isEmpty()) {
        const bool folders = e->catalog->mode == u"folders";
        QVariantList labels;
        for (const MessageLabel& l : e->catalog->labels) {
            // The conversations' count when given, even 0; else the messages'.
            const qint64 count = l.threadsUnread ? *l.threadsUnread : l.messagesUnread.value_or(0);
            labels.append(QVariantMap{{QStringLiteral("id"), l.id},
                                      {QStringLiteral("name"), l.name},
                                      {QStringLiteral("count"), count}});
        }
        return {
            {QStringLiteral("state"), QStringLiteral("grid")},
            {QStringLiteral("heading"),
             folders ? QStringLiteral("FOLDERS") : QStringLiteral("LABELS")},
            {QStringLiteral("symbol"), folders ? QStringLiteral("folder") : QStringLiteral("tag")},
            {QStringLiteral("labels"), labels}};
    }
    if (e && e->isLoading) {
        return {{QStringLiteral("state"), QStringLiteral("loading")},
                {QStringLiteral("message"), QStringLiteral("Loading labels and folders…")}};
    }
    if (e && e->error) {
        const bool unavailable =
            e->error->kind == MessageLabelCatalogError::Kind::storageUnavailable;
        return {{QStringLiteral("state"), QStringLiteral("error")},
                {QStringLiteral("message"),
                 unavailable ? QStringLiteral("Labels will appear after local storage finishes "
                                              "opening.")
                             : QStringLiteral("Labels couldn't be loaded. Try again.")}};
    }
    // Reached when the channel has no entry, or when its last load succeeded but brought no
    // labels.
    return {{QStringLiteral("state"), QStringLiteral("empty")},
            {QStringLiteral("message"),
             QStringLiteral("No provider labels or folders have synced for this account yet.")}};
}

// Cached until the next `changed`, because building it creates a panel for each account.
// `listBuilds_` counts the builds, not the calls.
QVariantList MessagesHomeController::sections() const {
    if (sections_) {
        return *sections_;
    }
    ++listBuilds_;
    QVariantList out;
    for (const MessageAccountSection& s : accountSections()) {
        QVariantList accounts;
        for (const MessageNavigationAccount& a : s.accounts) {
            accounts.append(QVariantMap{
                {QStringLiteral("channelId"), idText(a.id())},
                {QStringLiteral("title"), a.title()},
                {QStringLiteral("subtitle"), a.subtitle()},
                {QStringLiteral("count"), unreadCount(a.id())},
                {QStringLiteral("tintColor"),
                 services_.tintColor ? QVariant(services_.tintColor(a.id())) : QVariant()},
                {QStringLiteral("panel"), labelsPanel(a.id())}});
        }
        out.append(QVariantMap{
            {QStringLiteral("title"), s.source ? s.source->name : QStringLiteral("Other")},
            {QStringLiteral("hasSource"), s.source.has_value()},
            {QStringLiteral("sourceSlug"), s.source ? s.source->slug : QString()},
            {QStringLiteral("logo"), s.source ? logoValue(*s.source) : QVariant()},
            {QStringLiteral("accounts"), accounts}});
    }
    sections_ = out;
    return out;
}

// Searches only the accounts shown now. An id from a row that has since been disabled or removed
// gives nothing, and the callers then do nothing.
std::optional<MessageNavigationAccount> MessagesHomeController::account(
    const QString& channelId) const {
    for (const MessageNavigationAccount& a : allAccounts(accountSections())) {
        if (idText(a.id()) == channelId) {
            return a;
        }
    }
    return std::nullopt;
}

void MessagesHomeController::open(const ViewState& route) {
    // Without a navigate callback, opening has no effect.
    if (services_.navigate) {
        services_.navigate(route);
    }
}

void MessagesHomeController::openAllMessages() {
    open(ViewState::messageList(MessageFilter{MessageFilter::All{}}));
}

void MessagesHomeController::openSenders() {
    open(ViewState::plain(ViewState::Kind::senders));
}

void MessagesHomeController::openOutbox() {
    open(ViewState::plain(ViewState::Kind::scheduledMessages));
}

void MessagesHomeController::addConnection() {
    open(ViewState::plain(ViewState::Kind::addConnection));
}

void MessagesHomeController::openAccount(const QString& channelId) {
    if (const auto a = account(channelId)) {
        open(ViewState::messageList(MessageFilter{MessageFilter::OfChannel{a->channel}}));
    }
}

void MessagesHomeController::openLabel(const QString& channelId, const QString& labelId) {
    const auto a = account(channelId);
    if (!a) {
        return;
    }
    const auto e = catalogs_->entry(a->id());
    // A loading entry is no obstacle: its last good catalog is enough to resolve the label.
    // Without a catalog, or with an id it does not contain, nothing opens.
    if (!e || !e->catalog) {
        return;
    }
    for (const MessageLabel& l : e->catalog->labels) {
        if (l.id == labelId) {
            open(ViewState::messageList(
                MessageFilter{MessageFilter::OfChannelLabel{a->channel, l}}));
            return;
        }
    }
}

void MessagesHomeController::retryLabels(const QString& channelId) {
    if (const auto a = account(channelId)) {
        // Goes to `load` directly, since `refresh` with this one channel would prune the entries
        // of all the others.
        catalogs_->load(a->channel);
    }
}

}  // namespace corvanta::desktop

#include "moc_messages_home_controller.cpp"
