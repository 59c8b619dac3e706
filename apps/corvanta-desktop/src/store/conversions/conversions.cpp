/*
 * Converts messages, threads, connections and channels between the application's models and the
 * core's storage rows, and holds the text, metadata, date and logging helpers that the other
 * conversions also use. Towards the core a row is always produced; where a caller passes the
 * stored row, values the model cannot carry are taken from it so that saving does not erase them.
 * From the core, a row whose required ids do not parse is dropped, while unknown enumeration texts
 * get a fallback. The verbose-logging switch is process-wide state, read from the settings on
 * first use unless it was set before.
 */
#include "store/conversions/conversions.hpp"

#include <QDate>
#include <QDateTime>
#include <QSettings>
#include <atomic>
#include <cmath>
#include <mutex>

#include "store/conversions/conversion_support.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop::Conversions {

using namespace detail;

namespace {

// -1 until the setting is read.
std::atomic<int> gVerbose{-1};
// Used up either by the first read of the setting or by setVerboseLogging, whichever comes first.
std::once_flag gVerboseRead;

// Whole days between 1970-01-01 and the representable ends of QDate's range are far beyond
// this; the bound keeps the double to integer conversion defined.
constexpr double kMaxDays = 1.0e8;

}  // namespace

// The one coder for dates inside stored JSON documents, used for both writing and reading. Those
// dates count from 2001 while the row columns count from 1970, so mixing the two would shift a
// date by 978307200 seconds. The static is built once, even with several threads, and the
// reference stays valid while the program runs.
const JsonCoder& storedDocumentCoder() {
    static const JsonCoder coder{DateForm::secondsSince2001};
    return coder;
}

// The settings are consulted at most once; later calls cost an atomic load. A change made to the
// stored setting afterwards is not noticed.
bool verboseLoggingEnabled() {
    std::call_once(gVerboseRead, [] {
        int expected = -1;
        const bool on = QSettings().value(QStringLiteral("CorvantaVerboseLogging"), false).toBool();
        // Replaces nothing but the unread mark -1, so a value that is already set stands.
        gVerbose.compare_exchange_strong(expected, on ? 1 : 0);
    });
    return gVerbose.load() == 1;
}

void setVerboseLogging(bool enabled) {
    // The empty call uses up the flag, so a later first query cannot read the setting over this
    // choice. If a read is under way in another thread, this waits for it, and the store below
    // then wins.
    std::call_once(gVerboseRead, [] {});
    gVerbose.store(enabled ? 1 : 0);
}

// Does nothing unless verbose logging is on, so dropped rows normally leave no trace in the log.
void logDrop(const QString& entity, const QString& id, const QString& reason) {
    if (!verboseLoggingEnabled()) {
        return;
    }
    storeLog(QStringLiteral("[Conversions] dropped ") + entity + QStringLiteral(" row '") + id +
             QStringLiteral("': ") + reason);
}

QString fromCoreText(const std::string& text) {
    return QString::fromStdString(text);
}

// Absent and empty stay different: no text gives no value, and an empty text gives an empty
// string.
std::optional<QString> fromCoreText(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    return QString::fromStdString(*text);
}

// The core's texts are UTF-8; both directions convert between that and QString's UTF-16.
std::string toCoreText(const QString& text) {
    return text.toStdString();
}

std::optional<std::string> toCoreText(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    return text->toStdString();
}

// Nothing means the text is absent, not JSON, not an object, or not readable as a map. coreMessage
// and coreChannel also use this result to tell whether stored metadata was unreadable.
std::optional<AnyMap> decodeMetadata(const std::optional<std::string>& text) {
    const auto doc = parseJson(text);
    if (!doc || !doc->isObject()) {
        return std::nullopt;
    }
    auto map = readAnyMap(QJsonValue(doc->object()));
    if (!map) {
        return std::nullopt;
    }
    return std::move(*map);
}

// Remembers the result for each distinct text, failures included, so rows that share the same
// metadata parse it once. The caller gets its own copy.
std::optional<AnyMap> MetadataDecoder::decode(const std::string& text) {
    if (const auto found = decoded_.find(text); found != decoded_.end()) {
        return found->second;
    }
    auto map = decodeMetadata(text);
    // Once full, the cache keeps what it has and evicts nothing; further texts are decoded each
    // time, with the same results. This bounds the number of texts held.
    if (decoded_.size() < kMaxTexts) {
        decoded_.emplace(text, map);
    }
    return map;
}

// An element that does not read as text makes the whole result absent; callers choose whether that
// means an empty list.
std::optional<QList<QString>> decodeStringArray(const std::optional<std::string>& text) {
    return decodeArray<QString>(text, readText);
}

std::string messageMetadataJSON(const std::optional<AnyMap>& metadata) {
    if (!metadata) {
        return "{}";
    }
    return encodeObject(writeAnyMap(*metadata));
}

// Turns a stored day into the moment that day starts in `zone`. Any time within the UTC day gives
// the same answer: 864000 and 867600 both floor to day 10. Flooring also puts -1 on day -1, the
// last day of 1969, where truncation would give day 0.
Instant dateOnlyDate(double storedSeconds, const QTimeZone& zone) {
    const double days = std::floor(storedSeconds / 86400.0);
    // Must precede the cast below: converting a NaN, an infinity or a huge double to an integer is
    // undefined. Such values are returned unchanged.
    if (!std::isfinite(days) || std::fabs(days) > kMaxDays) {
        return {storedSeconds};
    }
    const QDate day = QDate(1970, 1, 1).addDays(static_cast<qint64>(days));
    // startOfDay gives the first moment that exists, which is later than midnight on days when a
    // clock change skips midnight.
    const QDateTime start = day.startOfDay(zone);
    if (!day.isValid() || !start.isValid()) {
        return {storedSeconds};
    }
    return {static_cast<double>(start.toSecsSinceEpoch())};
}

// The reverse of dateOnlyDate: finds the calendar day of the moment in `zone` and stores its UTC
// midnight. At UTC-5, both 882000 (local midnight of day 10) and 900000 (five hours later) give
// 864000. A value that is not finite or is out of range comes back unchanged.
double storedDateOnlySeconds(Instant date, const QTimeZone& zone) {
    const double s = date.secondsSince1970;
    if (!std::isfinite(s) || std::fabs(s) > kMaxDays * 86400.0) {
        return s;
    }
    // Floored, not truncated, so that moments just before 1970 stay on their side: -0.0005 seconds
    // becomes -1 millisecond, not 0, which would be the next day in UTC. The bound above keeps the
    // product within 64 bits.
    const auto millis = static_cast<qint64>(std::floor(s * 1000.0));
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, zone);
    if (!local.isValid() || !local.date().isValid()) {
        return s;
    }
    return static_cast<double>(QDate(1970, 1, 1).daysTo(local.date())) * 86400.0;
}

// ---- messages ----------------------------------------------------------------------------------

corvanta_core::Message coreMessage(const Message& message,
                                   const std::optional<corvanta_core::Message>& stored) {
    // `stored` is the row already held for this message, if there is one. It supplies only what
    // the message itself cannot express.
    corvanta_core::Message row;
    row.id = coreId(message.id);
    row.channel_id = coreId(message.channelId);
    row.key = toCoreText(message.key);
    row.title = toCoreText(message.title);
    row.preview = toCoreText(message.preview);
    row.data = toCoreText(message.data);
    row.thread_id = toCoreText(message.threadId);
    row.sender = toCoreText(message.sender);
    row.universal_reference = toCoreText(message.universalReference);
    row.metadata = messageMetadataJSON(message.metadata);
    // A message read from a row with unreadable metadata has none, and writing "{}" would destroy
    // the stored text. A stored [1] is therefore kept, while a stored object that does read is
    // replaced by "{}", since the message no longer has it.
    if (!message.metadata && stored && !decodeMetadata(stored->metadata)) {
        row.metadata = stored->metadata;
    }
    if (message.attachments) {
        row.attachments_json =
            encodeArray(*message.attachments, [](const MessageFileAttachment& a) {
                return QJsonValue(writeMessageFileAttachment(a, storedDocumentCoder()));
            });
    }
    row.type = toCoreText(toText(message.type));
    row.priority = toCoreText(toText(message.priority));
    row.status = toCoreText(toText(message.status));
    row.timestamp = message.timestamp.secondsSince1970;
    row.created_at = message.createdAt.secondsSince1970;
    row.updated_at = message.updatedAt().secondsSince1970;
    row.is_read = message.isRead;
    row.is_favorited = message.isFavorited;
    // The explicit source id wins over the id of the attached source.
    if (message.sourceId) {
        row.source_id = coreId(*message.sourceId);
    } else if (message.source) {
        row.source_id = coreId(message.source->id);
    }
    row.snoozed_until = seconds(message.snoozedUntil);
    // The message has no counterpart for these two columns, so without this copy each save would
    // clear them.
    if (stored) {
        row.list_unsubscribe = stored->list_unsubscribe;
        row.list_unsubscribe_post = stored->list_unsubscribe_post;
    }
    return row;
}

// The single-row form; its cache lives for this call alone. For many rows, pass one decoder to the
// other overload.
std::optional<Message> appMessage(const corvanta_core::Message& row) {
    MetadataDecoder metadata;
    return appMessage(row, metadata);
}

// Drops the row only when its own id does not parse. Channel and source ids are optional, and
// unknown type, priority and status texts become notification, normal and pending.
std::optional<Message> appMessage(const corvanta_core::Message& row, MetadataDecoder& metadata) {
    const auto id = parseCoreId(row.id);
    if (!id) {
        logDrop(QStringLiteral("message"), fromCoreText(row.id),
                QStringLiteral("id/enum parse failed"));
        return std::nullopt;
    }
    Message m;
    m.id = *id;
    m.channelId = parseCoreId(row.channel_id);
    m.sourceId = parseCoreId(row.source_id);
    m.metadata = metadata.decode(row.metadata);
    m.attachments = decodeArray<MessageFileAttachment>(
        row.attachments_json,
        [](const QJsonValue& v) { return readMessageFileAttachment(v, storedDocumentCoder()); });
    const QString type = fromCoreText(row.type);
    m.type = messageTypeFromText(type).value_or(Message::MessageType::notification);
    m.priority =
        messagePriorityFromText(fromCoreText(row.priority)).value_or(Message::Priority::normal);
    m.status = messageStatusFromText(fromCoreText(row.status)).value_or(Message::Status::pending);
    m.timestamp = Instant{row.timestamp};
    m.createdAt = Instant{row.created_at};
    // Kept as the recorded update time; coreMessage writes whatever updatedAt() gives.
    m.persistedUpdatedAt = Instant{row.updated_at};
    m.snoozedUntil = instant(row.snoozed_until);
    m.key = fromCoreText(row.key);
    m.threadId = fromCoreText(row.thread_id);
    m.sender = fromCoreText(row.sender);
    m.title = fromCoreText(row.title);
    m.preview = fromCoreText(row.preview);
    m.data = fromCoreText(row.data);
    m.isRead = row.is_read;
    m.isFavorited = row.is_favorited;
    m.universalReference = fromCoreText(row.universal_reference);
    return m;
}

// ---- threads -----------------------------------------------------------------------------------

std::optional<Thread> appThread(const corvanta_core::Thread& row) {
    // Only the thread's own id is required, and a row without a readable one is skipped silently.
    const auto id = parseCoreId(row.id);
    if (!id) {
        return std::nullopt;
    }
    Thread t;
    t.id = *id;
    t.channelId = parseCoreId(row.channel_id);
    t.sourceId = parseCoreId(row.source_id);
    // Unreadable participants stay absent here, unlike a contact's tags, which become an empty
    // list.
    t.participants = decodeStringArray(row.participants_json);
    t.externalId = fromCoreText(row.external_id);
    t.key = fromCoreText(row.key);
    t.subject = fromCoreText(row.subject);
    t.preview = fromCoreText(row.preview);
    t.messageCount = row.message_count;
    t.isAllRead = row.is_all_read;
    t.hasFavorited = row.has_favorited;
    t.latestMessageAt = Instant{row.latest_message_at};
    t.firstMessageAt = Instant{row.first_message_at};
    t.createdAt = Instant{row.created_at};
    t.updatedAt = Instant{row.updated_at};
    t.obligationStatus = obligationStatusFromText(fromCoreText(row.obligation_status))
                             .value_or(ObligationStatus::none);
    t.priority =
        messagePriorityFromText(fromCoreText(row.priority)).value_or(Message::Priority::normal);
    return t;
}

// ---- connections -------------------------------------------------------------------------------

corvanta_core::Connection coreConnection(const Connection& connection,
                                         const std::optional<corvanta_core::Connection>& stored) {
    corvanta_core::Connection row;
    row.id = coreId(connection.id);
    row.user_id = coreId(connection.userId);
    row.source_id = coreId(connection.source.id);
    row.name = toCoreText(connection.name);
    row.status = toCoreText(connection.status);
    row.tokens = toCoreText(connection.tokens);
    row.last_sync_at = seconds(connection.lastSyncAt);
    row.created_at = connection.createdAt.secondsSince1970;
    row.updated_at = connection.updatedAt.secondsSince1970;
    // The model does not carry the source data, so it comes from the stored row; a connection
    // without one starts with an empty object.
    row.source_data = stored ? stored->source_data : std::string("{}");
    return row;
}

// Reads a connection if its three ids parse and its source is among those given, so the sources
// have to be loaded first. The connection receives its own copy of the source.
std::optional<Connection> appConnection(const corvanta_core::Connection& row,
                                        const QMap<QUuid, Source>& sources) {
    const auto id = parseCoreId(row.id);
    // Each id is parsed only if the one before it did, so a sourceId with a value proves that all
    // three have one. The single test below thus covers every dereference that follows.
    const auto userId = id ? parseCoreId(row.user_id) : std::nullopt;
    const auto sourceId = userId ? parseCoreId(row.source_id) : std::nullopt;
    const auto source = sourceId ? sources.constFind(*sourceId) : sources.cend();
    if (!sourceId || source == sources.cend()) {
        logDrop(QStringLiteral("connection"), fromCoreText(row.id),
                QStringLiteral("id/userId/sourceId parse failed or source ") +
                    fromCoreText(row.source_id) + QStringLiteral(" not loaded"));
        return std::nullopt;
    }
    Connection c;
    c.id = *id;
    c.userId = *userId;
    c.source = *source;
    c.name = fromCoreText(row.name);
    c.status = fromCoreText(row.status);
    c.tokens = fromCoreText(row.tokens);
    c.lastSyncAt = instant(row.last_sync_at);
    c.createdAt = Instant{row.created_at};
    c.updatedAt = Instant{row.updated_at};
    return c;
}

// ---- channels ----------------------------------------------------------------------------------

namespace {

// Absent, malformed and non-object text all give nothing, which lets coreChannel detect a stored
// state that could not be read.
std::optional<ChannelState> decodeChannelState(const std::optional<std::string>& text) {
    const auto doc = parseJson(text);
    if (!doc || !doc->isObject()) {
        return std::nullopt;
    }
    auto state = readChannelState(QJsonValue(doc->object()), storedDocumentCoder());
    if (!state) {
        return std::nullopt;
    }
    return std::move(*state);
}

}  // namespace

// Writes the channel, using the stored row for the status and for documents the application could
// not read.
corvanta_core::Channel coreChannel(const Channel& channel,
                                   const std::optional<corvanta_core::Channel>& stored) {
    corvanta_core::Channel row;
    row.id = coreId(channel.id);
    row.connection_id = coreId(channel.connectionId);
    row.source_id = channel.sourceId ? coreId(*channel.sourceId) : std::string();
    row.capability = toCoreText(channel.capability);
    row.name = toCoreText(channel.name);
    row.external_id = toCoreText(channel.externalId);
    row.enabled = channel.enabled;
    // The channel's own metadata wins. Without any, stored text is kept only if it does not
    // decode; text that does decode was available to the channel, so its absence there counts as
    // removal and the column is left as the new row has it.
    if (channel.metadata) {
        row.metadata = encodeObject(writeAnyMap(*channel.metadata));
    } else if (stored && stored->metadata && !decodeMetadata(stored->metadata)) {
        row.metadata = stored->metadata;
    }
    // The same rule for the state, tested with the decoder that appChannel uses.
    if (channel.state) {
        row.state = encodeObject(writeChannelState(*channel.state, storedDocumentCoder()));
    } else if (stored && stored->state && !decodeChannelState(stored->state)) {
        row.state = stored->state;
    }
    row.last_sync_at = seconds(channel.lastSyncAt);
    row.next_sync_at = seconds(channel.nextSyncAt);
    row.created_at = channel.createdAt.secondsSince1970;
    row.updated_at = channel.updatedAt.secondsSince1970;
    // The model has no status to give, so the stored one is preserved and a new channel starts as
    // active.
    row.status = stored ? stored->status : std::string("active");
    return row;
}

// Needs the channel's id and its connection's id; the source id may be missing. Unreadable
// metadata or state is left absent, which is the case coreChannel recognises when it is given the
// stored row.
std::optional<Channel> appChannel(const corvanta_core::Channel& row) {
    const auto id = parseCoreId(row.id);
    const auto connectionId = id ? parseCoreId(row.connection_id) : std::nullopt;
    if (!connectionId) {
        logDrop(QStringLiteral("channel"), fromCoreText(row.id),
                QStringLiteral("id/enum parse failed"));
        return std::nullopt;
    }
    Channel c;
    c.id = *id;
    c.connectionId = *connectionId;
    c.sourceId = parseCoreId(row.source_id);
    c.metadata = decodeMetadata(row.metadata);
    c.state = decodeChannelState(row.state);
    c.capability = fromCoreText(row.capability);
    c.name = fromCoreText(row.name);
    c.externalId = fromCoreText(row.external_id);
    c.enabled = row.enabled;
    c.lastSyncAt = instant(row.last_sync_at);
    c.nextSyncAt = instant(row.next_sync_at);
    c.createdAt = Instant{row.created_at};
    c.updatedAt = Instant{row.updated_at};
    return c;
}

}  // namespace corvanta::desktop::Conversions
