// The inbox filter's values as tables: titles and equality, the stored form and its
// resolution, the sweep scope, the search's channel test and core scope, the list sections.

#include <QTest>
#include <corvanta/message_records.hpp>

#include "filters/inbox_sweep_scope.hpp"
#include "filters/saved_inbox_view.hpp"
#include "filters/scoped_inbox_search.hpp"
#include "filters/stored_message_filter.hpp"
#include "inbox/inbox_thread_sections.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Puts the number in decimal into the last twelve digits, so id(11) ends in 000000000011 and the
// expected texts below can be read off directly. The only letter in these ids is the "a" of the
// fourth group, which is what lets the tests tell lower-case from upper-case output.
QUuid id(int n) {
    // The parse result is dereferenced unchecked. That holds while n is non-negative and has at
    // most twelve digits, because decimal digits are also valid hex digits.
    return *parseUuid(QStringLiteral("00000000-0000-4000-a000-%1").arg(n, 12, 10, QChar(u'0')));
}

// Two sources, each with one connection; source 1 has mail channels 11 and 12 (12 without
// its own source id), source 2 has mail channel 21 and calendar channel 22.
struct Catalogue {
    Source mail;
    Source other;
    QList<Connection> connections;
    QList<Channel> channels;
    Capability email;
    Capability calendar;

    // Values are filled before they are copied: the capabilities go into the sources, then the
    // sources into the connections. A field set after its copy was taken would be absent from that
    // copy, and the whole-record comparisons in the tests would see the difference.
    Catalogue() {
        email.id = id(90);
        email.slug = QStringLiteral("email");
        email.name = QStringLiteral("Email");
        calendar.id = id(91);
        calendar.slug = QStringLiteral("calendar");
        calendar.name = QStringLiteral("Calendar");
        mail.id = id(1);
        mail.name = QStringLiteral("Mail");
        mail.slug = QStringLiteral("mail");
        mail.capabilities = {email};
        other.id = id(2);
        other.name = QStringLiteral("Other");
        other.slug = QStringLiteral("other");
        other.capabilities = {email, calendar};
        Connection a;
        a.id = id(3);
        a.source = mail;
        Connection b;
        b.id = id(4);
        b.source = other;
        connections = {a, b};
        // The tests pick channels by position: at(0) is 11, at(1) is 12, at(2) is 21 and at(3) is
        // 22. Expected id lists such as [11,12,21] follow this order too, so a new channel belongs
        // at the end, and the lists that would include it need updating.
        channels = {channel(11, a.id, mail.id, "email"), channel(12, a.id, std::nullopt, "email"),
                    channel(21, b.id, other.id, "email"), channel(22, b.id, other.id, "calendar")};
    }

    static Channel channel(int n, const QUuid& connection, std::optional<QUuid> source,
                           const char* capability) {
        Channel c;
        c.id = id(n);
        c.connectionId = connection;
        c.sourceId = source;
        c.capability = QString::fromLatin1(capability);
        // searchChannelsAndScope takes the last two characters of this name to identify a channel,
        // so the number must stay at the end and have two digits.
        c.name = QStringLiteral("channel %1").arg(n);
        return c;
    }
};

MessageLabel label(const char* externalId, const char* name, std::optional<QUuid> channel) {
    MessageLabel l;
    // The id is the lower-cased external id, so the two differ for "Label_1". A stored "label_1"
    // therefore equals the id but not the external id, and storedFilterResolution expects it to
    // find nothing: the lookup goes by external id, with case.
    l.id = QString::fromLatin1(externalId).toLower();
    l.channelId = channel;
    l.externalId = QString::fromLatin1(externalId);
    l.name = QString::fromLatin1(name);
    l.labelType = QStringLiteral("user");
    return l;
}

// The fields of a core message filter that the sweep scope sets, as one text.
QString describe(const corvanta_core::MessageFilter& f) {
    QStringList parts;
    const auto text = [&parts](const char* key, const std::optional<std::string>& v) {
        if (v) {
            parts << QStringLiteral("%1=%2").arg(QLatin1String(key), QString::fromStdString(*v));
        }
    };
    text("status", f.status);
    // This asks whether the field is present, not whether it is true: a field set to false would
    // print as exclude_deleted=0 and so differ from one that was never set.
    if (f.exclude_deleted) {
        parts << QStringLiteral("exclude_deleted=%1").arg(*f.exclude_deleted);
    }
    if (f.visible_asof) {
        parts << QStringLiteral("visible_asof=%1").arg(*f.visible_asof);
    }
    if (f.until_timestamp) {
        parts << QStringLiteral("until=%1").arg(*f.until_timestamp);
    }
    text("channel_id", f.channel_id);
    text("label", f.label_external_id);
    if (f.unread_only) {
        parts << QStringLiteral("unread_only=%1").arg(*f.unread_only);
    }
    text("obligation", f.thread_obligation);
    text("thread_priority", f.thread_priority);
    if (f.channel_ids) {
        QStringList ids;
        for (const std::string& c : *f.channel_ids) {
            // Two digits are enough here because the fixture's channel numbers differ in them. The
            // list is not sorted, so the order in which the scope names its channels is compared
            // as well.
            ids << QString::fromStdString(c).right(2);
        }
        parts << QStringLiteral("channel_ids=[%1]").arg(ids.join(u','));
    }
    // Fields the scope never sets.
    if (f.thread_id || f.exclude_drafts || f.thread_ids || f.limit || f.offset ||
        f.since_timestamp || f.sender_contains || f.sender_exact || f.sender_domain ||
        f.title_contains || f.priority || f.exclude_favorited || f.effective_thread_ids) {
        // No expected text contains this word, so a single one of these fields being set makes the
        // comparison fail. A field that the scope starts to set has to move out of this condition
        // and get its own text above.
        parts << QStringLiteral("UNEXPECTED");
    }
    return parts.join(u' ');
}

// The name doubles as the thread's id, which is what the section test prints. Without an
// obligation no thread row is attached, and the priority argument then has no effect.
MessageThread conversation(const char* name, std::optional<ObligationStatus> obligation,
                           Message::Priority priority = Message::Priority::normal) {
    MessageThread t;
    t.id = QString::fromLatin1(name);
    if (obligation) {
        Thread row;
        row.obligationStatus = *obligation;
        row.priority = priority;
        t.threadRow = row;
    }
    return t;
}

}  // namespace

// Qt Test runs each private slot as a separate test. They share no fixture object: those that need
// the catalogue build their own, so they can run alone or in another order.
class FiltersValuesTest : public QObject {
    Q_OBJECT

  private slots:
    // Checks that a title comes from the most specific part of the filter (the label's name, not
    // its channel's), and that equality looks at the complete records, so equal titles do not mean
    // equal filters.
    void titlesAndEquality() {
        const Catalogue c;
        const Channel channel = c.channels.at(0);
        const MessageLabel receipts = label("Label_1", "Receipts", channel.id);
        const struct {
            MessageFilter filter;
            const char* title;
        } titles[] = {
            {{MessageFilter::OfCapability{c.email}}, "Email"},
            {{MessageFilter::OfSource{c.mail}}, "Mail"},
            {{MessageFilter::OfChannel{channel}}, "channel 11"},
            {{MessageFilter::OfChannelLabel{channel, receipts}}, "Receipts"},
            {{MessageFilter::OfObligation{ObligationStatus::needsReply}}, "Needs reply"},
            {{MessageFilter::OfObligation{ObligationStatus::awaitingThem}}, "Waiting on them"},
            {{MessageFilter::OfObligation{ObligationStatus::none}}, "No obligation"},
            {{MessageFilter::All{}}, "All Messages"},
            {{MessageFilter::Unread{}}, "Unread"},
            {{MessageFilter::Priority{}}, "High Priority"},
            {{MessageFilter::Snoozed{}}, "Snoozed"},
            {{MessageFilter::Trash{}}, "Trash"},
        };
        for (const auto& row : titles) {
            // A failed QCOMPARE returns from the test function, so the rows after the first wrong
            // title are not checked in that run.
            QCOMPARE(row.filter.title(), QString::fromUtf8(row.title));
        }

        // Records are compared whole: counters of a label, the sync time of a channel.
        MessageLabel counted = receipts;
        // Only the unread counter differs from the label above, and that alone makes the filters
        // unequal. Code that compares a held filter with a freshly built one must expect a
        // mismatch once the counters have moved.
        counted.messagesUnread = 3;
        // The extra parentheses are needed: the preprocessor does not treat braces as grouping, so
        // the commas inside them would otherwise split the expression into several macro
        // arguments.
        QVERIFY((MessageFilter{MessageFilter::OfChannelLabel{channel, receipts}} !=
                 MessageFilter{MessageFilter::OfChannelLabel{channel, counted}}));
        Channel synced = channel;
        synced.lastSyncAt = Instant{5};
        QVERIFY((MessageFilter{MessageFilter::OfChannel{channel}} !=
                 MessageFilter{MessageFilter::OfChannel{synced}}));
        // Same label name in two channels: same title, different filters.
        const MessageFilter a{MessageFilter::OfChannelLabel{channel, receipts}};
        // Channel 21 replaces channel 11, while the label's external id, name and derived id stay
        // the same. Only the channel, and the label's reference to it, tell the two filters apart.
        const MessageFilter b{MessageFilter::OfChannelLabel{
            c.channels.at(2), label("Label_1", "Receipts", c.channels.at(2).id)}};
        QCOMPARE(a.title(), b.title());
        QVERIFY(a != b);
        QVERIFY(
            (MessageFilter{MessageFilter::Snoozed{}} == MessageFilter{MessageFilter::Snoozed{}}));
        QVERIFY((MessageFilter{MessageFilter::Snoozed{}} != MessageFilter{MessageFilter::Trash{}}));

        // The obligation's text form is strict.
        QCOMPARE(obligationStatusFromText(QStringLiteral("awaiting_them")),
                 std::optional(ObligationStatus::awaitingThem));
        QCOMPARE(obligationStatusFromText(QStringLiteral("none")),
                 std::optional(ObligationStatus::none));
        // A shortened form and forms with different letter case give no value at all instead of
        // the nearest status. The stored filter and the saved view rely on this when they read an
        // obligation.
        for (const char* bad : {"awaiting", "Needs_Reply", "NONE", ""}) {
            QCOMPARE(obligationStatusFromText(QString::fromLatin1(bad)), std::nullopt);
        }
    }

    // Covers the text form alone, with no lookup of records: exact output and its round trip,
    // input that differs from what is written but is still accepted, and input that is refused.
    void storedFilterJson() {
        const Catalogue c;
        const Channel channel = c.channels.at(0);
        // Written forms.
        const struct {
            MessageFilter filter;
            // Compared byte for byte, so key order and letter case count. Keys are in alphabetical
            // order, fields that the kind does not use are left out, a source id is written in
            // lower case (a000) and a channel id in upper case (A000).
            QByteArray json;
        } written[] = {
            {{MessageFilter::All{}}, R"({"kind":"all"})"},
            {{MessageFilter::Trash{}}, R"({"kind":"trash"})"},
            {{MessageFilter::OfCapability{c.email}},
             R"({"identifier":"email","kind":"capability"})"},
            {{MessageFilter::OfSource{c.mail}},
             R"({"identifier":"00000000-0000-4000-a000-000000000001","kind":"source"})"},
            {{MessageFilter::OfChannel{channel}},
             R"({"channelId":"00000000-0000-4000-A000-000000000011","kind":"channel"})"},
            {{MessageFilter::OfChannelLabel{channel, label("Label_1", "Receipts", channel.id)}},
             R"({"channelId":"00000000-0000-4000-A000-000000000011","kind":"channelLabel","labelExternalId":"Label_1"})"},
            {{MessageFilter::OfObligation{ObligationStatus::awaitingThem}},
             R"({"identifier":"awaiting_them","kind":"obligation"})"},
        };
        for (const auto& row : written) {
            const SerializableMessageFilter stored(row.filter);
            QCOMPARE(stored.toJson(), row.json);
            // Reading the text back must give an equal record, so nothing that the stored form
            // holds may be lost in writing.
            QCOMPARE(SerializableMessageFilter::fromJson(row.json), stored);
        }

        // Read forms: accepted, with what they read as.
        SerializableMessageFilter lowerChannel;
        lowerChannel.kind = SerializableMessageFilter::Kind::channel;
        // The channel id is held as a UUID, not as text, so the lower-case input reads as the same
        // value that the upper-case written form gives.
        lowerChannel.channelId = channel.id;
        SerializableMessageFilter plainSource;
        // Nothing but the kind is set: a null field reads as absent and an unknown key is ignored.
        // A source without an identifier is still a readable document; whether it points to
        // something is decided only by resolve().
        plainSource.kind = SerializableMessageFilter::Kind::source;
        SerializableMessageFilter upperSource = plainSource;
        // Unlike the channel id, the identifier stays text and keeps its letter case on reading.
        // Two stored filters for one source can thus be unequal as records, although resolve()
        // accepts the upper-case form as well.
        upperSource.identifier = QStringLiteral("00000000-0000-4000-A000-000000000001");
        const struct {
            QByteArray json;
            SerializableMessageFilter expected;
        } read[] = {
            {R"({"kind":"channel","channelId":"00000000-0000-4000-a000-000000000011"})",
             lowerChannel},
            {R"({"kind":"source","identifier":null,"channelId":null,"extra":[1,2]})", plainSource},
            {R"({"identifier":"00000000-0000-4000-A000-000000000001","kind":"source"})",
             upperSource},
        };
        for (const auto& row : read) {
            const auto got = SerializableMessageFilter::fromJson(row.json);
            // Must come before the comparison: on failure it leaves the test, so the dereference
            // below is reached only with a value.
            QVERIFY2(got.has_value(), row.json.constData());
            QCOMPARE(*got, row.expected);
        }

        // Rejected documents.
        for (const QByteArray& bad : {
                 // Refused here are a missing, null or differently cased kind, a field of the
                 // wrong type even where the kind has no use for it ("all" with a numeric
                 // identifier), channel ids that are malformed or in braces, and text that is no
                 // JSON object.
                 QByteArray(R"({"identifier":"email"})"),
                 QByteArray(R"({"kind":"ALL"})"),
                 QByteArray(R"({"kind":"channellabel"})"),
                 QByteArray(R"({"kind":null})"),
                 QByteArray(R"({"kind":"all","identifier":3})"),
                 QByteArray(R"({"kind":"channel","channelId":"not-a-uuid"})"),
                 QByteArray(
                     R"({"kind":"channel","channelId":"{00000000-0000-4000-a000-000000000011}"})"),
                 QByteArray(R"(["all"])"),
                 QByteArray("{}"),
                 QByteArray("not json"),
             }) {
            QVERIFY2(!SerializableMessageFilter::fromJson(bad).has_value(), bad.constData());
        }
    }

    // A stored filter holds only keys, and resolve() turns them back into full records from the
    // current channels, connections, capabilities and labels. A key that no longer matches gives
    // no filter instead of a partly filled one.
    void storedFilterResolution() {
        const Catalogue c;
        const Channel channel = c.channels.at(0);
        int listings = 0;
        // Stands in for the label source and counts its calls through the captured reference. Only
        // channel 11 has labels, and its "Label_1" carries a new name, so a resolved label must
        // show the current name.
        const auto lister = [&](const QUuid& channelId) {
            ++listings;
            return channelId == channel.id
                       ? QList<MessageLabel>{label("INBOX", "Inbox", channel.id),
                                             label("Label_1", "Receipts (renamed)", channel.id)}
                       : QList<MessageLabel>{};
        };
        const auto stored = [](SerializableMessageFilter::Kind kind,
                               std::optional<QString> identifier = std::nullopt,
                               std::optional<QUuid> channelId = std::nullopt,
                               std::optional<QString> labelId = std::nullopt) {
            SerializableMessageFilter s;
            s.kind = kind;
            s.identifier = std::move(identifier);
            s.channelId = channelId;
            s.labelExternalId = std::move(labelId);
            return s;
        };
        using K = SerializableMessageFilter::Kind;
        // Same slug and id as the first capability, but another name. As filters compare whole
        // records, the row for "email" passes only if the first match in the list is taken.
        Capability otherEmail = c.email;
        otherEmail.name = QStringLiteral("Email (second copy)");
        const QList<Capability> capabilities{c.email, otherEmail, c.calendar};
        const struct {
            const char* name;
            SerializableMessageFilter stored;
            // No value means that the stored filter does not resolve, for example because its
            // channel, source or label is gone.
            std::optional<MessageFilter> expected;
        } rows[] = {
            {"unread", stored(K::unread), MessageFilter{MessageFilter::Unread{}}},
            {"capability: first of the slug", stored(K::capability, QStringLiteral("email")),
             MessageFilter{MessageFilter::OfCapability{c.email}}},
            {"capability: unknown slug", stored(K::capability, QStringLiteral("Email")),
             std::nullopt},
            {"source of a connection", stored(K::source, uuidUpper(c.mail.id)),
             MessageFilter{MessageFilter::OfSource{c.mail}}},
            {"source without connection", stored(K::source, uuidLower(id(9))), std::nullopt},
            {"source: not an id", stored(K::source, QStringLiteral("mail")), std::nullopt},
            {"channel", stored(K::channel, std::nullopt, channel.id),
             MessageFilter{MessageFilter::OfChannel{channel}}},
            {"channel removed", stored(K::channel, std::nullopt, id(99)), std::nullopt},
            {"channel absent", stored(K::channel), std::nullopt},
            {"label renamed since",
             stored(K::channelLabel, std::nullopt, channel.id, QStringLiteral("Label_1")),
             MessageFilter{MessageFilter::OfChannelLabel{
                 channel, label("Label_1", "Receipts (renamed)", channel.id)}}},
            {"label: case differs",
             stored(K::channelLabel, std::nullopt, channel.id, QStringLiteral("label_1")),
             std::nullopt},
            {"label of a channel without labels",
             stored(K::channelLabel, std::nullopt, c.channels.at(2).id, QStringLiteral("INBOX")),
             std::nullopt},
            {"label absent", stored(K::channelLabel, std::nullopt, channel.id), std::nullopt},
            {"awaiting", stored(K::obligation, QStringLiteral("awaiting")), std::nullopt},
            {"awaiting_them", stored(K::obligation, QStringLiteral("awaiting_them")),
             MessageFilter{MessageFilter::OfObligation{ObligationStatus::awaitingThem}}},
        };
        for (const auto& row : rows) {
            const auto got = row.stored.resolve(c.channels, c.connections, capabilities, lister);
            // Compares the optionals themselves, so both "resolves to this filter" and "does not
            // resolve" are covered, and the row's name is printed on failure.
            QVERIFY2(got == row.expected, row.name);
        }
        // Only label filters list labels.
        QCOMPARE(listings, 3);
    }

    // Each row pairs a filter with an account selection and an optional cutoff, and expects either
    // the exact core filter or no scope at all.
    void sweepScope() {
        const Catalogue c;
        const Channel a = c.channels.at(0);
        const Channel b = c.channels.at(2);
        const Instant now{1000};
        using F = MessageFilter;
        // The part common to every scope. The last value is `now` passed through, so changing that
        // constant means changing this text.
        const QString base = QStringLiteral("status=pending exclude_deleted=1 visible_asof=1000");
        const struct {
            const char* name;
            MessageFilter filter;
            // May hold channel ids or source ids; an empty set does not restrict. Selecting source
            // 1 for the unread filter gives [11,12], so channel 12 is included through its
            // connection although it has no source id itself.
            QSet<QUuid> accounts;
            // Becomes the `until` bound: 900 gives until=900, and without a cutoff the field stays
            // unset.
            std::optional<Instant> olderThan;
            // A combination that leaves no channel must give no scope, never one without channel
            // ids: that would read like the "all" row and reach every channel. The rows with the
            // unknown id 77 and with source 2 against channel 11 hold this.
            std::optional<QString> expected;  // after `base`; none: no scope
        } rows[] = {
            {"snoozed", {F::Snoozed{}}, {}, std::nullopt, std::nullopt},
            {"trash with accounts", {F::Trash{}}, {a.id}, std::nullopt, std::nullopt},
            {"all", {F::All{}}, {}, std::nullopt, QString()},
            {"all, cutoff", {F::All{}}, {}, Instant{900}, QStringLiteral(" until=900")},
            {"unread", {F::Unread{}}, {}, std::nullopt, QStringLiteral(" unread_only=1")},
            {"priority",
             {F::Priority{}},
             {},
             std::nullopt,
             QStringLiteral(" thread_priority=high")},
            {"obligation",
             {F::OfObligation{ObligationStatus::awaitingThem}},
             {},
             std::nullopt,
             QStringLiteral(" obligation=awaiting_them")},
            {"capability",
             {F::OfCapability{c.email}},
             {},
             std::nullopt,
             QStringLiteral(" channel_ids=[11,12,21]")},
            {"capability no channel has",
             {F::OfCapability{[&] {
                 // Only the slug changes and the id stays that of the email capability, so the row
                 // shows that channels are matched by slug. A match by id would find 11, 12 and
                 // 21.
                 Capability tasks = c.email;
                 tasks.slug = QStringLiteral("tasks");
                 return tasks;
             }()}},
             {},
             std::nullopt,
             std::nullopt},
            {"source",
             {F::OfSource{c.other}},
             {},
             std::nullopt,
             QStringLiteral(" channel_ids=[21,22]")},
            {"source without connection",
             {F::OfSource{[&] {
                 // The reverse of the capability case: name and slug still equal the mail source,
                 // only the id is new, and that alone leaves the source without channels.
                 Source s = c.mail;
                 s.id = id(8);
                 return s;
             }()}},
             {},
             std::nullopt,
             std::nullopt},
            {"channel",
             {F::OfChannel{a}},
             {},
             std::nullopt,
             QStringLiteral(" channel_id=00000000-0000-4000-a000-000000000011")},
            {"channel selected",
             {F::OfChannel{a}},
             {a.id},
             std::nullopt,
             QStringLiteral(" channel_id=00000000-0000-4000-a000-000000000011")},
            {"channel not selected", {F::OfChannel{b}}, {a.id}, std::nullopt, std::nullopt},
            {"label",
             {F::OfChannelLabel{a, label("Label_1", "R", a.id)}},
             {},
             std::nullopt,
             QStringLiteral(" channel_id=00000000-0000-4000-a000-000000000011 label=Label_1")},
            {"label without channel",
             {F::OfChannelLabel{a, label("INBOX", "Inbox", std::nullopt)}},
             {},
             std::nullopt,
             QStringLiteral(" channel_id=00000000-0000-4000-a000-000000000011 label=INBOX")},
            {"foreign label",
             {F::OfChannelLabel{a, label("INBOX", "Inbox", b.id)}},
             {},
             std::nullopt,
             std::nullopt},
            {"unread, a source selected",
             {F::Unread{}},
             {c.mail.id},
             std::nullopt,
             QStringLiteral(" unread_only=1 channel_ids=[11,12]")},
            {"unread, nothing known selected", {F::Unread{}}, {id(77)}, std::nullopt, std::nullopt},
            {"capability, one channel selected",
             {F::OfCapability{c.email}},
             {b.id},
             std::nullopt,
             QStringLiteral(" channel_ids=[21]")},
            {"source, its channels not selected",
             {F::OfSource{c.other}},
             {a.id},
             std::nullopt,
             std::nullopt},
        };
        for (const auto& row : rows) {
            const auto scope = inboxSweepScopeMatching(row.filter, c.channels, c.connections,
                                                       row.accounts, row.olderThan, now);
            if (!row.expected) {
                QVERIFY2(!scope, row.name);
                // Rows that expect no scope end here, since the lines below read both the scope
                // and the expected text.
                continue;
            }
            QVERIFY2(scope, row.name);
            // The full text is compared, so a missing condition and a surplus one both fail. For
            // "all, cutoff" it is the base followed by " until=900".
            QCOMPARE(describe(scope->filter), base + *row.expected);
        }
    }

    // Tests the two halves of a search separately: which channels pass for a filter and an account
    // selection, and which core search scope is built from the same filter.
    void searchChannelsAndScope() {
        const Catalogue c;
        // The channel test gets the connections keyed by id, because a channel such as 12 names
        // its connection but not its source.
        QHash<QUuid, Connection> byId;
        for (const Connection& connection : c.connections) {
            byId.insert(connection.id, connection);
        }
        // Runs the catalogue's channels through the test in order and returns the numbers of those
        // that pass, such as "11,12". The limit of 500 is only there because forFilter() asks for
        // one.
        const auto passing = [&](const MessageFilter& filter, const QSet<QUuid>& accounts) {
            const ThreadsQueryScope scope = ThreadsQueryScope::forFilter(filter, 500);
            QStringList out;
            for (const Channel& channel : c.channels) {
                if (matchesSearchScope(channel, scope.channelId, filter, byId, accounts)) {
                    out << channel.name.right(2);
                }
            }
            return out.join(u',');
        };
        using F = MessageFilter;
        // Channel 12 has no source id of its own: its connection's source counts.
        QCOMPARE(passing({F::OfSource{c.mail}}, {}), QStringLiteral("11,12"));
        QCOMPARE(passing({F::OfCapability{c.calendar}}, {}), QStringLiteral("22"));
        QCOMPARE(passing({F::OfChannel{c.channels.at(2)}}, {}), QStringLiteral("21"));
        // The selection accepts either kind of id: a channel id admits just that channel (12), and
        // a source id in the next line admits all channels of the source (21 and 22).
        QCOMPARE(passing({F::All{}}, {c.channels.at(1).id}), QStringLiteral("12"));
        QCOMPARE(passing({F::All{}}, {c.other.id}), QStringLiteral("21,22"));
        // Filter and selection must both hold. The filter admits 11 and 12, the selection 21 and
        // 22, so nothing passes.
        QCOMPARE(passing({F::OfSource{c.mail}}, {c.other.id}), QString());

        const auto scoped = [](const MessageFilter& filter, qint64 limit) {
            return coreSearchScope({"x"}, ThreadsQueryScope::forFilter(filter, limit), filter,
                                   Instant{50});
        };
        // A search can run within snoozed messages, whereas sweepScope expects no scope at all for
        // the same filter.
        QVERIFY(scoped({F::Snoozed{}}, 500).snoozed_only);
        QVERIFY(!scoped({F::All{}}, 500).snoozed_only);
        // The limit is capped at 500: a request for 900 comes out as 500, while 20 in the next
        // line is below the cap and stays 20.
        QCOMPARE(scoped({F::All{}}, 900).limit, 500u);
        QCOMPARE(scoped({F::All{}}, 20).limit, 20u);
        const auto unread = scoped({F::Unread{}}, 500);
        QCOMPARE(unread.unread_only, std::optional(true));
        QCOMPARE(unread.now, 50.0);
        QCOMPARE(scoped({F::Priority{}}, 500).priority, std::optional<std::string>("high"));
        // The core gets the status as the same text that the stored filter uses, "needs_reply",
        // not the displayed title.
        QCOMPARE(scoped({F::OfObligation{ObligationStatus::needsReply}}, 500).obligation,
                 std::optional<std::string>("needs_reply"));
        const Channel a = c.channels.at(0);
        // The label belongs to channel 21 but is combined with channel 11. Here the search still
        // gets a scope, with the special invalid-label text in place of "INBOX"; the sweep answers
        // the same mismatch with no scope.
        QCOMPARE(scoped({F::OfChannelLabel{a, label("INBOX", "Inbox", c.channels.at(2).id)}}, 500)
                     .label_external_id,
                 std::optional(ThreadsQueryScope::invalidCrossAccountLabel().toStdString()));
    }

    // Converts a view to its core record and back, then damages one field of the record at a time
    // to see which faults stop the view from loading and which only empty a field.
    void savedViewRecords() {
        SavedInboxView view;
        view.id = id(5);
        view.name = QStringLiteral("Waiting");
        view.filter = SerializableMessageFilter(
            MessageFilter{MessageFilter::OfObligation{ObligationStatus::awaitingThem}});
        view.searchText = QStringLiteral(" invoice ");
        view.sourceIds = {id(11)};
        view.obligation = ObligationStatus::awaitingThem;
        view.sortOrder = 2;
        view.pinned = true;
        // Both times have fractions that a double holds exactly, so the round trip can be compared
        // without a tolerance.
        view.createdAt = Instant{10.5};
        view.updatedAt = Instant{20.25};
        const corvanta_core::SavedView row = view.coreRecord();
        QCOMPARE(row.id, std::string("00000000-0000-4000-a000-000000000005"));
        // The record mixes letter cases: its own id is in lower case, the ids inside this JSON
        // array in upper case. Code that compares these texts directly has to allow for that.
        QCOMPARE(row.source_channel_ids_json,
                 std::string(R"(["00000000-0000-4000-A000-000000000011"])"));
        QCOMPARE(row.obligation, std::optional<std::string>("awaiting_them"));
        QCOMPARE(row.icon, std::nullopt);
        QCOMPARE(SavedInboxView::fromCore(row), std::optional(view));
        QCOMPARE(view.commandId(),
                 QStringLiteral("open-saved-view:00000000-0000-4000-a000-000000000005"));

        const struct {
            const char* name;
            // A plain function pointer, so the lambdas in the table may not capture anything; they
            // work only on the record they are given.
            void (*change)(corvanta_core::SavedView&);
            // A bad id or filter makes the whole view fail to load. Bad source ids or a bad
            // obligation do not: the view loads with that field empty.
            bool loads;
            void (*check)(const SavedInboxView&);
        } rows[] = {
            {"upper-case id",
             [](corvanta_core::SavedView& r) { r.id = "00000000-0000-4000-A000-000000000005"; },
             true, [](const SavedInboxView& v) { QCOMPARE(v.id, id(5)); }},
            {"id no UUID", [](corvanta_core::SavedView& r) { r.id = "five"; }, false, nullptr},
            {"filter not JSON", [](corvanta_core::SavedView& r) { r.filter_json = "{"; }, false,
             nullptr},
            {"filter of an unknown kind",
             [](corvanta_core::SavedView& r) { r.filter_json = R"({"kind":"Unread"})"; }, false,
             nullptr},
            {"a source that is no UUID",
             [](corvanta_core::SavedView& r) {
                 // The first entry is valid, yet the expected list is empty: one unreadable id
                 // discards the whole list, not just itself.
                 r.source_channel_ids_json = R"(["00000000-0000-4000-a000-000000000011","x"])";
             },
             true, [](const SavedInboxView& v) { QVERIFY(v.sourceIds.isEmpty()); }},
            {"sources not an array",
             [](corvanta_core::SavedView& r) { r.source_channel_ids_json = "{}"; }, true,
             [](const SavedInboxView& v) { QVERIFY(v.sourceIds.isEmpty()); }},
            {"obligation \"awaiting\"",
             [](corvanta_core::SavedView& r) { r.obligation = "awaiting"; }, true,
             [](const SavedInboxView& v) { QCOMPARE(v.obligation, std::nullopt); }},
        };
        for (const auto& r : rows) {
            // Works on a fresh copy, so each row has exactly one fault and the changes do not add
            // up.
            corvanta_core::SavedView changed = row;
            r.change(changed);
            const auto got = SavedInboxView::fromCore(changed);
            QVERIFY2(got.has_value() == r.loads, r.name);
            // Rows that must not load have a null check, so both conditions are needed before the
            // call. A failing macro inside a check returns only from that lambda; the failure is
            // recorded and the loop goes on.
            if (got && r.check) {
                r.check(*got);
            }
        }
    }

    void sections() {
        using O = ObligationStatus;
        // "urgent reply" qualifies for two sections, and "no row" has neither obligation nor
        // priority to go by. The sections' threads are interleaved here, so the expected lists
        // also show that input order is kept.
        const QList<MessageThread> input{
            conversation("plain", O::none),
            conversation("urgent reply", O::needsReply, Message::Priority::high),
            conversation("no row", std::nullopt),
            conversation("waiting, high", O::awaitingThem, Message::Priority::high),
            conversation("reply", O::needsReply),
            conversation("low", O::none, Message::Priority::low),
        };
        // Flattens each section to "id|title|threads", for example "priority|Priority|waiting,
        // high", so one comparison covers section order, naming and membership.
        const auto shape = [](const QList<InboxThreadSection>& sections) {
            QStringList out;
            for (const InboxThreadSection& s : sections) {
                QStringList ids;
                for (const MessageThread& t : s.threads) {
                    ids << t.id;
                }
                out << s.id + u'|' + s.title + u'|' + ids.join(u',');
            }
            return out;
        };
        // Each thread lands in one section, and needing a reply is decided before high priority:
        // "urgent reply" appears only in the first. "waiting, high" gets into the second by its
        // priority, and the rest, including the thread without a row, falls to the last.
        QCOMPARE(shape(InboxThreadSection::sections(input)),
                 (QStringList{"needs-reply|Needs reply|urgent reply,reply",
                              "priority|Priority|waiting, high",
                              "everything|Everything else|plain,no row,low"}));
        QCOMPARE(InboxThreadSection::sections(input), InboxThreadSection::sections(input));
        // Sections without threads are left out: no input gives an empty list, and the single
        // thread in the next check gives one section instead of three.
        QVERIFY(InboxThreadSection::sections({}).isEmpty());
        QCOMPARE(shape(InboxThreadSection::sections({conversation("a", std::nullopt)})),
                 QStringList{"everything|Everything else|a"});
    }
};

// Supplies main() with a core application instead of a GUI one, so the test needs no display. The
// moc file is included after it because a class with Q_OBJECT in a .cpp file needs its generated
// code in this same unit.
QTEST_GUILESS_MAIN(FiltersValuesTest)
#include "filters_values_test.moc"
