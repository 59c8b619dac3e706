#pragma once

// Conversions between the core's stored records and the application's models, one function per
// record family and direction. Pure: no I/O except the optional drop line, callable from any
// thread.
//
// Shared rules:
// - Identifiers go to the core as lower-case UUID text and are read back in either case. A row
//   whose own id (or a reference the family requires) does not parse is dropped (the read gives
//   nothing); an optional reference that does not parse reads as absent.
// - Instants are the exact seconds since 1970 both ways. Whole-day values of all-day activities
//   are stored as the UTC midnight of the day and held as the local midnight of the same day
//   in the time zone passed in.
// - Enumerations are stored as their raw texts; an unknown text reads as the family's fallback
//   case and never drops a row.
// - JSON columns: an absent optional field stays absent; a required column, or a value that does
//   not encode, gets "{}" (object) or "[]" (list). Text that does not decode gives an absent
//   field (an empty list for a list that is not optional) and keeps the row.
// - Writes never lose stored columns the model does not carry: the writes of messages,
//   connections and channels take the stored row (when there is one) and keep its columns that
//   the model cannot hold (unsubscribe headers, provider data, a deletion mark, JSON the model
//   could not read).

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <optional>
#include <string>
#include <unordered_map>

#include "corvanta/action_queue_records.hpp"
#include "corvanta/activity_records.hpp"
#include "corvanta/catalogue_records.hpp"
#include "corvanta/connection_records.hpp"
#include "corvanta/contact_records.hpp"
#include "corvanta/message_records.hpp"
#include "models/activity.hpp"
#include "models/any_codable.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/contact.hpp"
#include "models/contact_channel.hpp"
#include "models/contact_note.hpp"
#include "models/focus_session.hpp"
#include "models/instant.hpp"
#include "models/message.hpp"
#include "models/thread.hpp"
#include "models/work_log.hpp"
#include "records/action.hpp"
#include "records/activity_group.hpp"
#include "records/activity_history.hpp"
#include "records/activity_item.hpp"
#include "records/activity_resource.hpp"

namespace corvanta::desktop::Conversions {

// ---- shared ----------------------------------------------------------------------------------

// The form of the JSON documents kept in text columns (channel state and the like): dates as
// seconds since 2001, the form those documents were first written in.
const JsonCoder& storedDocumentCoder();

// Whether dropped rows are logged: the user setting "CorvantaVerboseLogging", read once on first
// use; `setVerboseLogging` replaces it for the rest of the process.
bool verboseLoggingEnabled();
void setVerboseLogging(bool enabled);

// "[Conversions] dropped <entity> row '<id>': <reason>", only while verbose logging is on.
void logDrop(const QString& entity, const QString& id, const QString& reason);

// Core text to the application's and back (UTF-8).
QString fromCoreText(const std::string& text);
std::optional<QString> fromCoreText(const std::optional<std::string>& text);
std::string toCoreText(const QString& text);
std::optional<std::string> toCoreText(const std::optional<QString>& text);

// A text-keyed JSON object; absent when the text is absent or not such an object.
std::optional<AnyMap> decodeMetadata(const std::optional<std::string>& text);

// `decodeMetadata` for the rows of one list, each distinct text decoded once and its map shared
// by every row that has it (a month of mail repeats a few label sets over 100k messages; the
// maps are implicitly shared, so a row that changes its own copy changes no other). Remembers
// at most `kMaxTexts` texts; later new ones are decoded every time.
class MetadataDecoder {
  public:
    static constexpr std::size_t kMaxTexts = 256;

    std::optional<AnyMap> decode(const std::string& text);

  private:
    std::unordered_map<std::string, std::optional<AnyMap>> decoded_;
};
// A JSON array of texts; absent on any failure.
std::optional<QList<QString>> decodeStringArray(const std::optional<std::string>& text);
// The metadata as JSON text; "{}" when absent.
std::string messageMetadataJSON(const std::optional<AnyMap>& metadata);

// The local midnight, in `zone`, of the calendar day on which `storedSeconds` falls in UTC; the
// plain instant when that day cannot be formed.
Instant dateOnlyDate(double storedSeconds, const QTimeZone& zone);
// The UTC midnight of the calendar day on which `date` falls in `zone`; the plain seconds when
// that day cannot be formed.
double storedDateOnlySeconds(Instant date, const QTimeZone& zone);

// ---- messages, threads, connections, channels ------------------------------------------------

// `stored` is the row as it is now, when there is one: its unsubscribe headers are kept (the
// model does not carry them) and so is its metadata when the model has none and the stored text
// is no object the model could have read. The body and attachments, when the model has none,
// are left absent, which the store reads as "keep the stored ones".
corvanta_core::Message coreMessage(const Message& message,
                                   const std::optional<corvanta_core::Message>& stored);
// Nothing (and a drop line) when the id does not parse. Rows of one list share `metadata`.
std::optional<Message> appMessage(const corvanta_core::Message& row);
std::optional<Message> appMessage(const corvanta_core::Message& row, MetadataDecoder& metadata);

// Nothing, silently, when the id does not parse.
std::optional<Thread> appThread(const corvanta_core::Thread& row);

// `stored` keeps the provider data (`source_data`) of an existing row; a new row gets "{}".
corvanta_core::Connection coreConnection(const Connection& connection,
                                         const std::optional<corvanta_core::Connection>& stored);
// Nothing (and a drop line) when the id, user id or source id does not parse or the source is
// not among `sources` (keyed by source id).
std::optional<Connection> appConnection(const corvanta_core::Connection& row,
                                        const QMap<QUuid, Source>& sources);

// A new row is stored "active"; an existing one keeps its status, so a write never revives a
// deleted channel. A state or metadata the model has none of, while the stored text is one the
// model could not read, is kept as stored.
corvanta_core::Channel coreChannel(const Channel& channel,
                                   const std::optional<corvanta_core::Channel>& stored);
// Nothing (and a drop line) when the id or the connection id does not parse.
std::optional<Channel> appChannel(const corvanta_core::Channel& row);

// ---- catalogue (catalogue_queries.cpp) ---------------------------------------------------------

// The value with the keys of its objects, at every depth, turned from snake_case into camelCase:
// the words between "_" joined, the first lower-cased and each further one capitalised
// ("token_url" becomes "tokenUrl", "ID_TOKEN" becomes "idToken"); a key without an inner "_"
// stays as it is and leading or trailing "_" are kept. When two keys become one, the first in
// key order wins. The catalogue's JSON columns are read through it.
QJsonValue camelCaseKeys(const QJsonValue& value);

// The source with the given capabilities and categories; the OAuth configuration and the error
// patterns read from their snake_case JSON (absent, or no patterns, when they do not read).
// Nothing, silently, when the id does not parse.
std::optional<Source> appSource(const corvanta_core::Source& row,
                                const QList<Capability>& capabilities,
                                const QList<Category>& categories);

// ---- contacts ----------------------------------------------------------------------------------

// `lastSyncedAt` is not stored.
corvanta_core::Contact coreContact(const Contact& contact);
// Nothing (and a drop line) when the id does not parse.
std::optional<Contact> appContact(const corvanta_core::Contact& row);

corvanta_core::ContactNote coreContactNote(const ContactNote& note);
// Nothing, silently, when the id, contact id or user id does not parse.
std::optional<ContactNote> appContactNote(const corvanta_core::ContactNote& row);

corvanta_core::ContactChannel coreContactChannel(const ContactChannel& link);

// ---- activities and work records ---------------------------------------------------------------

// All-day start, end and original start are stored as date-only seconds of their day in `zone`.
corvanta_core::Activity coreActivity(const Activity& activity, const QTimeZone& zone);
// Nothing (and a drop line) when the id does not parse.
std::optional<Activity> appActivity(const corvanta_core::Activity& row, const QTimeZone& zone);
// The latest of start, end, original start (0 when absent) and snooze time (0 when absent);
// start, end and original start as date-only seconds for an all-day activity.
double fallbackUpdatedAt(const Activity& activity, const QTimeZone& zone);

corvanta_core::FocusSession coreFocusSession(const FocusSession& session);

corvanta_core::WorkLog coreWorkLog(const WorkLog& log);
// Nothing, silently, when the id or the activity id does not parse.
std::optional<WorkLog> appWorkLog(const corvanta_core::WorkLog& row);

// ---- records read back whole
// ---------------------------------------------------------------------

// Each gives nothing, silently, when its id (or a reference the record requires) does not
// parse; an unknown status text reads as the first case.
std::optional<FocusSession> appFocusSession(const corvanta_core::FocusSession& row);
std::optional<ContactChannel> appContactChannel(const corvanta_core::ContactChannel& row);
corvanta_core::ActivityGroup coreActivityGroup(const ActivityGroup& group);
std::optional<ActivityGroup> appActivityGroup(const corvanta_core::ActivityGroup& row);
std::optional<ActivityHistory> appActivityHistory(const corvanta_core::ActivityHistory& row);

// ---- activity resources and checklist items ------------------------------------------------

corvanta_core::ActivityResource coreActivityResource(const ActivityResource& resource);
// Nothing, silently, when the id or the activity id does not parse. An unknown type text reads
// as a link; a referenced id that does not parse reads as absent.
std::optional<ActivityResource> appActivityResource(const corvanta_core::ActivityResource& row);

// The item's own activity id is written, whatever checklist it is handed in with.
corvanta_core::ActivityItem coreActivityItem(const ActivityItem& item);
// Nothing, silently, when the id or the activity id does not parse.
std::optional<ActivityItem> appActivityItem(const corvanta_core::ActivityItem& row);
// ---- queued actions ----------------------------------------------------------------------------

// The payload as compact JSON text; nothing when it is not a JSON object that can be written as
// it is (a non-finite number).
std::optional<std::string> actionPayloadJSON(const AnyMap& payload);
// The action as a new queue row, never with an error text or class; nothing when its payload
// cannot be written as JSON (such an action is refused, never stored with an empty payload).
std::optional<corvanta_core::ActionQueueEntry> coreActionQueueEntry(const Action& action);

}  // namespace corvanta::desktop::Conversions
