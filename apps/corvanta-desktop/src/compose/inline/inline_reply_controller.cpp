#include "compose/inline/inline_reply_controller.hpp"

#include "compose/compose_controller.hpp"
#include "compose/recipient_suggestions.hpp"

#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <corvanta/text_keys.hpp>

#include "ai/ai_log.hpp"
#include "ai/grounding.hpp"
#include "data/deliver_when_done.hpp"
#include "messages/extracted_link.hpp"
#include "messages/reply_parts.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

const QString kDraftFailed =
    QStringLiteral("Couldn\u2019t finish the draft. You can keep editing what was generated.");
const QString kDraftUngrounded =
    QStringLiteral("The draft was removed: it mentioned %1, which the conversation doesn\u2019t.");
const QString kNoDraft = QStringLiteral(
    "Couldn\u2019t write a draft for this conversation. You can write the reply "
    "yourself.");
const QString kDraftWriting = QStringLiteral("Writing a draft\u2026");
const QString kDraftReady = QStringLiteral("Draft ready to review");
const QString kDraftEdited = QStringLiteral("You edited the draft");

std::vector<std::string> toStd(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const QString& s : list) {
        out.push_back(s.toStdString());
    }
    return out;
}

QStringList fromStd(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) {
        out << QString::fromStdString(s);
    }
    return out;
}

std::optional<std::string> stdText(const std::optional<QString>& s) {
    return s ? std::optional<std::string>(s->toStdString()) : std::nullopt;
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

QString bareAddress(const QString& raw) {
    return QString::fromStdString(corvanta_core::extract_email(raw.toStdString()));
}

// A pasted line break or other control character makes an address unusable in a header.
bool hasControlCharacter(const QString& s) {
    for (const QChar c : s) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            return true;
        }
    }
    return false;
}

// The address checked is the one the entry is sent to.
bool isUsableAddress(const QString& address) {
    return !hasControlCharacter(address) &&
           corvanta_core::is_valid_email(corvanta_core::recipient_address(address.toStdString()));
}

ComposeMode composeModeOf(InlineReplyMode::Kind kind) {
    switch (kind) {
        case InlineReplyMode::Kind::reply:
            return ComposeMode::reply;
        case InlineReplyMode::Kind::replyAll:
            return ComposeMode::replyAll;
        case InlineReplyMode::Kind::forward:
            return ComposeMode::forward;
    }
    return ComposeMode::reply;
}

}  // namespace

ReplyPrefillAddresses replyPrefillAddresses(const Message& message, const QStringList& own,
                                            bool replyAll) {
    const std::vector<std::string> ownStd = toStd(own);
    const std::optional<std::string> sender = stdText(replySenderAddress(message));
    const std::vector<std::string> to = toStd(metadataAddresses(message, {QStringLiteral("to")}));
    ReplyPrefillAddresses out;
    out.to = fromStd(corvanta_core::reply_recipients(view(sender), to, ownStd));
    if (!replyAll) {
        return out;
    }
    QSet<QString> toBare;
    for (const QString& a : out.to) {
        toBare.insert(bareAddress(a));
    }
    const std::vector<std::string> cc = toStd(metadataAddresses(message, {QStringLiteral("cc")}));
    for (const QString& candidate :
         fromStd(corvanta_core::reply_all_recipients(view(sender), to, cc, ownStd))) {
        if (!toBare.contains(bareAddress(candidate))) {
            out.cc << candidate;
        }
    }
    return out;
}

QString inlineReplySubject(const QString& title) {
    return title.startsWith(u"Re:") ? title : QStringLiteral("Re: ") + title;
}

QString inlineForwardSubject(const QString& title) {
    return title.startsWith(u"Fwd:") ? title : QStringLiteral("Fwd: ") + title;
}

QString forwardedMessageText(const Message& message) {
    const QString sender = readableAddresses(replySenderAddress(message).value_or(QString()));
    QStringList to;
    for (const QString& entry : metadataAddresses(message, {QStringLiteral("to")})) {
        if (const QString readable = readableAddresses(entry); !readable.isEmpty()) {
            to << readable;
        }
    }
    return QStringLiteral("\n\n---------- Forwarded message ---------\n") +
           QStringLiteral("From: ") + (sender.isEmpty() ? QStringLiteral("Unknown") : sender) +
           u'\n' + QStringLiteral("Date: ") +
           formatDate(DateText::mediumDateShortTime, message.timestamp) + u'\n' +
           QStringLiteral("Subject: ") + message.title + u'\n' + QStringLiteral("To: ") +
           to.join(QStringLiteral(", ")) + u'\n' + u'\n' + plainBodyText(message);
}

InlineReplyController::InlineReplyController(Services services, Inputs inputs, QObject* parent)
    : InlineReplyPanelController(parent),
      services_(std::move(services)),
      inputs_(std::move(inputs)),
      selectedChannelId_(inputs_.channel.id) {
    picker_ = std::make_unique<SchedulePicker>(
        [this] { return now(); }, services_.calendar ? services_.calendar() : Calendar::current());
    connect(picker_.get(), &SchedulePicker::sendRequested, this, [this](const QDateTime& at) {
        send(Instant{static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0});
    });
}

InlineReplyController::~InlineReplyController() {
    stopStreaming();
}

Instant InlineReplyController::now() const {
    return services_.now ? services_.now() : Instant{QDateTime::currentSecsSinceEpoch() * 1.0};
}

QString InlineReplyController::modeTitle() const {
    switch (inputs_.mode.kind) {
        case InlineReplyMode::Kind::reply:
            return QStringLiteral("Reply");
        case InlineReplyMode::Kind::replyAll:
            return QStringLiteral("Reply All");
        case InlineReplyMode::Kind::forward:
            return QStringLiteral("Forward");
    }
    return {};
}

QString InlineReplyController::modeSymbol() const {
    switch (inputs_.mode.kind) {
        case InlineReplyMode::Kind::reply:
            return QStringLiteral("arrowshape.turn.up.left");
        case InlineReplyMode::Kind::replyAll:
            return QStringLiteral("arrowshape.turn.up.left.2");
        case InlineReplyMode::Kind::forward:
            return QStringLiteral("arrowshape.turn.up.right");
    }
    return {};
}

// ---- appearing, prefill

void InlineReplyController::appear() {
    refreshTints();
    prefill();
    startStreamingIfNeeded();
    QTimer::singleShot(0, this, [this] { emit focusBodyRequested(); });
}

void InlineReplyController::disappear() {
    stopStreaming();
}

void InlineReplyController::prefill() {
    const Message& m = inputs_.mode.message;
    QStringList own;
    if (services_.account) {
        const QSet<QString> addresses = services_.account->ownEmailAddresses();
        own = QStringList(addresses.begin(), addresses.end());
    }
    const bool all = inputs_.mode.kind == InlineReplyMode::Kind::replyAll;
    switch (inputs_.mode.kind) {
        case InlineReplyMode::Kind::reply:
        case InlineReplyMode::Kind::replyAll: {
            const ReplyPrefillAddresses addresses = replyPrefillAddresses(m, own, all);
            recipients_ = addresses.to.join(QStringLiteral(", "));
            if (!addresses.cc.isEmpty()) {
                cc_ = addresses.cc.join(QStringLiteral(", "));
                showCcBcc_ = true;
            }
            subject_ = inlineReplySubject(m.title);
            setBody(inputs_.initialBody.value_or(QString()));
            break;
        }
        case InlineReplyMode::Kind::forward:
            subject_ = inlineForwardSubject(m.title);
            if (!services_.messages) {
                setBody(forwardedMessageText(m));
                break;
            }
            // The forwarded text quotes the original's body, read from the store: it fills in
            // once here (at once when the message came with it), unless something was typed.
            thenOn(this, services_.messages->completeMessage(m),
                   [this, m, before = body_](const QFuture<Message>& read) {
                       if (body_ != before) {
                           return;
                       }
                       Message complete = m;
                       try {
                           if (read.resultCount() > 0) {
                               complete = read.result();
                           }
                       } catch (...) {
                           complete = m;
                       }
                       setBody(forwardedMessageText(complete));
                       emit changed();
                   });
            break;
    }
    emit changed();
}

// ---- the streamed draft

namespace {

// The display name of an address ("Noah Marsh" of "Noah Marsh <noah@x.test>"); none for a bare
// address.
std::optional<QString> displayNameOf(const QString& address) {
    const QString name =
        QString::fromStdString(corvanta_core::extract_name(address.toStdString())).trimmed();
    if (name.isEmpty() || name.contains(u'@')) {
        return std::nullopt;
    }
    return name;
}

// "Noah" of "Noah Marsh", "Marsh, Noah" and "Noah".
QString firstNameOf(const QString& name) {
    const qsizetype comma = name.indexOf(u',');
    const QString given = comma >= 0 ? name.mid(comma + 1).trimmed() : name;
    return given.section(u' ', 0, 0, QString::SectionSkipEmpty);
}

// The names of a sign-off on a line of its own ("Best regards,\nQuinn") that `source` does not
// hold. A line that opens the text reads as a sentence's start, which the grounding check leaves
// alone, so the line is checked as the middle of one.
QStringList ungroundedSignature(const QStringList& lines, qsizetype last, const QString& source) {
    qsizetype before = last - 1;
    while (before >= 0 && lines[before].trimmed().isEmpty()) {
        --before;
    }
    const QString name = lines[last].trimmed();
    if (before < 0 || !lines[before].trimmed().endsWith(u',') ||
        name.split(u' ', Qt::SkipEmptyParts).size() > 3 || name.contains(u'.') ||
        name.contains(u'!') || name.contains(u'?') || name.contains(u':')) {
        return {};
    }
    return ungroundedMentions(QStringLiteral("by ") + name, source);
}

// `mentions` with those of `more` it does not hold yet.
void addMentions(QStringList& mentions, const QStringList& more) {
    for (const QString& m : more) {
        if (!mentions.contains(m)) {
            mentions.append(m);
        }
    }
}

// What a draft names or numbers that `source` does not hold, its sign-off included.
QStringList draftMentions(const QString& draft, const QString& source) {
    QStringList mentions = ungroundedMentions(draft, source);
    const QStringList lines = draft.split(u'\n');
    qsizetype last = lines.size() - 1;
    while (last >= 0 && lines[last].trimmed().isEmpty()) {
        --last;
    }
    if (last >= 0) {
        addMentions(mentions, ungroundedSignature(lines, last, source));
    }
    return mentions;
}

// The sentences of `text`, each with the spaces after it.
QStringList sentencesOf(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Sentence, text);
    QStringList out;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        out << text.mid(start, end - start);
        start = end;
    }
    return out;
}

// Text as compared for an echo: without quotes, its spaces simplified, without case.
QString echoForm(const QString& text) {
    QString out = text;
    for (const QChar quote : {QChar(u'"'), QChar(u'\u201c'), QChar(u'\u201d')}) {
        out.remove(quote);
    }
    return out.simplified().toCaseFolded();
}

// Whether `text` repeats a sentence of the request `ask` (its first words), as a small model
// sometimes writes the request into the draft.
bool echoesAsk(const QString& text, const QString& ask) {
    const QString seen = echoForm(text);
    for (const QString& sentence : sentencesOf(ask)) {
        const QString start = echoForm(sentence).left(24);
        if (start.size() >= 12 && seen.contains(start)) {
            return true;
        }
    }
    return false;
}

// A line without its sentences that name or number what `source` does not hold or that repeat
// the request.
QString groundedSentences(const QString& line, const QString& source, const QString& ask) {
    QString kept;
    for (const QString& sentence : sentencesOf(line)) {
        if (ungroundedMentions(sentence, source).isEmpty() && !echoesAsk(sentence, ask)) {
            kept += sentence;
        }
    }
    return kept.trimmed();
}

// The draft as it may stand beside `source` and the request `ask` it was written for: whole
// when it states nothing the source does not hold and does not repeat the request; else without
// the sentences of its body that do, as long as its greeting (first line) and its sign-off (last
// paragraph) are sound and some of the body is left. Otherwise what it mentioned that the source
// does not (none when it only repeated the request).
std::expected<QString, QStringList> groundedDraft(const QString& draft, const QString& source,
                                                  const QString& ask) {
    const QStringList mentions = draftMentions(draft, source);
    if (mentions.isEmpty() && !echoesAsk(draft, ask)) {
        return draft;
    }
    const QStringList lines = draft.split(u'\n');
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty()) {
        ++first;
    }
    qsizetype closing = lines.size();
    while (closing > first && lines[closing - 1].trimmed().isEmpty()) {
        --closing;
    }
    // The sign-off: the lines after the last blank one.
    while (closing > first + 1 && !lines[closing - 1].trimmed().isEmpty()) {
        --closing;
    }
    const QString signOff = lines.mid(closing).join(u'\n');
    if (closing <= first + 1 || !ungroundedMentions(lines[first], source).isEmpty() ||
        echoesAsk(lines[first], ask) || !draftMentions(signOff, source).isEmpty() ||
        echoesAsk(signOff, ask)) {
        return std::unexpected(mentions);
    }
    QStringList out{lines[first]};
    bool said = false;
    for (qsizetype i = first + 1; i < closing; ++i) {
        if (lines[i].trimmed().isEmpty()) {
            if (!out.constLast().isEmpty()) {
                out.append(QString());
            }
            continue;
        }
        const QString kept = groundedSentences(lines[i], source, ask);
        if (!kept.isEmpty()) {
            out.append(kept);
            said = true;
        }
    }
    if (!out.constLast().isEmpty()) {
        out.append(QString());
    }
    out.append(lines.mid(closing));
    const QString grounded = out.join(u'\n').trimmed();
    if (!said || !draftMentions(grounded, source).isEmpty() || echoesAsk(grounded, ask)) {
        return std::unexpected(mentions);
    }
    return grounded;
}

}  // namespace

namespace {

// "Dev Lee's" of the person's name, "my" without one.
QString writerOf(const std::optional<QString>& ownName) {
    return ownName ? *ownName + QStringLiteral("'s") : QStringLiteral("my");
}

// The sentence asking for the greeting of the recipient's display name `to` and the sign-off
// with the person's first name, after a space; empty when neither is known.
QString greetingAndSignOff(const std::optional<QString>& to,
                           const std::optional<QString>& ownName) {
    QStringList asks;
    if (to) {
        asks << QStringLiteral("begin it with \"Hi ") + firstNameOf(*to) + QStringLiteral(",\"");
    }
    if (ownName) {
        asks << QStringLiteral("end it with \"Best,\n") + firstNameOf(*ownName) + u'"';
    }
    if (asks.isEmpty()) {
        return {};
    }
    QString ask = asks.join(QStringLiteral(" and "));
    ask[0] = ask[0].toUpper();
    return u' ' + ask + u'.';
}

}  // namespace

QString draftReplyConversation(const QString& conversation, const QString& recipient,
                               const std::optional<QString>& ownName) {
    const std::optional<QString> to = displayNameOf(recipient);
    const QString address =
        QString::fromStdString(corvanta_core::extract_email(recipient.toStdString()));
    // The greeting and the sign-off are written out for the model to copy: the smallest models
    // copy a quoted line where they miss a described one, and greet or sign as a person the
    // conversation shows instead (the one who wrote last, the user's own messages' name).
    QString line = QStringLiteral("Write ") + writerOf(ownName) + QStringLiteral(" reply to ");
    if (to) {
        line += *to + QStringLiteral("'s last message.");
    } else if (!address.isEmpty()) {
        line += QStringLiteral("the last message, from ") + address + u'.';
    } else {
        line += QStringLiteral("the last message.");
    }
    line += greetingAndSignOff(to, ownName);
    return conversation.isEmpty() ? line : conversation + QStringLiteral("\n\n") + line;
}

namespace {

// The conversation with the person's own paragraphs under `ownName`: mail the person sent under
// another name (an address's old display name) would have the model sign with that one.
QString withOwnSpeakerName(const QString& conversation, const QString& ownName) {
    // A paragraph of the person's own: "<name> (me): " at the start of a line.
    static const QRegularExpression own(QStringLiteral("^[^\\n:]*\\(me\\): "),
                                        QRegularExpression::MultilineOption);
    QString out = conversation;
    out.replace(own, ownName + QStringLiteral(" (me): "));
    return out;
}

// The draft greeting the recipient and signed by the person, whom the model does not always
// tell apart from the other people of the conversation: a greeting's or a sign-off's name
// that is someone else's is theirs, and an unsigned draft is signed.
QString addressedDraft(const QString& draft, const std::optional<QString>& recipientFirst,
                       const std::optional<QString>& ownFirst, const QStringList& othersFirst) {
    QStringList lines = draft.split(u'\n');
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty()) {
        ++first;
    }
    qsizetype last = lines.size() - 1;
    while (last >= 0 && lines[last].trimmed().isEmpty()) {
        --last;
    }
    if (first > last) {
        return draft;
    }
    // "Hi Dev," to Jonas: the greeting's name is the recipient's.
    static const QRegularExpression greeting(QStringLiteral(
        "^(\\s*(?:Hi|Hello|Hey|Dear)\\s+)([\\p{L}][\\p{L}'\u2019-]*)(\\s*[,!].*)?$"));
    if (recipientFirst) {
        const QRegularExpressionMatch m = greeting.match(lines[first]);
        if (m.hasMatch() && m.captured(2).compare(*recipientFirst, Qt::CaseInsensitive) != 0 &&
            m.captured(2) != u"there" && m.captured(2) != u"all") {
            lines[first] = m.captured(1) + *recipientFirst + m.captured(3);
        }
    }
    if (last == first) {
        return lines.join(u'\n');
    }
    // The sign-off's name is the person's own: a name on its own line after "Best," or after
    // the closing's comma ("Kind regards, Dev").
    static const QRegularExpression nameLine(
        QStringLiteral("^\\s*\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*){0,2}\\s*$"));
    static const QRegularExpression closingLine(QStringLiteral(
        "^(\\s*\\p{Lu}[\\p{L} "
        "]{0,24},\\s*)(\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*)?)\\s*$"));
    qsizetype before = last - 1;
    while (before > first && lines[before].trimmed().isEmpty()) {
        --before;
    }
    const bool signedAlone =
        lines[before].trimmed().endsWith(u',') && nameLine.match(lines[last]).hasMatch();
    const QRegularExpressionMatch closing = closingLine.match(lines[last]);
    if (!ownFirst) {
        // Whose name the person signs with is unknown, but it is none of the others'.
        const auto others = [&othersFirst](const QString& name) {
            return othersFirst.contains(name.trimmed().section(u' ', 0, 0), Qt::CaseInsensitive);
        };
        if (signedAlone && others(lines[last])) {
            lines.resize(last);
        } else if (closing.hasMatch() && others(closing.captured(2))) {
            lines[last] = closing.captured(1).trimmed();
        }
        return lines.join(u'\n').trimmed();
    }
    if (signedAlone) {
        if (lines[last].trimmed().section(u' ', 0, 0) != *ownFirst) {
            lines[last] = *ownFirst;
        }
    } else if (closing.hasMatch()) {
        if (closing.captured(2).section(u' ', 0, 0) != *ownFirst) {
            lines[last] = closing.captured(1) + *ownFirst;
        }
    } else if (!lines[last].trimmed().endsWith(*ownFirst)) {
        // Not signed at all.
        lines.resize(last + 1);
        lines << QString() << QStringLiteral("Best,") << *ownFirst;
    }
    return lines.join(u'\n');
}

// ---- what of a draft is the person's own

// A turn of the conversation the model read: "Ann Lee: ..." or "Dev Lee (me): ...".
struct Turn {
    QString speaker;
    bool mine = false;
    QString text;
};

// A speaker's label opening a turn: at the start, or after a blank line; a name of at most five
// words, each capitalised or an address, then " (me)" for the person's own.
const QRegularExpression& turnLabel() {
    static const QRegularExpression re(
        QStringLiteral("(?:^|\\n\\n)((?:[\\p{Lu}][\\p{L}'\u2019.-]*|[^\\s:@]+@[^\\s:]+)(?:[ "
                       ",]+(?:[\\p{Lu}][\\p{L}'"
                       "\u2019.-]*|[^\\s:@]+@[^\\s:]+)){0,4})( \\(me\\))?: "));
    return re;
}

// The turns of `source` without the request `ask` at its end; none when it holds no labels.
QList<Turn> turnsOf(const QString& source, const QString& ask) {
    QString text = source;
    if (!ask.isEmpty() && text.endsWith(ask)) {
        text.chop(ask.size());
    }
    QList<Turn> out;
    QRegularExpressionMatchIterator it = turnLabel().globalMatch(text);
    qsizetype previousEnd = -1;
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (!out.isEmpty()) {
            out.last().text = text.mid(previousEnd, m.capturedStart() - previousEnd).trimmed();
        }
        out.append({m.captured(1), m.capturedLength(2) > 0, QString()});
        previousEnd = m.capturedEnd();
    }
    if (!out.isEmpty()) {
        out.last().text = text.mid(previousEnd).trimmed();
    }
    return out;
}

// The words of `text`, lower-cased: letters and digits, apostrophes inside.
QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+(?:['\u2019][\\p{L}]+)*"));
    QStringList out;
    for (QRegularExpressionMatchIterator it = word.globalMatch(text); it.hasNext();) {
        out << it.next().captured().toCaseFolded().replace(u'\u2019', u'\'');
    }
    return out;
}

// A greeting line: "Hi Ann," "Hello!" "Dear Dr Lee,".
bool isGreetingLine(const QString& line) {
    static const QRegularExpression greeting(
        QStringLiteral("^\\s*(?:Hi|Hello|Hey|Dear|Good (?:morning|afternoon|evening))\\b[^.?\\n]"
                       "{0,40}$"),
        QRegularExpression::CaseInsensitiveOption);
    return greeting.match(line).hasMatch();
}

// A closing that signs a message ("Best," "Kind regards," "Thanks,"), alone on its line or
// followed by a name on the same line ("Kind regards, Dev").
const QRegularExpression& signOffClosing() {
    static const QRegularExpression re(
        QStringLiteral(
            "^\\s*((?:(?:very |many |kind |warm |best |all the |with )?(?:best|regards|"
            "wishes|thanks|thank you|cheers|sincerely|best regards|talk soon|"
            "greetings))\\s*,)\\s*(\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*)?"
            ")?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A name alone on its line: one to three capitalised words.
bool isNameLine(const QString& line) {
    static const QRegularExpression name(
        QStringLiteral("^\\s*\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*){0,2}\\s*$"));
    return name.match(line).hasMatch();
}

// The line of `lines` that ends their first sign-off ("Best," and a name on the next line, or
// "Kind regards, Dev"); the first non-empty line, a greeting, is never one.
std::optional<qsizetype> firstSignOffEnd(const QStringList& lines) {
    qsizetype first = 0;
    while (first < lines.size() && lines[first].trimmed().isEmpty()) {
        ++first;
    }
    for (qsizetype i = first + 1; i < lines.size(); ++i) {
        const QRegularExpressionMatch closing = signOffClosing().match(lines[i]);
        if (!closing.hasMatch()) {
            continue;
        }
        if (closing.capturedLength(2) > 0) {
            return i;
        }
        qsizetype next = i + 1;
        while (next < lines.size() && lines[next].trimmed().isEmpty()) {
            ++next;
        }
        if (next < lines.size() && isNameLine(lines[next])) {
            return next;
        }
    }
    return std::nullopt;
}

// The draft with a greeting, a body and a sign-off written on one line ("Hi Ann, See you
// there. Best, Dev") laid out on lines of their own, as the model was asked to write them.
QString laidOutDraft(const QString& draft) {
    static const QRegularExpression greetingFirst(QStringLiteral(
        "^(\\s*(?:Hi|Hello|Hey|Dear)(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*)?\\s*[,!])[ \\t]+(\\S.*)$"));
    static const QRegularExpression signOffLast(
        QStringLiteral(
            "^(.*[.!?])[ \\t]+((?:(?:very |many |kind |warm |best |all the |with )?(?:best|"
            "regards|wishes|thanks|thank you|cheers|sincerely|best regards|talk "
            "soon)),)\\s*(\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*)?)\\.?\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList lines = draft.trimmed().split(u'\n');
    if (lines.isEmpty()) {
        return draft;
    }
    const QRegularExpressionMatch first = greetingFirst.match(lines.first());
    if (first.hasMatch()) {
        lines.replace(0, first.captured(2));
        lines.insert(0, QString());
        lines.insert(0, first.captured(1).trimmed());
    }
    const QRegularExpressionMatch last = signOffLast.match(lines.last());
    if (last.hasMatch() && lines.size() > 1) {
        lines.removeLast();
        lines << last.captured(1).trimmed() << QString() << last.captured(2).trimmed()
              << last.captured(3).trimmed();
    }
    return lines.join(u'\n');
}

// The draft without a label of its own before it ("Dev Lee's response:", "Reply:") and the
// quotes the model sometimes puts the reply in.
QString withoutAnswerLabel(const QString& draft) {
    static const QRegularExpression label(
        QStringLiteral("^\\s*(?:[\\p{L}'\u2019 "
                       ".()-]{0,40}?\\s)?(?:response|reply|answer|draft|(?:responds|replies|"
                       "answers|writes|says)(?: with)?)\\s*:\\s*"),
        QRegularExpression::CaseInsensitiveOption);
    QString out = draft;
    const QRegularExpressionMatch m = label.match(out);
    if (!m.hasMatch()) {
        return draft;
    }
    out = out.mid(m.capturedEnd()).trimmed();
    static const QRegularExpression quoted(
        QStringLiteral("^[\"\u201c]([^\"\u201c\u201d]+)[\"\u201d]$"));
    const QRegularExpressionMatch q = quoted.match(out);
    return q.hasMatch() ? q.captured(1).trimmed() : out;
}

// The draft without the quotes the model opened it with: the closing one too, or none when the
// text was cut before it.
QString withoutAnswerQuotes(const QString& draft) {
    QString out = draft.trimmed();
    if (out.isEmpty() || (out[0] != u'"' && out[0] != u'\u201c')) {
        return draft;
    }
    out.remove(0, 1);
    const qsizetype quotes = out.count(u'"') + out.count(u'\u201c') + out.count(u'\u201d');
    const qsizetype close = std::max(out.lastIndexOf(u'"'), out.lastIndexOf(u'\u201d'));
    if (quotes == 1 && close >= 0) {
        out.remove(close, 1);
    }
    return out.trimmed();
}

// The draft up to its first sign-off: a model that has signed sometimes signs again, or writes
// a second closing under another person's name.
QString upToFirstSignOff(const QString& draft) {
    const QStringList lines = draft.split(u'\n');
    const std::optional<qsizetype> end = firstSignOffEnd(lines);
    return end ? lines.mid(0, *end + 1).join(u'\n') : draft;
}

// The draft with no more than `sentences` sentences between its greeting and its sign-off
// (none: any number): the text from the first sentence past them goes up to the sign-off, which
// stays (the panel signs an unsigned draft). A sign-off ends the counting.
QString upToSentences(const QString& draft, qsizetype sentences) {
    if (sentences <= 0) {
        return draft;
    }
    const QStringList lines = draft.split(u'\n');
    QStringList out;
    qsizetype counted = 0;
    bool greeted = false;
    // The sign-off, kept after the sentences that stay.
    QStringList signOff;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (signOffClosing().match(lines[i]).hasMatch()) {
            signOff = lines.mid(i);
            break;
        }
    }
    for (const QString& line : lines) {
        if (line.trimmed().isEmpty()) {
            out << line;
            continue;
        }
        if (!greeted) {
            greeted = true;
            if (isGreetingLine(line)) {
                out << line;
                continue;
            }
        }
        if (signOffClosing().match(line).hasMatch()) {
            return draft;
        }
        QString kept;
        for (const QString& sentence : sentencesOf(line)) {
            if (sentence.trimmed().isEmpty()) {
                kept += sentence;
                continue;
            }
            if (++counted > sentences) {
                out << kept.trimmed();
                QString cut = out.join(u'\n').trimmed();
                if (!signOff.isEmpty()) {
                    cut += QStringLiteral("\n\n") + signOff.join(u'\n').trimmed();
                }
                return cut;
            }
            kept += sentence;
        }
        out << line;
    }
    return draft;
}

// The draft without the conversation's labels: the person's own label goes ("Dev Lee (me): "),
// and a line opening with another speaker's label is the model writing their turn, where the
// draft ends. So does a second greeting, another message copied after the reply. `cut` (when
// given) tells whether the draft ended there.
QString withoutTurnLabels(const QString& draft, const QList<Turn>& turns, bool* cut = nullptr) {
    QStringList others;
    QStringList mine;
    for (const Turn& t : turns) {
        (t.mine ? mine : others) << t.speaker;
    }
    QStringList out;
    bool greeted = false;
    for (QString line : draft.split(u'\n')) {
        const QRegularExpressionMatch label =
            QRegularExpression(QStringLiteral("^\\s*([^:\\n]{1,80}?)( \\(me\\))?:\\s*"))
                .match(line);
        if (label.hasMatch()) {
            const QString name = label.captured(1).trimmed();
            if (label.capturedLength(2) > 0 || mine.contains(name, Qt::CaseInsensitive)) {
                line = line.mid(label.capturedEnd());
            } else if (others.contains(name, Qt::CaseInsensitive)) {
                if (cut != nullptr) {
                    *cut = true;
                }
                break;
            }
        }
        // Another person's name alone on its line, not under a closing (the sign-off's name the
        // panel puts right), is their sign-off under a message of theirs.
        const auto lastLine = std::ranges::find_if(
            out.crbegin(), out.crend(), [](const QString& l) { return !l.trimmed().isEmpty(); });
        const bool underClosing =
            lastLine != out.crend() && signOffClosing().match(*lastLine).hasMatch();
        if (greeted && !underClosing && std::ranges::any_of(others, [&line](const QString& name) {
                const QString alone = line.trimmed();
                return alone.compare(name, Qt::CaseInsensitive) == 0 ||
                       alone.compare(firstNameOf(name), Qt::CaseInsensitive) == 0;
            })) {
            if (cut != nullptr) {
                *cut = true;
            }
            break;
        }
        // A label left inside a line, or the person's mark after their name ("Dev Lee (me)").
        line.remove(QRegularExpression(QStringLiteral("[^:\\n]{0,80}\\(me\\):\\s*")));
        line.remove(QRegularExpression(QStringLiteral("\\s*\\(me\\)")));
        // A line that only announces the reply ("Here is the email to Mara:") is none of it.
        if (!greeted && out.join(QString()).trimmed().isEmpty() && line.trimmed().endsWith(u':')) {
            continue;
        }
        if (isGreetingLine(line)) {
            if (greeted) {
                if (cut != nullptr) {
                    *cut = true;
                }
                break;
            }
            greeted = true;
        } else if (!line.trimmed().isEmpty()) {
            greeted = true;
        }
        out << line;
    }
    return out.join(u'\n').trimmed();
}

// The words of `text` (as `wordsOf`) with the contractions spelt out: "I'll present" and "I
// will present" are one line.
QStringList spokenWords(const QString& text) {
    static const QHash<QString, QString> contractions{
        {QStringLiteral("i'll"), QStringLiteral("i will")},
        {QStringLiteral("we'll"), QStringLiteral("we will")},
        {QStringLiteral("you'll"), QStringLiteral("you will")},
        {QStringLiteral("they'll"), QStringLiteral("they will")},
        {QStringLiteral("he'll"), QStringLiteral("he will")},
        {QStringLiteral("she'll"), QStringLiteral("she will")},
        {QStringLiteral("it'll"), QStringLiteral("it will")},
        {QStringLiteral("i'm"), QStringLiteral("i am")},
        {QStringLiteral("we're"), QStringLiteral("we are")},
        {QStringLiteral("you're"), QStringLiteral("you are")},
        {QStringLiteral("they're"), QStringLiteral("they are")},
        {QStringLiteral("i've"), QStringLiteral("i have")},
        {QStringLiteral("we've"), QStringLiteral("we have")},
        {QStringLiteral("i'd"), QStringLiteral("i would")},
        {QStringLiteral("it's"), QStringLiteral("it is")},
        {QStringLiteral("that's"), QStringLiteral("that is")},
        {QStringLiteral("don't"), QStringLiteral("do not")},
        {QStringLiteral("doesn't"), QStringLiteral("does not")},
        {QStringLiteral("isn't"), QStringLiteral("is not")},
        {QStringLiteral("won't"), QStringLiteral("will not")},
        {QStringLiteral("can't"), QStringLiteral("cannot")}};
    QStringList out;
    for (const QString& w : wordsOf(text)) {
        const auto spelt = contractions.constFind(w);
        if (spelt == contractions.constEnd()) {
            out << w;
        } else {
            out << spelt->split(u' ');
        }
    }
    return out;
}

// Whether `sentence` is one of four words or more that the conversation already holds (`heard`,
// its `spokenWords` joined by spaces).
// A sentence of six words or more that is such a one with a word put in ("..., while the
// 24-euro plan ...") is copied too.
bool isCopied(const QString& sentence, const QString& heard) {
    const QStringList words = spokenWords(sentence);
    const QString padded = u' ' + heard + u' ';
    if (words.size() < 4) {
        return false;
    }
    if (padded.contains(u' ' + words.join(u' ') + u' ')) {
        return true;
    }
    if (words.size() < 6) {
        return false;
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        QStringList fewer = words;
        fewer.removeAt(i);
        if (padded.contains(u' ' + fewer.join(u' ') + u' ')) {
            return true;
        }
    }
    return false;
}

// One word for the verbs that name the same action here ("reserve" a table is to "book" it).
QString sameAction(const QString& verb) {
    static const QHash<QString, QString> same{{QStringLiteral("reserve"), QStringLiteral("book")},
                                              {QStringLiteral("forward"), QStringLiteral("send")},
                                              {QStringLiteral("email"), QStringLiteral("send")},
                                              {QStringLiteral("transfer"), QStringLiteral("pay")},
                                              {QStringLiteral("revise"), QStringLiteral("update")}};
    return same.value(verb, verb);
}

// The base forms of the verbs a sentence reports as done ("Paid today", "Flights are booked",
// "I've sent it"), as the word opening it or after a subject or an auxiliary.
QSet<QString> doneActions(const QString& sentence) {
    static const QHash<QString, QString> irregular{
        {QStringLiteral("paid"), QStringLiteral("pay")},
        {QStringLiteral("sent"), QStringLiteral("send")},
        {QStringLiteral("bought"), QStringLiteral("buy")},
        {QStringLiteral("sold"), QStringLiteral("sell")},
        {QStringLiteral("wrote"), QStringLiteral("write")},
        {QStringLiteral("written"), QStringLiteral("write")},
        {QStringLiteral("built"), QStringLiteral("build")},
        {QStringLiteral("held"), QStringLiteral("hold")},
        {QStringLiteral("spent"), QStringLiteral("spend")},
        {QStringLiteral("set"), QStringLiteral("set")},
        {QStringLiteral("put"), QStringLiteral("put")},
        {QStringLiteral("told"), QStringLiteral("tell")},
        {QStringLiteral("given"), QStringLiteral("give")},
        {QStringLiteral("gave"), QStringLiteral("give")},
        {QStringLiteral("found"), QStringLiteral("find")},
        {QStringLiteral("taken"), QStringLiteral("take")},
        {QStringLiteral("took"), QStringLiteral("take")},
        {QStringLiteral("covered"), QStringLiteral("cover")}};
    static const QSet<QString> before{
        QStringLiteral("i"),     QStringLiteral("we"),      QStringLiteral("i've"),
        QStringLiteral("we've"), QStringLiteral("i'd"),     QStringLiteral("has"),
        QStringLiteral("have"),  QStringLiteral("had"),     QStringLiteral("was"),
        QStringLiteral("were"),  QStringLiteral("is"),      QStringLiteral("are"),
        QStringLiteral("been"),  QStringLiteral("already"), QStringLiteral("just"),
        QStringLiteral("it's"),  QStringLiteral("all"),     QStringLiteral("they've"),
        QStringLiteral("she's"), QStringLiteral("he's"),    QStringLiteral("they"),
        QStringLiteral("she"),   QStringLiteral("he"),      QStringLiteral("it"),
        QStringLiteral("now"),   QStringLiteral("finally"), QStringLiteral("got")};
    static const QSet<QString> negation{QStringLiteral("not"), QStringLiteral("never"),
                                        QStringLiteral("yet"), QStringLiteral("no")};
    QSet<QString> out;
    if (sentence.trimmed().endsWith(u'?')) {
        return out;
    }
    const QStringList words = wordsOf(sentence);
    for (const QString& w : words) {
        if (negation.contains(w) || w.endsWith(QStringLiteral("n't"))) {
            return out;
        }
    }
    for (qsizetype i = 0; i < words.size(); ++i) {
        if (i > 0 && !before.contains(words[i - 1])) {
            continue;
        }
        const QString& w = words[i];
        if (const auto found = irregular.constFind(w); found != irregular.constEnd()) {
            out << *found;
        } else if (w.size() > 4 && w.endsWith(QStringLiteral("ed"))) {
            const QString stem = w.chopped(2);
            out << stem << w.chopped(1);
            if (stem.size() > 2 && stem.back() == stem[stem.size() - 2]) {
                out << stem.chopped(1);
            }
            if (w.endsWith(QStringLiteral("ied"))) {
                out << w.chopped(3) + u'y';
            }
        }
    }
    QSet<QString> same;
    for (const QString& verb : out) {
        same << sameAction(verb);
    }
    return same;
}

// Whether `sentence` asks the other person for something or promises it.
bool asksOrPromises(const QString& sentence) {
    static const QRegularExpression ask(
        QStringLiteral("\\?|\\b(?:could|can|would|will) you\\b|\\bplease\\b|\\bi['\u2019]ll\\b|"
                       "\\bi will\\b|\\bwe['\u2019]ll\\b|\\bwe will\\b|\\blet me\\b|\\bi can\\b|"
                       "\\bi['\u2019]m going to\\b|\\bi need to\\b|\\bremember to\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return ask.match(sentence).hasMatch();
}

const QSet<QString>& minorWords() {
    static const QSet<QString> words{
        QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("an"), QStringLiteral("at"),
        QStringLiteral("on"), QStringLiteral("of"), QStringLiteral("by"), QStringLiteral("for"),
        QStringLiteral("to"), QStringLiteral("in"), QStringLiteral("is"), QStringLiteral("are"),
        QStringLiteral("was"), QStringLiteral("were"), QStringLiteral("and"), QStringLiteral("or"),
        QStringLiteral("with"), QStringLiteral("from"), QStringLiteral("until"),
        QStringLiteral("it"), QStringLiteral("be"), QStringLiteral("i"), QStringLiteral("we"),
        QStringLiteral("you"), QStringLiteral("that"), QStringLiteral("this"), QStringLiteral("as"),
        QStringLiteral("about"), QStringLiteral("our"), QStringLiteral("my"),
        QStringLiteral("your"), QStringLiteral("all"), QStringLiteral("in"), QStringLiteral("per"),
        QStringLiteral("so"), QStringLiteral("just"), QStringLiteral("also"),
        QStringLiteral("than"), QStringLiteral("around"), QStringLiteral("after"),
        // Units: "3,250 euros" says nothing of what the amount is for.
        QStringLiteral("euros"), QStringLiteral("euro"), QStringLiteral("dollars"),
        QStringLiteral("percent"), QStringLiteral("hours"), QStringLiteral("days"),
        QStringLiteral("minutes"), QStringLiteral("am"), QStringLiteral("pm")};
    return words;
}

// What a sentence promises ("I will send the notice on Monday"): its verb and its other words
// that are not minor ones.
struct Promise {
    QString verb;
    QSet<QString> words;
};

std::optional<Promise> promiseOf(const QString& sentence) {
    static const QRegularExpression promise(
        QStringLiteral("\\b(?:i|we)(?:['’]ll| will| am going to|['’]m going to| are "
                       "going to)\\s+(?:make sure to\\s+|also\\s+|then\\s+)?([\\p{L}]+)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = promise.match(sentence);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    Promise out{sameAction(m.captured(1).toCaseFolded()), {}};
    for (const QString& w : wordsOf(sentence.mid(m.capturedEnd()))) {
        if (!minorWords().contains(w)) {
            out.words.insert(w);
        }
    }
    return out;
}

// Whether `sentence` promises what another person has promised (the same verb and a word of
// what it is done to or when, or two of those words in other words).
bool takesOver(const QString& sentence, const QList<Promise>& theirs) {
    const std::optional<Promise> mine = promiseOf(sentence);
    if (!mine) {
        return false;
    }
    return std::ranges::any_of(theirs, [&mine](const Promise& p) {
        const QSet<QString> shared = QSet<QString>(p.words).intersect(mine->words);
        return (p.verb == mine->verb && !shared.isEmpty()) || shared.size() >= 2;
    });
}

// Whether `sentence` claims for the person an action `done` holds, which another did ("I've
// booked a table" to the one who booked it).
bool claimsDone(const QString& sentence, const QSet<QString>& done) {
    static const QSet<QString> subjects{QStringLiteral("i"), QStringLiteral("we"),
                                        QStringLiteral("i've"), QStringLiteral("we've")};
    const QStringList words = wordsOf(sentence);
    for (qsizetype i = 1; i < words.size(); ++i) {
        const bool mine = subjects.contains(words[i - 1]) ||
                          (i > 1 && words[i - 1] == u"have" && subjects.contains(words[i - 2]));
        if (mine && doneActions(words[i]).intersects(done)) {
            return true;
        }
    }
    return false;
}

// Whether `sentence` asks for or promises again an action `done` holds, or claims it.
bool redoes(const QString& sentence, const QSet<QString>& done) {
    if (done.isEmpty()) {
        return false;
    }
    if (claimsDone(sentence, done)) {
        return true;
    }
    if (!asksOrPromises(sentence)) {
        return false;
    }
    for (const QString& w : wordsOf(sentence)) {
        if (done.contains(sameAction(w))) {
            return true;
        }
    }
    return false;
}

// What `text` thanks for ("notes" of "Thanks for the notes" and of "I appreciate you sharing
// the notes"), each by its first word after the article.
QSet<QString> thanksFor(const QString& text) {
    static const QRegularExpression thanks(
        QStringLiteral("\\b(?:(?:thanks|thank you|grateful)(?: so much| again)? for(?: sharing)?|"
                       "appreciate(?: you| your)?(?: sharing)?) "
                       "(?:(?:the|your|my|all the|all your)\\s+)?([\\p{L}-]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QSet<QString> out;
    for (QRegularExpressionMatchIterator it = thanks.globalMatch(text); it.hasNext();) {
        out << it.next().captured(1).toCaseFolded();
    }
    return out;
}

// Whether `sentence` tells of the person by their name (`names`, the person's own in the
// conversation, and their first words) as of someone else: "Dev Lee will present them".
bool narratesThePerson(const QString& sentence, const QStringList& names) {
    const QString text = sentence.trimmed();
    return std::ranges::any_of(names, [&text](const QString& name) {
        return text.startsWith(name + u' ') && text.size() > name.size() + 1 &&
               text[name.size() + 1].isLower();
    });
}

QStringList bodyLines(const QString& text);

// A word of `text` as compared across forms ("arrives", "arriving" and "arrive" are one).
QString stemOf(const QString& word) {
    for (const QString& ending : {QStringLiteral("ing"), QStringLiteral("ed"), QStringLiteral("es"),
                                  QStringLiteral("s"), QStringLiteral("e")}) {
        if (word.size() > ending.size() + 2 && word.endsWith(ending)) {
            return word.chopped(ending.size());
        }
    }
    return word;
}

// The stems of the words of `text` that are not minor ones.
QSet<QString> contentStems(const QString& text) {
    QSet<QString> out;
    for (const QString& w : wordsOf(text)) {
        if (!minorWords().contains(w)) {
            out << stemOf(w);
        }
    }
    return out;
}

// A thanks for being told something ("Thanks for letting me know that the proposal is due on
// 15 April") whose news holds a word only the person had written (`ownOnly`) is a thanks for
// what the person told the other; one whose news shares no word with the message answered
// (`answered`, its stems) thanks for an earlier message; one whose news is a line of the
// conversation (`heard`, as `isCopied`) writes it back ("Thanks for letting me know the main deck
// is now 12 slides"). Each way the news goes and the thanks stays ("Thanks for letting me
// know."). Any other sentence is returned as it is.
QString withoutOwnNews(const QString& sentence, const QSet<QString>& ownOnly,
                       const QSet<QString>& answered, const QString& heard) {
    static const QRegularExpression told(
        QStringLiteral("^(\\s*.*?\\b(?:thanks|thank you|glad|appreciate|grateful)\\b.*?\\b(?:"
                       "letting me know|let me know|telling me|informing me|reminding me|the "
                       "(?:update|reminder|heads-up|news|information))),?\\s+((?:that|about|of|on|"
                       "regarding)\\s+)?(.+?)([.!?]*)(\\s*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = told.match(sentence);
    if (!m.hasMatch()) {
        return sentence;
    }
    const QString newsText = m.captured(3);
    const bool copied = isCopied(newsText, heard);
    // Without "that" or "about" only a copied line is news: "Thanks for the update, Jalen."
    if (m.capturedLength(2) == 0 && !copied) {
        return sentence;
    }
    const QSet<QString> news = contentStems(newsText);
    if (!copied && !news.intersects(ownOnly) && news.intersects(answered)) {
        return sentence;
    }
    const QString end = m.captured(4).isEmpty() ? QStringLiteral(".") : m.captured(4);
    return m.captured(1) + end + m.captured(5);
}

// The words around each number of `text` ("3,250", "07:40"): up to `reach` words either side
// within its clause that are not minor ones, by the number.
QHash<QString, QSet<QString>> numberNeighbours(const QString& text, qsizetype reach) {
    static const QRegularExpression token(
        QStringLiteral("\\p{N}+(?:[.,:]\\p{N}+)*|[\\p{L}]+(?:['\u2019][\\p{L}]+)*|[,;:.!?()]"));
    QStringList tokens;
    for (QRegularExpressionMatchIterator it = token.globalMatch(text); it.hasNext();) {
        tokens << it.next().captured().toCaseFolded();
    }
    QHash<QString, QSet<QString>> out;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (!tokens[i][0].isDigit()) {
            continue;
        }
        QSet<QString>& around = out[tokens[i]];
        for (const int step : {-1, 1}) {
            qsizetype found = 0;
            for (qsizetype j = i + step; j >= 0 && j < tokens.size() && found < reach; j += step) {
                if (tokens[j][0].isPunct()) {
                    break;
                }
                if (tokens[j][0].isDigit() || minorWords().contains(tokens[j])) {
                    continue;
                }
                around << tokens[j];
                ++found;
            }
        }
    }
    return out;
}

// Whether a number of `sentence` stands by none of the words it stands by in the conversation
// ("3 guests" of "room 3").
bool misplacesNumber(const QString& sentence, const QHash<QString, QSet<QString>>& heard) {
    const QHash<QString, QSet<QString>> here = numberNeighbours(sentence, 2);
    for (auto it = here.constBegin(); it != here.constEnd(); ++it) {
        const auto there = heard.constFind(it.key());
        if (there == heard.constEnd() || it->isEmpty() || there->isEmpty()) {
            continue;
        }
        if (!it->intersects(*there)) {
            return true;
        }
    }
    return false;
}

// The kinds of get-together a sentence speaks of ("our call", "let's discuss it"): each word by
// the kind it names.
QSet<QString> meetingsOf(const QString& text) {
    static const QHash<QString, QString> kinds{
        {QStringLiteral("call"), QStringLiteral("call")},
        {QStringLiteral("calls"), QStringLiteral("call")},
        {QStringLiteral("meeting"), QStringLiteral("meeting")},
        {QStringLiteral("meetings"), QStringLiteral("meeting")},
        {QStringLiteral("chat"), QStringLiteral("talk")},
        {QStringLiteral("talk"), QStringLiteral("talk")},
        {QStringLiteral("speak"), QStringLiteral("talk")},
        {QStringLiteral("discuss"), QStringLiteral("talk")},
        {QStringLiteral("discussion"), QStringLiteral("talk")}};
    QSet<QString> out;
    for (const QString& w : wordsOf(text)) {
        if (const auto kind = kinds.constFind(w); kind != kinds.constEnd()) {
            out << *kind;
        }
    }
    return out;
}

// Whether `sentence` promises to come back later with more ("I'll get back to you", "will follow
// up with more details", "I'll keep you posted").
bool promisesReport(const QString& sentence) {
    static const QRegularExpression later(
        QStringLiteral(
            "\\b(?:get back to you|follow up with|circle back|keep you (?:posted|updated|"
            "informed))\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return later.match(sentence).hasMatch();
}

// Whether `message` asks to hear back ("Let me know", "Keep me posted").
bool asksForReport(const QString& message) {
    static const QRegularExpression asks(
        QStringLiteral(
            "\\b(?:let me know|get back to me|keep me (?:posted|updated|informed)|update "
            "me|follow up)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return asks.match(message).hasMatch();
}

// The draft without the sentences copied from the conversation, asking for or promising what the
// last message says is done, or giving a number another role; the greeting line stays. The words
// of the copied sentences left out are added to `copiedWords`.
// Whether a message's body asks the person something: a question or a request.
bool asksSomething(const QString& body) {
    static const QRegularExpression request(
        QStringLiteral("\\?|\\b(?:could|can|would|will) you\\b|\\bplease\\b|\\blet me know\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return request.match(body).hasMatch();
}

// Whether `sentence` promises something the person had not promised before (`own`); seeing the
// other person is no work taken on.
bool promisesAnew(const QString& sentence, const QList<Promise>& own) {
    const std::optional<Promise> p = promiseOf(sentence);
    return p && p->verb != u"see" && !takesOver(sentence, own);
}

// Whether `sentence` thanks the other person for a thing only the person had written of
// (`ownOnly`, stems): "Thanks for the OKRs!" to the one the person sent them to. Thanks for
// being told are `withoutOwnNews`'s; a thanks for doing something ("for paying") is for what
// the other did.
bool thanksForOwn(const QString& sentence, const QSet<QString>& ownOnly) {
    static const QSet<QString> beingTold{
        QStringLiteral("letting"),  QStringLiteral("telling"),     QStringLiteral("informing"),
        QStringLiteral("update"),   QStringLiteral("reminder"),    QStringLiteral("heads-up"),
        QStringLiteral("news"),     QStringLiteral("information"), QStringLiteral("reply"),
        QStringLiteral("response"), QStringLiteral("message"),     QStringLiteral("email")};
    const QSet<QString> thanked = thanksFor(sentence);
    return std::ranges::any_of(thanked, [&ownOnly](const QString& w) {
        return !beingTold.contains(w) && !w.endsWith(QStringLiteral("ing")) &&
               ownOnly.contains(stemOf(w));
    });
}

// Whether `sentence` tells the other person, as the person's guess or news, what their message
// answered told (`answered`, its stems): "I think Hiro is working on the release notes for
// Wednesday" to the one who wrote that Hiro writes them by Wednesday, "I just wanted to let you
// know the table is ready for nine" to the one who booked it.
bool guessesTheirNews(const QString& sentence, const QSet<QString>& answered) {
    static const QRegularExpression guess(
        QStringLiteral(
            "^\\s*(?:i (?:think|believe|guess|assume|suppose)|(?:i )?(?:just )?(?:wanted|"
            "want|would like) to let you know|just (?:to )?let you know|(?:fyi|for "
            "your information),?)\\b(.*)$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = guess.match(sentence);
    return m.hasMatch() &&
           QSet<QString>(contentStems(m.captured(1))).intersect(answered).size() >= 2;
}

// What `message` tells of a third person by name ("Oskar is back on 3 January"): the stems of
// each such clause's words after the name, by the name. A name is a capitalised word that
// `conversation` writes inside a sentence somewhere, not one of the people of the conversation
// (`speakers`), a day or a month.
QHash<QString, QSet<QString>> thirdPersonNews(const QString& message, const QString& conversation,
                                              const QStringList& speakers) {
    static const QRegularExpression clause(
        QStringLiteral("\\b(\\p{Lu}\\p{Ll}+)\\s+((?:is|are|was|will|has|had|can|gets?|takes?|"
                       "covers?|does|do)\\b[^.!?;,]*)"));
    static const QRegularExpression inside(QStringLiteral("[\\p{Ll},;]\\s+(\\p{Lu}\\p{Ll}+)\\b"));
    static const QSet<QString> noNames{
        QStringLiteral("monday"),    QStringLiteral("tuesday"), QStringLiteral("wednesday"),
        QStringLiteral("thursday"),  QStringLiteral("friday"),  QStringLiteral("saturday"),
        QStringLiteral("sunday"),    QStringLiteral("january"), QStringLiteral("february"),
        QStringLiteral("march"),     QStringLiteral("april"),   QStringLiteral("may"),
        QStringLiteral("june"),      QStringLiteral("july"),    QStringLiteral("august"),
        QStringLiteral("september"), QStringLiteral("october"), QStringLiteral("november"),
        QStringLiteral("december")};
    QSet<QString> names;
    for (QRegularExpressionMatchIterator it = inside.globalMatch(conversation); it.hasNext();) {
        names << it.next().captured(1).toCaseFolded();
    }
    names.subtract(noNames);
    for (const QString& speaker : speakers) {
        for (const QString& w : wordsOf(speaker)) {
            names.remove(w);
        }
    }
    QHash<QString, QSet<QString>> out;
    for (QRegularExpressionMatchIterator it = clause.globalMatch(message); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1).toCaseFolded();
        if (names.contains(name)) {
            out[name].unite(contentStems(m.captured(2)));
        }
    }
    return out;
}

// Whether `sentence` tells the other person, as their own, what their message told of a third
// person (`news`, as `thirdPersonNews`): "Glad you're back on 3 January" to the one who wrote that
// Oskar is back on 3 January. A sentence that names the third person speaks of them.
bool givesTheirNewsToThem(const QString& sentence, const QHash<QString, QSet<QString>>& news) {
    static const QRegularExpression addressed(QStringLiteral("\\byou(?:['\u2019](?:re|ll|ve))?\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    // "Thank you" addresses no one with news.
    static const QRegularExpression thankYou(QStringLiteral("\\bthank you\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (news.isEmpty() || !addressed.match(QString(sentence).remove(thankYou)).hasMatch()) {
        return false;
    }
    const QStringList words = wordsOf(sentence);
    const QSet<QString> stems = contentStems(sentence);
    for (auto it = news.constBegin(); it != news.constEnd(); ++it) {
        if (!words.contains(it.key()) && QSet<QString>(*it).intersect(stems).size() >= 2) {
            return true;
        }
    }
    return false;
}

// The choices a question of the conversation offered ("Was it the CSV export or the PDF one?")
// that the next message of another person set aside by naming the other alone ("Mostly the PDF
// export"): each word of the choice set aside, by the words of the one taken.
QHash<QString, QSet<QString>> choicesSetAside(const QList<Turn>& turns) {
    static const QRegularExpression choice(
        QStringLiteral(
            "((?:[\\p{L}\\p{N}-]+\\s+)?[\\p{L}\\p{N}-]+)\\s+or\\s+(?:the\\s+)?([\\p{L}\\p{N}-]+"
            "(?:\\s+[\\p{L}\\p{N}-]+)?)"),
        QRegularExpression::CaseInsensitiveOption);
    // Words that stand for what the other choice names ("the PDF one").
    static const QSet<QString> standIns{QStringLiteral("one"), QStringLiteral("ones"),
                                        QStringLiteral("other")};
    const auto choiceWords = [](const QString& text) {
        QSet<QString> out;
        for (const QString& w : wordsOf(text)) {
            if (!minorWords().contains(w) && !standIns.contains(w)) {
                out << w;
            }
        }
        return out;
    };
    QHash<QString, QSet<QString>> out;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const auto reply = std::find_if(turns.begin() + i + 1, turns.end(), [&](const Turn& t) {
            return t.speaker != turns[i].speaker;
        });
        if (reply == turns.end()) {
            continue;
        }
        const QStringList answered = wordsOf(bodyLines(reply->text).join(u' '));
        const QSet<QString> answer(answered.begin(), answered.end());
        for (const QString& sentence : sentencesOf(bodyLines(turns[i].text).join(u' '))) {
            if (!sentence.trimmed().endsWith(u'?')) {
                continue;
            }
            const QRegularExpressionMatch m = choice.match(sentence);
            if (!m.hasMatch()) {
                continue;
            }
            QSet<QString> first = choiceWords(m.captured(1));
            QSet<QString> second = choiceWords(m.captured(2));
            // "The PDF one" has the first choice's noun: the two differ by what comes before it.
            const QStringList firstWords = wordsOf(m.captured(1));
            const QStringList secondWords = wordsOf(m.captured(2));
            if (!firstWords.isEmpty() && std::ranges::any_of(secondWords, [](const QString& w) {
                    return standIns.contains(w);
                })) {
                first.remove(firstWords.constLast());
            }
            const QSet<QString> shared = QSet<QString>(first).intersect(second);
            first.subtract(shared);
            second.subtract(shared);
            const bool takesFirst = first.intersects(answer);
            const bool takesSecond = second.intersects(answer);
            if (takesFirst == takesSecond) {
                continue;
            }
            const QSet<QString>& taken = takesFirst ? first : second;
            for (const QString& w : takesFirst ? second : first) {
                if (!answer.contains(w)) {
                    out[w].unite(taken);
                }
            }
        }
    }
    return out;
}

// Whether `sentence` names a choice the conversation set aside (`setAside`, as
// `choicesSetAside`) and not the one taken: "the CSV export is still a pain point" after "Mostly
// the PDF export".
bool namesChoiceSetAside(const QString& sentence, const QHash<QString, QSet<QString>>& setAside) {
    if (setAside.isEmpty()) {
        return false;
    }
    const QStringList list = wordsOf(sentence);
    const QSet<QString> words(list.begin(), list.end());
    for (auto it = setAside.constBegin(); it != setAside.constEnd(); ++it) {
        if (words.contains(it.key()) && !words.intersects(*it)) {
            return true;
        }
    }
    return false;
}

// A sentence's opening clause before a comma that a new clause of the person's follows ("Thank
// you for letting me know, I will present them" → "Thank you for letting me know."), ending as
// the sentence ends; none without one.
std::optional<QString> openingClause(const QString& sentence) {
    static const QRegularExpression splice(
        QStringLiteral(
            "^(\\s*[^,;]*?[\\p{L}\\p{N}])\\s*[,;]\\s+(?:i|we)(?:['\u2019](?:ll|m|ve|d))?\\s"
            ".*?([.!?]*)(\\s*)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = splice.match(sentence);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const QString end = m.captured(2).isEmpty() ? QStringLiteral(".") : m.captured(2).left(1);
    return m.captured(1) + end + m.captured(3);
}

QString withoutMisplacedSentences(const QString& draft, const QList<Turn>& turns,
                                  qsizetype& copiedWords) {
    QString conversation;
    QSet<QString> done;
    for (const Turn& t : turns) {
        conversation += t.text + u'\n';
    }
    QList<Promise> theirs;
    // What the person promised before may be promised again.
    QList<Promise> own;
    // What the others thanked the person for is the person's, and the person's own names.
    QSet<QString> thanked;
    QStringList ownNames;
    // The words the person wrote that no one else did: news of the person's own.
    QSet<QString> ownOnly;
    QSet<QString> othersWrote;
    for (const Turn& t : turns) {
        if (t.mine) {
            ownNames << t.speaker << firstNameOf(t.speaker);
            ownOnly.unite(contentStems(bodyLines(t.text).join(u' ')));
            for (const QString& sentence : sentencesOf(t.text)) {
                if (const std::optional<Promise> p = promiseOf(sentence)) {
                    own.append(*p);
                }
            }
            continue;
        }
        othersWrote.unite(contentStems(bodyLines(t.text).join(u' ')));
        thanked.unite(thanksFor(t.text));
        for (const QString& sentence : sentencesOf(t.text)) {
            done.unite(doneActions(sentence));
            if (const std::optional<Promise> p = promiseOf(sentence)) {
                theirs.append(*p);
            }
        }
    }
    ownOnly.subtract(othersWrote);
    const QString heard = spokenWords(conversation).join(u' ');
    const QHash<QString, QSet<QString>> roles = numberNeighbours(conversation, 3);
    // A call or a meeting the conversation never spoke of is one the model made up; a sign-off
    // ("Speak tomorrow,") plans no talk.
    QSet<QString> spokenOf;
    for (const Turn& t : turns) {
        spokenOf.unite(meetingsOf(bodyLines(t.text).join(u' ')));
    }
    // A later report the other person did not ask for ("I'll get back to you with some
    // insights") is work the draft makes up for the person.
    const auto answered =
        std::ranges::find_if(turns.crbegin(), turns.crend(), [](const Turn& t) { return !t.mine; });
    const bool reportAsked = answered != turns.crend() && asksForReport(answered->text);
    const QString answeredBody =
        answered != turns.crend() ? bodyLines(answered->text).join(u' ') : QString();
    const QSet<QString> answeredStems = contentStems(answeredBody);
    QStringList speakers;
    for (const Turn& t : turns) {
        speakers << t.speaker;
    }
    const QHash<QString, QSet<QString>> othersNews =
        thirdPersonNews(answeredBody, conversation, speakers);
    // A message that asks nothing of the person is answered without taking on new work: a
    // promise the person had not made before ("I'll be there with my old one to set it up" to
    // the one who brings the old laptop) is made up.
    const bool asked = answered == turns.crend() || asksSomething(answeredBody);
    const QHash<QString, QSet<QString>> setAside = choicesSetAside(turns);
    const auto fits = [&](const QString& sentence) {
        return !namesChoiceSetAside(sentence, setAside) && !redoes(sentence, done) &&
               !takesOver(sentence, theirs) && (asked || !promisesAnew(sentence, own)) &&
               !thanksForOwn(sentence, ownOnly) && !guessesTheirNews(sentence, answeredStems) &&
               !givesTheirNewsToThem(sentence, othersNews) && !misplacesNumber(sentence, roles) &&
               spokenOf.contains(meetingsOf(sentence)) &&
               (reportAsked || !promisesReport(sentence)) &&
               !thanksFor(sentence).intersects(thanked) && !narratesThePerson(sentence, ownNames);
    };
    QStringList out;
    for (const QString& line : draft.split(u'\n')) {
        if (line.trimmed().isEmpty() || (out.isEmpty() && isGreetingLine(line))) {
            out << line;
            continue;
        }
        QString kept;
        for (const QString& written : sentencesOf(line)) {
            const QString sentence = withoutOwnNews(written, ownOnly, answeredStems, heard);
            if (isCopied(sentence, heard)) {
                copiedWords += wordsOf(sentence).size();
            } else if (fits(sentence)) {
                kept += sentence;
            } else if (const std::optional<QString> head = openingClause(sentence);
                       head && !isCopied(*head, heard) && fits(*head)) {
                kept += *head;
            }
        }
        if (!kept.trimmed().isEmpty() || line.trimmed().isEmpty()) {
            out << kept.trimmed();
        }
    }
    // Blank lines left doubled by a paragraph that went.
    QString joined = out.join(u'\n').trimmed();
    static const QRegularExpression blanks(QStringLiteral("\\n{3,}"));
    joined.replace(blanks, QStringLiteral("\n\n"));
    return joined;
}

// The non-empty lines of a message or draft between its greeting and its sign-off, trimmed.
QStringList bodyLines(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(u'\n')) {
        if (!line.trimmed().isEmpty()) {
            lines << line.trimmed();
        }
    }
    if (!lines.isEmpty() && isGreetingLine(lines.first())) {
        lines.removeFirst();
    }
    // A sign-off: a name alone, after a closing ("Best,"), or both on one line.
    static const QRegularExpression nameAlone(
        QStringLiteral("^\\p{Lu}[\\p{L}'\u2019-]*(?:\\s+\\p{Lu}[\\p{L}'\u2019-]*){0,2}$"));
    static const QRegularExpression closing(
        QStringLiteral("^[\\p{L} ]{1,24},(?:\\s*\\p{Lu}[\\p{L}'\u2019-]*){0,2}$"));
    while (!lines.isEmpty() &&
           (nameAlone.match(lines.last()).hasMatch() || closing.match(lines.last()).hasMatch())) {
        lines.removeLast();
    }
    return lines;
}

// The words of the draft between its greeting and its sign-off.
qsizetype bodyWords(const QString& draft) {
    return wordsOf(bodyLines(draft).join(u' ')).size();
}

// The turns of a transcript with a message repeated by the same speaker (its greeting and
// sign-off aside) kept where it came first; the last turn always stays.
QList<Turn> withoutRepeatedTurns(const QList<Turn>& turns) {
    QList<Turn> out;
    QList<QPair<QString, QStringList>> said;
    for (qsizetype i = 0; i < turns.size(); ++i) {
        const QPair<QString, QStringList> matter{turns[i].speaker,
                                                 wordsOf(bodyLines(turns[i].text).join(u' '))};
        if (i + 1 < turns.size() && !matter.second.isEmpty() && said.contains(matter)) {
            continue;
        }
        said << matter;
        out << turns[i];
    }
    return out;
}

QString transcriptOf(const QList<Turn>& turns) {
    QStringList paragraphs;
    for (const Turn& t : turns) {
        paragraphs << t.speaker + (t.mine ? QStringLiteral(" (me): ") : QStringLiteral(": ")) +
                          t.text;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}
}  // namespace

namespace {

// How a reply to `message` opens, by what its last question asks: a request is agreed to, a
// question that takes a yes or a no answered with one, another answered; a message that asks
// nothing is thanked for.
QString replyOpening(const QString& message) {
    QString question;
    for (const QString& sentence : sentencesOf(bodyLines(message).join(u' '))) {
        if (sentence.trimmed().endsWith(u'?')) {
            question = sentence.trimmed();
        }
    }
    static const QRegularExpression request(
        QStringLiteral("^(?:can|could|shall|would|will|may) (?:we|you|i)\\b|\\bplease\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression yesOrNo(
        QStringLiteral("^(?:is|are|was|were|do|does|did|can|could|will|would|should|shall|has|"
                       "have|had|am)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    if (question.isEmpty()) {
        return QStringLiteral("Begin with \"Thanks for letting me know\".");
    }
    if (request.match(question).hasMatch()) {
        return QStringLiteral("Agree to it: begin with \"Yes,\".");
    }
    if (yesOrNo.match(question).hasMatch()) {
        return QStringLiteral("Answer the question: begin with \"Yes,\" or \"No,\".");
    }
    return QStringLiteral("Answer the question.");
}

}  // namespace

DraftModelTier draftModelTierOf(const QString& modelId) {
    return modelId.contains(QStringLiteral("360m"), Qt::CaseInsensitive) ? DraftModelTier::small
                                                                         : DraftModelTier::large;
}

DraftReplyRequest draftReplyRequest(const QString& conversation, const QString& recipient,
                                    const std::optional<QString>& ownName, DraftModelTier tier) {
    const QString ask = draftReplyConversation(QString(), recipient, ownName);
    const QList<Turn> turns = turnsOf(conversation, QString());
    const QList<Turn> once = withoutRepeatedTurns(turns);
    const QString shown = turns.isEmpty() ? conversation : transcriptOf(once);
    if (once.isEmpty() || once.constLast().mine) {
        return {draftReplyConversation(shown, recipient, ownName),
                draftReplyConversation(conversation, recipient, ownName), ask};
    }
    // The models read a transcript as one to go on with and write its last message, or the
    // person's earlier one, back as the reply: the message answered comes apart, after the
    // earlier ones.
    const Turn& last = once.constLast();
    QString prompt;
    if (once.size() > 1) {
        prompt = QStringLiteral("Earlier messages of the conversation (already answered):\n\n") +
                 transcriptOf(once.mid(0, once.size() - 1)) + QStringLiteral("\n\n");
    }
    prompt += QStringLiteral("The message to reply to, from ") + last.speaker +
              QStringLiteral(":\n\n") + last.text + QStringLiteral("\n\n");
    // Asked for the answer's sentences alone: a message's greeting and sign-off are where it
    // goes on as the other person. The panel greets and signs (`shownReplyDraft`). The smallest
    // model writes on and makes things up after its second sentence.
    // The smallest model is told how its answer opens, by what the message asks.
    const bool small = tier == DraftModelTier::small;
    const QString first = firstNameOf(last.speaker);
    const QString request =
        QStringLiteral("Write ") + writerOf(ownName) + QStringLiteral(" answer to ") + first +
        (small ? QStringLiteral(": one or two short sentences")
               : QStringLiteral(": one to three sentences")) +
        QStringLiteral(" of their own that thank, confirm or answer what ") + first +
        QStringLiteral(" wrote, without repeating it. ") +
        (small ? replyOpening(last.text) + u' ' : QString()) + QStringLiteral("What ") + first +
        QStringLiteral(
            " did or will do stays theirs: do not offer it. Only those sentences: no "
            "greeting and no sign-off.");
    return {prompt + request, conversation + QStringLiteral("\n\n") + request, request,
            small ? 2 : 3};
}

std::expected<QString, QStringList> shownReplyDraft(const QString& draft, const QString& source,
                                                    const QString& ask,
                                                    const std::optional<QString>& recipientFirst,
                                                    const std::optional<QString>& ownFirst,
                                                    qsizetype sentences) {
    const QList<Turn> turns = turnsOf(source, ask);
    qsizetype copied = 0;
    const QString own = withoutMisplacedSentences(
        upToSentences(upToFirstSignOff(withoutTurnLabels(
                          laidOutDraft(withoutAnswerQuotes(withoutAnswerLabel(draft))), turns)),
                      sentences),
        turns, copied);
    // Nothing of the person's own, or a word or two left beside sentences written back from the
    // conversation ("Good." before a message copied): a copy is no draft.
    const qsizetype words = bodyWords(own);
    if (words == 0 || (copied > 0 && words < 3)) {
        return std::unexpected(QStringList{});
    }
    const auto grounded = groundedDraft(own, source, ask);
    if (!grounded) {
        return grounded;
    }
    QStringList othersFirst;
    for (const Turn& t : turns) {
        if (!t.mine) {
            othersFirst << firstNameOf(t.speaker);
        }
    }
    // A draft of the answer's sentences alone, as the larger models are asked for, is greeted.
    // A greeting without a name ("Hi,") gets the recipient's.
    QString greeted = *grounded;
    static const QRegularExpression nameless(
        QStringLiteral("^\\s*(Hi|Hello|Hey|Dear)\\s*([,!])[ \\t]*(?=\\n|$)"));
    if (recipientFirst) {
        if (const QRegularExpressionMatch m = nameless.match(greeted); m.hasMatch()) {
            greeted = m.captured(1) + u' ' + *recipientFirst + m.captured(2) +
                      greeted.mid(m.capturedEnd());
        } else if (!isGreetingLine(greeted.section(u'\n', 0, 0))) {
            greeted = QStringLiteral("Hi ") + *recipientFirst + QStringLiteral(",\n\n") + greeted;
        }
    }
    return addressedDraft(greeted, recipientFirst, ownFirst, othersFirst);
}

DraftReplyRequest draftRetryRequest(const QString& conversation, const QString& recipient,
                                    const std::optional<QString>& ownName) {
    const QList<Turn> turns = withoutRepeatedTurns(turnsOf(conversation, QString()));
    if (turns.isEmpty() || turns.constLast().mine) {
        return draftReplyRequest(conversation, recipient, ownName, DraftModelTier::small);
    }
    // Only the message answered, and a request that differs from the first: the same request
    // would give the same draft. Told how the answer opens, a model that wrote the message back
    // once writes its own opening before it.
    const Turn& last = turns.constLast();
    const QString first = firstNameOf(last.speaker);
    const QString prompt = last.speaker + QStringLiteral(" wrote:\n\n") + last.text;
    const QString request =
        QStringLiteral("In new words, write ") + writerOf(ownName) +
        QStringLiteral(" short answer to ") + first +
        QStringLiteral(
            ": one or two sentences that thank, agree or answer, repeating no sentence ") +
        first + QStringLiteral(" wrote. ") + replyOpening(last.text) +
        QStringLiteral(" Only those sentences: no greeting and no sign-off.");
    return {prompt + QStringLiteral("\n\n") + request,
            conversation + QStringLiteral("\n\n") + request, request, 2};
}

bool draftStreamEnded(const QString& streamed, const QString& source, const QString& ask,
                      qsizetype sentences) {
    const QList<Turn> turns = turnsOf(source, ask);
    // A sentence past the last one shown has begun: it would be left out.
    if (sentences > 0) {
        const QString own = upToFirstSignOff(withoutTurnLabels(
            laidOutDraft(withoutAnswerQuotes(withoutAnswerLabel(streamed))), turns));
        if (upToSentences(own, sentences) != own) {
            return true;
        }
    }
    const qsizetype lineEnd = streamed.lastIndexOf(u'\n');
    if (lineEnd < 0) {
        return false;
    }
    const QString complete = streamed.left(lineEnd);
    bool cut = false;
    const QString own = withoutTurnLabels(complete, turns, &cut);
    return cut || firstSignOffEnd(own.split(u'\n')).has_value();
}

void InlineReplyController::startStreamingIfNeeded() {
    if (!inputs_.streamingConversation || activeRun_ || !services_.streamDraftReply) {
        return;
    }
    // The model learns who writes and to whom: the channel's name, else the name the person gave
    // their account, else the name the person's own messages carry in the conversation ("Jonas
    // Weber (me): ...").
    std::optional<QString> ownName = displayNameOf(inputs_.channel.name);
    if (!ownName && services_.account) {
        if (const std::optional<QString> given = services_.account->ownName()) {
            if (!given->trimmed().isEmpty()) {
                ownName = given->trimmed();
            }
        }
    }
    if (!ownName) {
        const QString& text = *inputs_.streamingConversation;
        const qsizetype mine = text.indexOf(QStringLiteral(" (me): "));
        if (mine > 0) {
            const qsizetype start = text.lastIndexOf(u'\n', mine) + 1;
            const QString name = text.mid(start, mine - start).trimmed();
            if (!name.isEmpty() && !name.contains(u'@')) {
                ownName = name;
            }
        }
    }
    QStringList own;
    if (services_.account) {
        const QSet<QString> addresses = services_.account->ownEmailAddresses();
        own = QStringList(addresses.begin(), addresses.end());
    }
    const ReplyPrefillAddresses addresses = replyPrefillAddresses(
        inputs_.mode.message, own, inputs_.mode.kind == InlineReplyMode::Kind::replyAll);
    const QString recipient = addresses.to.value(0, QString());
    runConversation_ = ownName ? withOwnSpeakerName(*inputs_.streamingConversation, *ownName)
                               : *inputs_.streamingConversation;
    runRecipient_ = recipient;
    runOwnName_ = ownName;
    const std::optional<QString> to = displayNameOf(recipient);
    runRecipientFirst_ = to ? std::optional(firstNameOf(*to)) : std::nullopt;
    runOwnFirst_ = ownName ? std::optional(firstNameOf(*ownName)) : std::nullopt;
    retried_ = false;
    startRun(draftReplyRequest(runConversation_, recipient, ownName, inputs_.draftTier));
}

void InlineReplyController::startRun(const DraftReplyRequest& request) {
    runAsk_ = request.ask;
    runSentences_ = request.sentences;
    own_ = {true, inputs_.initialBody.value_or(QString()), QString()};
    runSource_ = request.source;
    runStreamed_.clear();
    runEnded_ = false;
    const quint64 run = ++runCounter_;
    activeRun_ = run;
    QPointer<InlineReplyController> self(this);
    std::function<void()> cancel = services_.streamDraftReply(
        request.prompt,
        [self, run](const QString& token) {
            if (self) {
                self->appendStreamedToken(run, token);
            }
        },
        [self, run](std::expected<QString, QString> result) {
            if (self) {
                self->finishRun(run, result);
            }
        });
    if (activeRun_ == run) {
        cancelRun_ = std::move(cancel);
        setDraftState(kDraftWriting);
        if (runEnded_) {
            cancelRun_();
        }
    }
    // Qt reports the prefill's text as a change too, so a body other than the model's start
    // (a forward's block) is already someone else's: the run stops before any token lands.
    if (own_.modelOwned && body_ != own_.modelText + own_.suffix) {
        stopStreaming();
        setDraftState(QString());
    }
}

void InlineReplyController::stopStreaming() {
    if (cancelRun_) {
        const std::function<void()> cancel = std::move(cancelRun_);
        cancelRun_ = nullptr;
        cancel();
    }
    activeRun_.reset();
    own_.modelOwned = false;
}

void InlineReplyController::bodyEdited(const QString& text) {
    if (text != body_) {
        body_ = text;
        emit bodyTextChanged();
        emit changed();
    }
    if (!own_.modelOwned || text == own_.modelText + own_.suffix) {
        if (draftState_ == kDraftReady && text != own_.modelText + own_.suffix) {
            setDraftState(kDraftEdited);
        }
        return;
    }
    // The user changed the body: the model loses it for good.
    own_.modelOwned = false;
    stopStreaming();
    setDraftState(kDraftEdited);
}

void InlineReplyController::appendStreamedToken(quint64 run, const QString& token) {
    if (activeRun_ != run || !own_.modelOwned || runEnded_) {
        return;
    }
    own_.modelText += token;
    runStreamed_ += token;
    setBody(own_.modelText + own_.suffix);
    // Past the end of the draft the panel would show: the rest is not waited for.
    if (draftStreamEnded(runStreamed_, runSource_, runAsk_, runSentences_)) {
        runEnded_ = true;
        if (cancelRun_) {
            cancelRun_();
        }
    }
}

void InlineReplyController::finishRun(quint64 run, std::expected<QString, QString> result) {
    if (activeRun_ != run) {
        // A stopped run winding down: its ending belongs to nobody now.
        return;
    }
    // A run stopped at the draft's end may end as cancelled before its text came back.
    if (runEnded_ && !result) {
        result = runStreamed_;
    }
    bool retry = false;
    if (own_.modelOwned) {
        own_.modelOwned = false;
        const auto takeBack = [this](const QString& why) {
            own_.modelText = inputs_.initialBody.value_or(QString());
            setBody(own_.modelText + own_.suffix);
            if (services_.showToast) {
                services_.showToast(why);
            }
            setDraftState(why);
        };
        if (!result) {
            qCInfo(lcAi).noquote() << "[InlineReply] The draft failed: " + result.error();
            if (services_.showToast) {
                services_.showToast(kDraftFailed);
            }
            setDraftState(kDraftFailed);
        } else if (result->trimmed().isEmpty()) {
            // The model wrote nothing: an empty body would pass for a draft.
            qCInfo(lcAi) << "[InlineReply] No draft: the model wrote nothing";
            takeBack(kNoDraft);
        } else if (const auto shown =
                       shownReplyDraft(*result, runSource_, runAsk_, runRecipientFirst_,
                                       runOwnFirst_, runSentences_)) {
            // What is not the person's own reply (a sentence copied from the conversation, a
            // label, a name or a number the conversation does not hold) is left out; the rest is
            // the draft.
            qCInfo(lcAi).noquote()
                << QStringLiteral("[InlineReply] Draft written: %1 characters%2")
                       .arg(shown->size())
                       .arg(*shown == result->trimmed()
                                ? QString()
                                : QStringLiteral(", set to what the person would send"));
            own_.modelText = *shown;
            setBody(own_.modelText + own_.suffix);
            setDraftState(kDraftReady);
        } else if (shown.error().isEmpty() && !retried_) {
            // Nothing of the person's own: the request or the conversation written back. Asked
            // once more, in other words.
            qCInfo(lcAi) << "[InlineReply] The model wrote back what it was given: asking again";
            retry = true;
        } else if (shown.error().isEmpty()) {
            qCInfo(lcAi) << "[InlineReply] No draft: the model wrote back what it was given";
            takeBack(kNoDraft);
        } else {
            // Another person greeted or signed, or nothing left but them: the body is what it
            // was before.
            qCInfo(lcAi).noquote()
                << QStringLiteral(
                       "[InlineReply] Draft removed: it mentioned %1 names or numbers "
                       "the conversation does not hold")
                       .arg(shown.error().size());
            takeBack(kDraftUngrounded.arg(shown.error().join(QStringLiteral(", "))));
        }
    }
    activeRun_.reset();
    cancelRun_ = nullptr;
    if (retry) {
        retried_ = true;
        own_.modelText = inputs_.initialBody.value_or(QString());
        setBody(own_.modelText + own_.suffix);
        startRun(draftRetryRequest(runConversation_, runRecipient_, runOwnName_));
    }
}

void InlineReplyController::setDraftState(const QString& state) {
    if (draftState_ != state) {
        draftState_ = state;
        emit changed();
    }
}

void InlineReplyController::setBody(const QString& text) {
    if (text == body_) {
        return;
    }
    body_ = text;
    emit bodyTextChanged();
    emit changed();
}

// ---- fields

void InlineReplyController::setRecipients(const QString& v) {
    if (v != recipients_) {
        recipients_ = v;
        emit changed();
    }
}

void InlineReplyController::setCcRecipients(const QString& v) {
    if (v != cc_) {
        cc_ = v;
        emit changed();
    }
}

void InlineReplyController::setBccRecipients(const QString& v) {
    if (v != bcc_) {
        bcc_ = v;
        emit changed();
    }
}

void InlineReplyController::setSubject(const QString& v) {
    if (v != subject_) {
        subject_ = v;
        emit changed();
    }
}

void InlineReplyController::setShowDiscardAlert(bool v) {
    if (v != showDiscardAlert_) {
        showDiscardAlert_ = v;
        emit changed();
    }
}

void InlineReplyController::toggleCcBcc() {
    showCcBcc_ = !showCcBcc_;
    emit changed();
}

// ---- the sending account

QString InlineReplyController::selectedChannelIdText() const {
    return selectedChannelId_ ? uuidLower(*selectedChannelId_) : QString();
}

void InlineReplyController::selectChannel(const QString& id) {
    const QUuid uuid(id);
    if (uuid.isNull() || selectedChannelId_ == uuid) {
        return;
    }
    selectedChannelId_ = uuid;
    emit changed();
}

std::optional<Channel> InlineReplyController::selectedChannel() const {
    if (!selectedChannelId_) {
        return std::nullopt;
    }
    if (services_.account) {
        for (const Channel& c : services_.account->channels()) {
            if (c.id == *selectedChannelId_) {
                return c;
            }
        }
    }
    return inputs_.channel;
}

QList<Channel> InlineReplyController::availableChannels() const {
    QList<Channel> out;
    bool hasOwn = false;
    for (const Channel& c : services_.account ? services_.account->channels() : QList<Channel>{}) {
        if (c.enabled && c.capability == u"email") {
            out.append(c);
            hasOwn = hasOwn || c.id == inputs_.channel.id;
        }
    }
    if (!hasOwn) {
        out.prepend(inputs_.channel);
    }
    return out;
}

void InlineReplyController::channelsUpdated() {
    refreshTints();
    emit changed();
}

void InlineReplyController::refreshTints() {
    tints_.clear();
    if (!services_.account) {
        return;
    }
    for (const Channel& c : availableChannels()) {
        tints_.insert(c.id, services_.account->tintColor(c.id));
    }
}

QVariantList InlineReplyController::channelOptions() const {
    QVariantList out;
    for (const Channel& c : availableChannels()) {
        out.append(
            QVariantMap{{QStringLiteral("value"), uuidLower(c.id)},
                        {QStringLiteral("label"), c.name},
                        {QStringLiteral("tint"), tints_.value(c.id, QColor(Qt::transparent))}});
    }
    return out;
}

bool InlineReplyController::isEmailChannel() const {
    const std::optional<Channel> selected = selectedChannel();
    return (selected ? selected->capability : inputs_.channel.capability) == u"email";
}

bool InlineReplyController::canSend() const {
    if (!selectedChannel()) {
        return false;
    }
    if (isEmailChannel() && recipients_.trimmed().isEmpty()) {
        return false;
    }
    return !body_.trimmed().isEmpty();
}

bool InlineReplyController::hasUnsavedContent() const {
    return !body_.trimmed().isEmpty() || (inputs_.mode.kind == InlineReplyMode::Kind::forward &&
                                          !recipients_.trimmed().isEmpty());
}

std::optional<QString> InlineReplyController::threadingWarning() const {
    if (!selectedChannelId_ || *selectedChannelId_ == inputs_.channel.id) {
        return std::nullopt;
    }
    const std::optional<Channel> selected = selectedChannel();
    if (!selected) {
        return std::nullopt;
    }
    const auto origin = accountDomain(inputs_.channel);
    const auto chosen = accountDomain(*selected);
    if (!origin || !chosen || origin->compare(*chosen, Qt::CaseInsensitive) == 0) {
        return std::nullopt;
    }
    return QStringLiteral("This thread arrived on @") + *origin +
           QStringLiteral("; sending from @") + *chosen +
           QStringLiteral(" won't keep it threaded there.");
}

AnyMap InlineReplyController::draftMetadata() const {
    const bool sameAccount = !selectedChannelId_ || *selectedChannelId_ == inputs_.channel.id;
    return threadingMetadata(composeModeOf(inputs_.mode.kind), inputs_.mode.message, sameAccount);
}

// ---- closing

void InlineReplyController::requestClose() {
    if (hasUnsavedContent()) {
        setShowDiscardAlert(true);
        return;
    }
    discard();
}

void InlineReplyController::discard() {
    setShowDiscardAlert(false);
    // Nothing of a draft still being written lands in a reply the user threw away, however
    // long the host takes to remove the panel.
    stopStreaming();
    // The host may destroy this controller inside the call: call a copy.
    if (const std::function<void()> close = inputs_.onClose) {
        close();
    }
}

// ---- sending

void InlineReplyController::send() {
    send(std::nullopt);
}

void InlineReplyController::sendAt(double secondsSinceEpoch) {
    send(Instant{secondsSinceEpoch});
}

void InlineReplyController::send(std::optional<Instant> scheduledFor) {
    // One send at a time: a second press while the first is being queued would queue twice.
    if (!canSend() || sending_) {
        return;
    }
    const std::optional<Channel> channel = selectedChannel();
    if (!channel) {
        return;
    }
    const QStringList to = splitRecipients(recipients_);
    const QStringList cc = splitRecipients(cc_);
    const QStringList bcc = splitRecipients(bcc_);
    if (isEmailChannel()) {
        QStringList invalid;
        for (const QString& a : to + cc + bcc) {
            if (!isUsableAddress(a)) {
                invalid << a;
            }
        }
        if (!invalid.isEmpty()) {
            if (services_.showToast) {
                services_.showToast(QStringLiteral("\u26A0\uFE0F Invalid email address: ") +
                                    invalid.join(QStringLiteral(", ")));
            }
            return;
        }
    }
    MessageDraft draft;
    draft.channelId = channel->id;
    draft.recipients = to;
    draft.ccRecipients = cc;
    draft.bccRecipients = bcc;
    // A line break in a subject would end the header: it becomes a blank.
    draft.subject = subjectWithoutLineBreaks(subject_);
    draft.body = body_;
    draft.isHtml = false;
    draft.metadata = draftMetadata();
    draft.scheduledFor = scheduledFor;
    if (inputs_.mode.kind != InlineReplyMode::Kind::forward) {
        draft.quoting = inputs_.mode.message;
    }
    if (!services_.messages) {
        return;
    }
    draft = services_.messages->applySignature(draft);
    sending_ = true;
    QFuture<std::expected<QUuid, MessageServiceError>> queued =
        thenOn(this, services_.messages->appendQuotedMessage(draft),
               [this](const MessageDraft& ready) { return services_.messages->send(ready); })
            .unwrap();
    thenOn(this, std::move(queued),
           [this, scheduled = scheduledFor.has_value()](
               const std::expected<QUuid, MessageServiceError>& result) {
               sending_ = false;
               if (!result) {
                   if (services_.showToast) {
                       services_.showToast(QStringLiteral("\u26A0\uFE0F ") +
                                           result.error().description());
                   }
                   return;
               }
               if (services_.showToast) {
                   services_.showToast(scheduled ? QStringLiteral("Message scheduled.")
                                                 : QStringLiteral("Sending message..."));
               }
               if (const std::function<void()> close = inputs_.onClose) {
                   close();
               }
           });
}

}  // namespace corvanta::desktop

#include "moc_inline_reply_controller.cpp"
