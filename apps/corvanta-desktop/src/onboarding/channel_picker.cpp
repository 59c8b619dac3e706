/*
 * Offers the channels of the active connections as switches and carries the changed ones to the
 * cloud and to local storage. Two live queries supply the stored lists, and pendingEnabled_ holds
 * the choices laid over them, so reading a switch asks that map first. save() starts the coroutine
 * runSave(), which sends one PATCH at a time through sendChannelUpdate() and stores the outcome
 * through storeByConnection(). isSaving_ guards the run: it is set before the coroutine starts and
 * cleared when the run fails or completes.
 */
#include "onboarding/channel_picker.hpp"

#include <QJsonObject>
#include <QLocale>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <utility>

#include "cloud/api_client.hpp"
#include "cloud/cloud_json.hpp"
#include "data/change_names.hpp"
#include "data/channel_rows.hpp"
#include "data/data_manager.hpp"
#include "models/capability.hpp"
#include "models/uuid_text.hpp"
#include "onboarding/remote_text.hpp"

namespace corvanta::desktop {

namespace {

// An absent status counts as active. The comparison is exact, so "Active" does not match.
bool isActive(const Connection& connection) {
    return !connection.status || *connection.status == QLatin1String("active");
}

// Header names compare without regard to case, and a header with an empty value counts as missing.
bool hasHeader(const HttpRequest& request, const QByteArray& name) {
    return std::any_of(request.headers.cbegin(), request.headers.cend(), [&name](const auto& h) {
        return h.first.compare(name, Qt::CaseInsensitive) == 0 && !h.second.isEmpty();
    });
}

// One channel's switch sent to the cloud: PATCH /channels/<ID> {"enabled": ...}, answered with
// the channel as the cloud now holds it. The client builds the request only for an https
// address (or a loopback one) and sends it on its own pool; a request that would go out
// without the user's token is refused here, before anything is sent.
QCoro::Task<std::expected<Channel, cloud::APIError>> sendChannelUpdate(
    std::shared_ptr<cloud::APIClient> api, QUuid id, bool enabled) {
    if (!api) {
        co_return std::unexpected(cloud::APIError::invalidURL());
    }
    QCoro::Task<std::expected<HttpRequest, cloud::APIError>> building =
        api->makeRequest(QStringLiteral("/channels/") + uuidUpper(id), "PATCH",
                         cloud::jsonBody(QJsonObject{{QStringLiteral("enabled"), enabled}}));
    std::expected<HttpRequest, cloud::APIError> request = co_await std::move(building);
    if (!request) {
        co_return std::unexpected(request.error());
    }
    if (!hasHeader(*request, "Authorization")) {
        co_return std::unexpected(cloud::APIError::unauthorized());
    }
    cloud::ResponseType<Channel> type;
    type.read = [](const QJsonValue& v) { return readChannel(v, kCloudCoder); };
    QCoro::Task<std::expected<Channel, cloud::APIError>> sending =
        api->request(std::move(*request), type);
    co_return co_await std::move(sending);
}

// Code-point order (QString's own compares UTF-16 units).
int compareCodePoints(const QString& a, const QString& b) {
    // The two orders differ above U+FFFF: U+1F600 begins with the UTF-16 unit D83D and would sort
    // before U+FF5E, but by code point FF5E comes first.
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    const auto r =
        std::lexicographical_compare_three_way(x.cbegin(), x.cend(), y.cbegin(), y.cend());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace

QCollator channelNameCollator() {
    // The "C" locale's collator compares code units and ignores the numeric mode: an unset
    // locale sorts as English instead, so that "item 2" still comes before "item 10".
    QLocale locale;
    if (locale.language() == QLocale::C) {
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    }
    QCollator collator{locale};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    return collator;
}

// Comparing the capability texts before the names keeps equal texts next to each other, which
// groups() relies on. "Email" and "email" may share a display order; the code points then put
// "Email" first (0x45 before 0x65). Channels equal in all three keys count as equivalent, so a
// stable sort leaves them in their stored order.
bool pickChannelsOrder(const Channel& a, const Channel& b, const QCollator& names) {
    const qint64 oa = Capability::displayOrder(a.capability);
    const qint64 ob = Capability::displayOrder(b.capability);
    if (oa != ob) {
        return oa < ob;
    }
    if (a.capability != b.capability) {
        return compareCodePoints(a.capability, b.capability) < 0;
    }
    return names.compare(a.name, b.name) < 0;
}

QString pickChannelsGroupTitle(const QString& capability) {
    // A temporary channel with just the capability set, so that a group title and the fallback
    // title of an unnamed row come from the same wording.
    Channel channel;
    channel.capability = capability;
    return channel.capabilityDisplayName();
}

OnboardingPickChannelsController::OnboardingPickChannelsController(PickChannelsServices services,
                                                                   std::function<void()> onComplete,
                                                                   std::function<void()> onSkip,
                                                                   QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      onComplete_(std::move(onComplete)),
      onSkip_(std::move(onSkip)),
      names_(channelNameCollator()) {
    // Both loaders hold this guarded pointer, so a load after the data manager is gone delivers an
    // empty list.
    const QPointer<DataManager> dm = services_.dataManager;
    liveChannels_ = std::make_unique<LiveQuery<QList<Channel>>>(
        changes::channelsUpdated, nullptr, QList<Channel>{},
        [dm](LiveQuery<QList<Channel>>::Deliver deliver) {
            deliver(dm ? dm->channels() : QList<Channel>{});
        },
        services_.live);
    liveConnections_ = std::make_unique<LiveQuery<QList<Connection>>>(
        changes::connectionsUpdated, nullptr, QList<Connection>{},
        [dm](LiveQuery<QList<Connection>>::Deliver deliver) {
            deliver(dm ? dm->connections(std::nullopt, QSet<QString>{}) : QList<Connection>{});
        },
        services_.live);
    for (LiveQueryBase* query : {static_cast<LiveQueryBase*>(liveChannels_.get()),
                                 static_cast<LiveQueryBase*>(liveConnections_.get())}) {
        // A new list can alter the rows as well as the state derived from them, so both signals go
        // out. A flipped switch emits changed() alone, which leaves the row model in place.
        connect(query, &LiveQueryBase::resultChanged, this, [this] {
            emit groupsChanged();
            emit changed();
        });
    }
    // Qt calls slots in the order they were connected. Connected here in the constructor, the
    // counter has already moved when later listeners to changed() read revision().
    connect(this, &OnboardingPickChannelsController::changed, this, [this] { ++revision_; });
}

bool OnboardingPickChannelsController::isChannelOn(const QString& id) const {
    const std::optional<QUuid> parsed = parseUuid(id);
    if (!parsed) {
        return false;
    }
    // Searches every loaded channel, not just the offered ones; an unknown id reads as off, like
    // one that does not parse.
    for (const Channel& channel : liveChannels_->result()) {
        if (channel.id == *parsed) {
            return isEnabled(channel);
        }
    }
    return false;
}

OnboardingPickChannelsController::~OnboardingPickChannelsController() = default;

bool OnboardingPickChannelsController::hasLoaded() const {
    // Both lists are needed: with one still missing, visibleChannels() is empty even if there are
    // channels to offer.
    return liveChannels_->hasLoaded() && liveConnections_->hasLoaded();
}

QList<Channel> OnboardingPickChannelsController::visibleChannels() const {
    QSet<QUuid> active;
    for (const Connection& connection : liveConnections_->result()) {
        if (isActive(connection)) {
            active.insert(connection.id);
        }
    }
    QList<Channel> offered;
    for (const Channel& channel : liveChannels_->result()) {
        if (active.contains(channel.connectionId)) {
            offered.append(channel);
        }
    }
    std::stable_sort(offered.begin(), offered.end(), [this](const Channel& a, const Channel& b) {
        return pickChannelsOrder(a, b, names_);
    });
    return offered;
}

// Once a channel has an entry in pendingEnabled_, that entry decides, even if the stored state
// changes later.
bool OnboardingPickChannelsController::isEnabled(const Channel& channel) const {
    return pendingEnabled_.value(channel.id, channel.enabled);
}

bool OnboardingPickChannelsController::hasEnabledChannel() const {
    // Counts offered channels only, so a choice left over from a channel no longer offered does
    // not enable Continue.
    const QList<Channel> offered = visibleChannels();
    return std::any_of(offered.cbegin(), offered.cend(),
                       [this](const Channel& c) { return isEnabled(c); });
}

QVariantList OnboardingPickChannelsController::groups() const {
    QVariantList out;
    const QList<Channel> offered = visibleChannels();
    // One pass is enough because visibleChannels() puts equal capabilities side by side. The inner
    // loop starts at the row that gave the capability, so it takes at least one row and the outer
    // loop moves on. Rows email, email, tasks give a group of two and a group of one.
    for (qsizetype i = 0; i < offered.size();) {
        const QString capability = offered[i].capability;
        QVariantList rows;
        for (; i < offered.size() && offered[i].capability == capability; ++i) {
            const Channel& c = offered[i];
            const QString title = c.name.isEmpty() ? c.capabilityDisplayName() : c.name;
            // The external id is left out where it would repeat the name. It is compared with the
            // stored name, not the fallback title.
            const bool hasSubtitle = !c.externalId.isEmpty() && c.externalId != c.name;
            rows.append(QVariantMap{
                {QStringLiteral("id"), uuidUpper(c.id)},
                {QStringLiteral("title"), plainRemoteText(title)},
                {QStringLiteral("subtitle"),
                 hasSubtitle ? plainRemoteText(c.externalId) : QString()},
                {QStringLiteral("enabled"), isEnabled(c)},
            });
        }
        out.append(QVariantMap{
            {QStringLiteral("title"),
             plainRemoteText(pickChannelsGroupTitle(capability)).toUpper()},
            {QStringLiteral("rows"), rows},
        });
    }
    return out;
}

void OnboardingPickChannelsController::seedPendingEnabled() {
    for (const Channel& channel : visibleChannels()) {
        // An existing choice is kept, so showing the step again does not undo a switch the user
        // has moved.
        if (!pendingEnabled_.contains(channel.id)) {
            pendingEnabled_.insert(channel.id, channel.enabled);
        }
    }
    emit changed();
}

void OnboardingPickChannelsController::setChannelEnabled(const QString& id, bool enabled) {
    const std::optional<QUuid> parsed = parseUuid(id);
    if (!parsed) {
        return;
    }
    const QList<Channel> offered = visibleChannels();
    // Checked against the current list, so a late click on a row that has since gone leaves no
    // choice behind.
    if (std::none_of(offered.cbegin(), offered.cend(),
                     [&parsed](const Channel& c) { return c.id == *parsed; })) {
        return;
    }
    pendingEnabled_.insert(*parsed, enabled);
    emit changed();
}

void OnboardingPickChannelsController::skip() {
    // Refused during a save, so that a running save and a skip cannot both lead on from the step.
    if (isSaving_) {
        return;
    }
    if (onSkip_) {
        onSkip_();
    }
}

void OnboardingPickChannelsController::save() {
    if (!canContinue()) {
        return;
    }
    // Set before runSave() is called, because a QCoro task starts at once. With nothing to send it
    // runs to its end inside that call and clears the flag; setting it afterwards would leave the
    // step saving for good.
    isSaving_ = true;
    errorMessage_.reset();
    emit changed();
    // A dropped task runs on to its end; it checks that this controller still lives.
    auto task = runSave();
    Q_UNUSED(task);
}

void OnboardingPickChannelsController::storeByConnection(const QList<Channel>& channels,
                                                         const QSet<QUuid>& connections) {
    if (!services_.dataManager) {
        return;
    }
    // A QHash has no fixed order, so this list keeps the connections in the order first met.
    // Channels of X, Y, X give the order X, Y, and X is saved once with both its channels.
    QList<QUuid> order;
    QHash<QUuid, QList<Channel>> byConnection;
    for (const Channel& channel : channels) {
        if (!connections.contains(channel.connectionId)) {
            continue;
        }
        if (!byConnection.contains(channel.connectionId)) {
            order.append(channel.connectionId);
        }
        byConnection[channel.connectionId].append(channel);
    }
    for (const QUuid& connection : order) {
        services_.channels->saveChannels(byConnection.value(connection), connection);
    }
    // The list reads the stored channels again now, so that a retry compares with them.
    if (!order.isEmpty()) {
        liveChannels_->scheduleRefresh(true);
        liveChannels_->loadNow();
    }
}

QCoro::Task<> OnboardingPickChannelsController::runSave() {
    // The controller may be destroyed while a request is awaited. After each wait this pointer is
    // tested before any member is touched.
    const QPointer<OnboardingPickChannelsController> self(this);
    const std::shared_ptr<cloud::APIClient> api = services_.api;
    // The coroutine's own copy: a list reloaded during the save changes neither the loop nor the
    // channel it refers to across the wait.
    const QList<Channel> offered = visibleChannels();
    QList<Channel> results;
    results.reserve(offered.size());
    QSet<QUuid> updatedConnections;
    std::optional<cloud::APIError> failure;
    qsizetype next = 0;
    for (; next < offered.size(); ++next) {
        const Channel& channel = offered[next];
        // Read for each channel: a switch changed meanwhile counts for the ones still to go.
        const bool desired = pendingEnabled_.value(channel.id, channel.enabled);
        // Unchanged channels are passed through unsent, so that results covers every offered
        // channel. With A switched off, B untouched and C switched on, two requests go out and
        // results holds three channels.
        if (desired == channel.enabled) {
            results.append(channel);
            continue;
        }
        QCoro::Task<std::expected<Channel, cloud::APIError>> sending =
            sendChannelUpdate(api, channel.id, desired);
        std::expected<Channel, cloud::APIError> updated = co_await std::move(sending);
        if (!self) {
            co_return;
        }
        if (!updated) {
            failure = updated.error();
            // Leaves next at the refused channel, so the copying below starts with that one, still
            // in its stored state.
            break;
        }
        // The cloud's record, kept under the channel and connection it was sent for.
        Channel stored = std::move(*updated);
        stored.id = channel.id;
        stored.connectionId = channel.connectionId;
        results.append(std::move(stored));
        updatedConnections.insert(channel.connectionId);
    }
    if (failure) {
        // What the cloud took is stored, so that this device agrees with it and the next
        // attempt sends only the rest; the channels not reached stay as they are stored.
        for (qsizetype i = next; i < offered.size(); ++i) {
            results.append(offered[i]);
        }
        // Only connections with at least one accepted update are written, each with all its
        // offered channels. If the very first request fails, the set is empty and nothing is
        // stored.
        storeByConnection(results, updatedConnections);
        errorMessage_ = failure->description();
        isSaving_ = false;
        emit changed();
        co_return;
    }
    // On success each connection with an offered channel is stored, even one where nothing was
    // changed.
    QSet<QUuid> all;
    for (const Channel& channel : results) {
        all.insert(channel.connectionId);
    }
    storeByConnection(results, all);
    const QString key = QString::fromLatin1(kCompletedKey);
    if (services_.settings) {
        services_.settings->setValue(key, true);
    } else {
        QSettings().setValue(key, true);
    }
    isSaving_ = false;
    emit changed();
    // Comes last: the step is already recorded and saving has ended when the callback runs, and no
    // member is used after it.
    if (onComplete_) {
        onComplete_();
    }
}

}  // namespace corvanta::desktop

#include "moc_channel_picker.cpp"
