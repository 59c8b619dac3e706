#include "ai/digest/daily_digest_service.hpp"

#include <qcoro/qcorofuture.h>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

#include "ai/ai_service.hpp"
#include "ai/grounding.hpp"
#include "corvanta/daily_digest.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

const QString kOfflineText = QStringLiteral("On-device AI is offline.");

std::int64_t roundedMilliseconds(Instant at) {
    return static_cast<std::int64_t>(std::round(at.secondsSince1970 * 1000.0));
}

class DataManagerDigestLoader final : public DailyDigestSnapshotLoader {
  public:
    DataManagerDigestLoader(DataManager& data, std::shared_ptr<MessageRows> messages)
        : data_(&data), messages_(std::move(messages)) {}

    QCoro::Task<DailyDigestSourceData> read() override {
        QPointer<DataManager> data = data_;
        if (!data) {
            co_return DailyDigestSourceData{};
        }
        MessagesQueryScope scope;
        scope.status = QStringLiteral("pending");
        scope.unreadOnly = true;
        scope.limit = kDigestMessageLimit;
        QFuture<QList<Message>> messages = messages_->queryMessages(scope);
        QFuture<QList<Activity>> activities = data->queryActivities();
        QFuture<qint64> count =
            messages_->queryUnreadMessageCount(std::nullopt, Message::Status::pending);
        DailyDigestSourceData out;
        out.messages = co_await messages;
        out.activities = co_await activities;
        out.unreadCount = co_await count;
        co_return out;
    }

  private:
    QPointer<DataManager> data_;
    std::shared_ptr<MessageRows> messages_;
};

class AIServiceDigestModel final : public DailyDigestModel {
  public:
    explicit AIServiceDigestModel(AIService& service) : service_(&service) {}
    bool isModelResident() const override { return service_ && service_->isModelResident(); }
    QCoro::Task<AIResult<QString>> streamResponse(
        QString prompt, std::shared_ptr<AIStreamCancellation> cancellation,
        std::function<void(QString)> receive) override {
        QPointer<AIService> service = service_;
        if (!service) {
            co_return std::unexpected(
                AIOperationError{AIServiceError::make(AIServiceErrorKind::modelNotLoaded)});
        }
        QCoro::Task<AIResult<QString>> streaming =
            service->streamResponse(std::move(prompt), std::move(cancellation), std::move(receive));
        co_return co_await std::move(streaming);
    }

  private:
    QPointer<AIService> service_;
};

// The snapshot as the core's prompt builder takes it; event ends are not part of the prompt.
QString digestPrompt(const DailyDigestContext& context) {
    core::DigestContext digest;
    digest.now_ms = roundedMilliseconds(context.now);
    digest.utc_offset_seconds = context.calendar.timeZone.offsetFromUtc(
        QDateTime::fromMSecsSinceEpoch(digest.now_ms, Qt::UTC));
    digest.unread_count = context.unreadCount;
    for (const QString& subject : context.recentUnreadSubjects) {
        digest.recent_unread_subjects.push_back(subject.toStdString());
    }
    for (const DailyDigestEvent& event : context.eventsToday) {
        digest.events_today.push_back(
            {event.title.toStdString(), roundedMilliseconds(event.startTime), event.isAllDay});
    }
    for (const DailyDigestTask& task : context.overdueTasks) {
        digest.overdue_tasks.push_back(
            {task.title.toStdString(), roundedMilliseconds(task.endTime)});
    }
    digest.overdue_count = context.overdueCount;
    return QString::fromStdString(core::compose_daily_digest_prompt(digest));
}

}  // namespace

namespace {

// Whether the summary writes the data lines back: their labels ("Unread mail:", "Overdue tasks
// (12):") are no sentence of a summary's.
bool echoesDataLines(const QString& summary, const QString& prompt) {
    QStringList lines = prompt.left(prompt.indexOf(QStringLiteral("\n\n"))).split(u'\n');
    if (!lines.isEmpty()) {
        lines.removeFirst();
    }
    lines << QStringLiteral("Recent unread subjects:");
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(u':');
        if (colon > 0 && summary.contains(line.left(colon + 1), Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

// A count of the snapshot and the words a summary names it with.
struct Figure {
    qint64 value = 0;
    QStringList words;
};

QList<Figure> figuresOf(const DailyDigestContext& context) {
    const qint64 overdue = std::max<qint64>(context.overdueCount, context.overdueTasks.size());
    QList<Figure> out{
        {context.unreadCount, {QStringLiteral("unread")}},
        {overdue, {QStringLiteral("overdue"), QStringLiteral("late"), QStringLiteral("past due")}},
        {context.eventsToday.size(),
         {QStringLiteral("event"), QStringLiteral("meeting"), QStringLiteral("appointment"),
          QStringLiteral("call"), QStringLiteral("calendar"), QStringLiteral("scheduled")}}};
    if (overdue > context.overdueTasks.size()) {
        // Only as "9 more": the tasks past the listed ones are no count of all the overdue ones.
        out.append({overdue - context.overdueTasks.size(),
                    {QStringLiteral("more"), QStringLiteral("other")}});
    }
    return out;
}

// The numbers of the prompt that are no count: in titles and subjects, the date, times, "2 days
// ago".
QSet<QString> otherNumbers(const QString& prompt) {
    QString data = prompt.left(prompt.indexOf(QStringLiteral("\n\n")));
    static const QRegularExpression counts(QStringLiteral(
        "Unread mail: \\d+|Events today \\(\\d+\\)|Overdue tasks \\(\\d+\\)|and \\d+ more"));
    data.remove(counts);
    QSet<QString> out;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (QRegularExpressionMatchIterator it = number.globalMatch(data); it.hasNext();) {
        out.insert(it.next().captured());
    }
    return out;
}

// "twelve" as 12, up to twenty; -1 for any other word.
int spelledCount(const QString& word) {
    static const QStringList words{
        QStringLiteral("zero"),     QStringLiteral("one"),      QStringLiteral("two"),
        QStringLiteral("three"),    QStringLiteral("four"),     QStringLiteral("five"),
        QStringLiteral("six"),      QStringLiteral("seven"),    QStringLiteral("eight"),
        QStringLiteral("nine"),     QStringLiteral("ten"),      QStringLiteral("eleven"),
        QStringLiteral("twelve"),   QStringLiteral("thirteen"), QStringLiteral("fourteen"),
        QStringLiteral("fifteen"),  QStringLiteral("sixteen"),  QStringLiteral("seventeen"),
        QStringLiteral("eighteen"), QStringLiteral("nineteen"), QStringLiteral("twenty")};
    return static_cast<int>(words.indexOf(word.toLower()));
}

// The clauses of a summary: a count and what it counts stand in one.
QStringList clausesOf(const QString& summary) {
    static const QRegularExpression breaks(QStringLiteral("[.;:!?,\u2014]|\\band\\b|\\bbut\\b"));
    return summary.split(breaks, Qt::SkipEmptyParts);
}

// Whether every count the summary states stands with the words of a figure of its value ("42
// unread", not "42 items in your inbox").
bool countsNamedRight(const QString& summary, const QList<Figure>& figures,
                      const QSet<QString>& others) {
    static const QRegularExpression number(
        QStringLiteral("(?<![\\d:.,])\\d+(?![\\d:]|\\s*[AaPp][Mm]\\b)"));
    for (const QString& clause : clausesOf(summary)) {
        for (QRegularExpressionMatchIterator it = number.globalMatch(clause); it.hasNext();) {
            const QString n = it.next().captured();
            bool counted = false;
            bool named = false;
            for (const Figure& f : figures) {
                if (QString::number(f.value) != n) {
                    continue;
                }
                counted = true;
                for (const QString& w : f.words) {
                    named = named || clause.contains(w, Qt::CaseInsensitive);
                }
            }
            if (counted && !named && !others.contains(n)) {
                return false;
            }
        }
    }
    return true;
}

// Whether a count the summary gives a figure of the day is not that figure's: "5 unread
// messages" of the five subjects listed when 42 are unread, "an inbox of 307" beside the unread
// count, "3 overdue tasks" of the three listed when 12 are overdue. A number of the prompt that
// is no count (a title's, "2 days ago") may stand anywhere.
bool miscountsAFigure(const QString& summary, const QList<Figure>& figures,
                      const QSet<QString>& others) {
    static const QRegularExpression number(
        QStringLiteral(
            "(?<![\\w:.,])\\d+(?![\\d:]|\\s*[AaPp][Mm]\\b)|\\b(?:one|two|three|four|five|six|seven|"
            "eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|"
            "nineteen|twenty)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression countedThing(
        QStringLiteral("\\s+(?:[\\w-]+\\s+)?(?:tasks?|messages?|e-?mails?|mails?|items?|"
                       "meetings?|events?|appointments?|calls?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& clause : clausesOf(summary)) {
        QList<const Figure*> named;
        for (const Figure& f : figures) {
            for (const QString& w : f.words) {
                const QRegularExpression word(QStringLiteral("\\b") +
                                                  QRegularExpression::escape(w) +
                                                  QStringLiteral("(?:s|es)?\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
                if (word.match(clause).hasMatch()) {
                    named.append(&f);
                    break;
                }
            }
        }
        if (named.isEmpty()) {
            continue;
        }
        for (QRegularExpressionMatchIterator it = number.globalMatch(clause); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString n = m.captured();
            const qint64 value = n[0].isDigit() ? n.toLongLong() : spelledCount(n);
            if (std::ranges::any_of(named,
                                    [value](const Figure* f) { return f->value == value; })) {
                continue;
            }
            // "3 overdue tasks" counts, whatever else of the prompt the 3 is ("3 days ago").
            const bool counts = countedThing
                                    .match(clause, m.capturedEnd(), QRegularExpression::NormalMatch,
                                           QRegularExpression::AnchorAtOffsetMatchOption)
                                    .hasMatch();
            if (!counts && others.contains(n)) {
                continue;
            }
            // "one" counts only before what it counts ("one overdue task"), not as "the one".
            if (!counts && n.compare(QStringLiteral("one"), Qt::CaseInsensitive) == 0) {
                continue;
            }
            return true;
        }
    }
    return false;
}

// Whether the summary gives the overdue tasks' count, in figures or in words, by "overdue"; a
// single one may be named by its title instead.
bool namesOverdueCount(const QString& summary, qint64 overdue,
                       const QList<DailyDigestTask>& listed) {
    static const QRegularExpression word(QStringLiteral("\\w+"));
    for (const QString& clause : clausesOf(summary)) {
        if (!clause.contains(QStringLiteral("overdue"), Qt::CaseInsensitive) &&
            !clause.contains(QStringLiteral("past due"), Qt::CaseInsensitive)) {
            continue;
        }
        if (overdue == 1 && listed.size() == 1 && !listed.first().title.trimmed().isEmpty() &&
            clause.contains(listed.first().title.trimmed(), Qt::CaseInsensitive)) {
            return true;
        }
        for (QRegularExpressionMatchIterator it = word.globalMatch(clause); it.hasNext();) {
            const QString w = it.next().captured();
            if (w == QString::number(overdue) || spelledCount(w) == overdue) {
                return true;
            }
        }
    }
    return false;
}

// Whether the summary speaks of overdue tasks as if there were some: a clause naming them
// ("overdue", "past due") with no word that says there are none.
bool claimsOverdueTasks(const QString& summary) {
    static const QRegularExpression clauses(QStringLiteral(R"([.;:!?,]+)"));
    static const QRegularExpression overdue(QStringLiteral(R"(\b(?:overdue|past due)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression none(
        QStringLiteral(R"(\b(?:no|none|nothing|zero|not|nor|without)\b|n't\b)"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& clause : summary.split(clauses, Qt::SkipEmptyParts)) {
        if (overdue.match(clause).hasMatch() && !none.match(clause).hasMatch()) {
            return true;
        }
    }
    return false;
}

// Whether the summary speaks as someone of its own ("I'm expecting a quiet morning", "I'll
// review them"): the card is the person's summary of their day, and a plan in the first person
// reads as the person's own or as the application's.
// The titles a summary quotes ("Call me back" is a subject, not the summary's voice) are left out
// first.
bool speaksInTheFirstPerson(QString summary, const QStringList& titles) {
    for (const QString& title : titles) {
        if (!title.isEmpty()) {
            summary.remove(title, Qt::CaseInsensitive);
        }
    }
    static const QRegularExpression first(
        QStringLiteral("(?<![\\w'\u2019])(?:I|[Mm]e|[Mm]y|[Mm]ine|[Mm]yself)(?!\\w)"));
    return first.match(summary).hasMatch();
}

// A title as a summary names it: without the reply and forward prefixes.
QString namedTitle(QString title) {
    static const QRegularExpression prefixes(QStringLiteral(R"(^(?:\s*(?:re|fwd?|aw|wg)\s*:)+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    return title.remove(prefixes).trimmed();
}

// The titles of what the day holds, as a summary names them.
QStringList titlesOf(const DailyDigestContext& context) {
    QStringList titles;
    for (const QString& subject : context.recentUnreadSubjects) {
        titles.append(namedTitle(subject));
    }
    for (const DailyDigestEvent& event : context.eventsToday) {
        titles.append(namedTitle(event.title));
    }
    for (const DailyDigestTask& task : context.overdueTasks) {
        titles.append(namedTitle(task.title));
    }
    titles.removeAll(QString());
    return titles;
}

// Whether the summary names one of the listed overdue tasks by its title.
bool namesAnOverdueTask(const QString& summary, const QList<DailyDigestTask>& listed) {
    return std::ranges::any_of(listed, [&summary](const DailyDigestTask& task) {
        const QString title = namedTitle(task.title);
        return !title.isEmpty() && summary.contains(title, Qt::CaseInsensitive);
    });
}

// Whether the summary names something the day holds: one of its counts (in figures or words) or
// an item by its title. A day with mail, events or overdue tasks that names none of them ("it's
// important to check the inbox for any unread messages") gives a person nothing to act on.
bool namesSomethingOfTheDay(const QString& summary, const QStringList& titles,
                            const QList<Figure>& figures) {
    static const QRegularExpression word(QStringLiteral("\\w+"));
    for (QRegularExpressionMatchIterator it = word.globalMatch(summary); it.hasNext();) {
        const QString w = it.next().captured();
        for (const Figure& f : figures) {
            if (f.value > 0 && (w == QString::number(f.value) || spelledCount(w) == f.value)) {
                return true;
            }
        }
    }
    return std::ranges::any_of(titles, [&summary](const QString& title) {
        return summary.contains(title, Qt::CaseInsensitive);
    });
}

// Whether the summary calls something overdue that is not: a meeting of the day or an unread
// mail's subject named in a clause that says "overdue" ("Standup is overdue").
bool callsOverdueWhatIsNot(const QString& summary, const DailyDigestContext& context) {
    QStringList overdueTitles;
    for (const DailyDigestTask& task : context.overdueTasks) {
        overdueTitles.append(namedTitle(task.title));
    }
    QStringList others;
    for (const QString& subject : context.recentUnreadSubjects) {
        others.append(namedTitle(subject));
    }
    for (const DailyDigestEvent& event : context.eventsToday) {
        others.append(namedTitle(event.title));
    }
    static const QRegularExpression clauses(QStringLiteral(R"([.;!?]+)"));
    static const QRegularExpression overdue(QStringLiteral(R"(\b(?:overdue|past due)\b)"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& clause : summary.split(clauses, Qt::SkipEmptyParts)) {
        if (!overdue.match(clause).hasMatch()) {
            continue;
        }
        for (const QString& title : others) {
            // A title that is also an overdue task's, or part of one, may stand.
            const bool alsoOverdue = std::ranges::any_of(overdueTitles, [&title](const QString& t) {
                return t.contains(title, Qt::CaseInsensitive);
            });
            if (!title.isEmpty() && !alsoOverdue && clause.contains(title, Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

// Whether the summary counts conversations: the snapshot counts messages, and a conversation
// of several unread messages is one ("42 unread conversations" of 42 unread messages). The
// titles it quotes are left out first.
bool countsConversations(QString summary, const QStringList& titles) {
    for (const QString& title : titles) {
        if (!title.isEmpty()) {
            summary.remove(title, Qt::CaseInsensitive);
        }
    }
    static const QRegularExpression conversations(
        QStringLiteral("(?:\\d+|\\b(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|"
                       "twelve))\\s+(?:[\\w-]+\\s+)?(?:conversations?|threads?)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return conversations.match(summary).hasMatch();
}

QString quoted(const QString& title) {
    return u'\u201c' + title + u'\u201d';
}

// "9:00 AM" at the offset the snapshot's day is read in at its `now`, as the model read it.
QString timeOfDay(Instant at, const DailyDigestContext& context) {
    const qint64 now = roundedMilliseconds(context.now);
    const int offset =
        context.calendar.timeZone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now, Qt::UTC));
    return QDateTime::fromMSecsSinceEpoch(roundedMilliseconds(at), Qt::OffsetFromUTC, offset)
        .toString(QStringLiteral("h:mm AP"));
}

}  // namespace

// The day in a few plain sentences of the snapshot's own: the overdue tasks first, with the
// oldest named, then the unread mail with the newest subject, then the day's first event.
// Nothing counted that the snapshot does not count: the calendar's events are named,
// not counted, as the snapshot keeps only the first few.
QString snapshotSummary(const DailyDigestContext& context) {
    QStringList sentences;
    const qint64 overdue = std::max<qint64>(context.overdueCount, context.overdueTasks.size());
    if (overdue > 0) {
        QStringList named;
        for (const DailyDigestTask& task : context.overdueTasks) {
            const QString title = namedTitle(task.title);
            if (!title.isEmpty() && named.size() < 2) {
                named.append(quoted(title));
            }
        }
        QString s = overdue == 1 ? QStringLiteral("1 task is overdue")
                                 : QStringLiteral("%1 tasks are overdue").arg(overdue);
        if (!named.isEmpty()) {
            const QString names = named.join(QStringLiteral(" and "));
            s += named.size() == overdue ? QStringLiteral(": ") + names
                                         : QStringLiteral(", the oldest ") + names;
        }
        sentences.append(s + u'.');
    }
    if (context.unreadCount > 0) {
        QString s = context.unreadCount == 1
                        ? QStringLiteral("You have 1 unread message")
                        : QStringLiteral("You have %1 unread messages").arg(context.unreadCount);
        const QString newest = context.recentUnreadSubjects.isEmpty()
                                   ? QString()
                                   : namedTitle(context.recentUnreadSubjects.first());
        if (!newest.isEmpty()) {
            s += (context.unreadCount == 1 ? QStringLiteral(": ")
                                           : QStringLiteral(", the newest ")) +
                 quoted(newest);
        }
        sentences.append(s + u'.');
    }
    // The day's first event, not the next one: the text stays right all day. One that began the
    // day before has no start of today's to give.
    const std::optional<Instant> dayStart = context.calendar.startOfDay(context.now);
    const auto first = std::ranges::find_if(context.eventsToday, [&dayStart](const auto& event) {
        return !event.isAllDay && dayStart && *dayStart <= event.startTime &&
               !namedTitle(event.title).isEmpty();
    });
    const auto allDay = std::ranges::find_if(context.eventsToday, [](const auto& event) {
        return event.isAllDay && !namedTitle(event.title).isEmpty();
    });
    if (first != context.eventsToday.end()) {
        sentences.append(QStringLiteral("First on today's calendar: ") +
                         quoted(namedTitle(first->title)) + QStringLiteral(" at ") +
                         timeOfDay(first->startTime, context) + u'.');
    } else if (allDay != context.eventsToday.end()) {
        sentences.append(quoted(namedTitle(allDay->title)) +
                         QStringLiteral(" is on today's calendar all day."));
    }
    if (sentences.isEmpty()) {
        return QStringLiteral("Looks like a quiet morning ahead.");
    }
    return sentences.join(u' ');
}

QString groundedDigest(const QString& summary, const DailyDigestContext& context) {
    const QString prompt = digestPrompt(context);
    const QList<Figure> figures = figuresOf(context);
    const QStringList titles = titlesOf(context);
    if (!ungroundedMentions(summary, prompt).isEmpty() || echoesDataLines(summary, prompt) ||
        !countsNamedRight(summary, figures, otherNumbers(prompt)) ||
        miscountsAFigure(summary, figures, otherNumbers(prompt)) ||
        speaksInTheFirstPerson(summary, titles) || callsOverdueWhatIsNot(summary, context) ||
        countsConversations(summary, titles)) {
        return snapshotSummary(context);
    }
    const bool dayHoldsSomething =
        context.unreadCount > 0 || !context.eventsToday.isEmpty() || figures[1].value > 0;
    if (dayHoldsSomething && !namesSomethingOfTheDay(summary, titles, figures)) {
        return snapshotSummary(context);
    }
    const qint64 overdue = figures[1].value;
    if (overdue == 0 && claimsOverdueTasks(summary)) {
        // Overdue tasks the day does not have.
        return snapshotSummary(context);
    }
    if (overdue == 0) {
        return summary;
    }
    // A day with overdue tasks says how many and names the oldest, whatever the model left out.
    const bool counted = namesOverdueCount(summary, overdue, context.overdueTasks);
    const bool named = namesAnOverdueTask(summary, context.overdueTasks);
    const QString oldest =
        context.overdueTasks.isEmpty()
            ? QString()
            : u'\u201c' + namedTitle(context.overdueTasks.first().title) + u'\u201d';
    const bool nameOldest = !named && oldest.size() > 2;
    QString added;
    if (!counted) {
        added = overdue == 1 ? QStringLiteral("1 task is overdue")
                             : QStringLiteral("%1 tasks are overdue").arg(overdue);
        if (nameOldest) {
            added +=
                (overdue == 1 ? QStringLiteral(": ") : QStringLiteral(", the oldest ")) + oldest;
        }
        added += u'.';
    } else if (nameOldest) {
        added = (overdue == 1 ? QStringLiteral("The overdue task is ")
                              : QStringLiteral("The oldest overdue task is ")) +
                oldest + u'.';
    }
    if (added.isEmpty()) {
        return summary;
    }
    const QString trimmed = summary.trimmed();
    return trimmed.isEmpty() ? added : trimmed + u' ' + added;
}

QFuture<DailyDigestContext> DailyDigestSnapshotLoader::build(DailyDigestSourceData data,
                                                             Instant now,
                                                             const Calendar& calendar) {
    return QtConcurrent::run([data = std::move(data), now, calendar] {
        return DailyDigestContext::build(data.messages, data.activities, now, calendar,
                                         data.unreadCount);
    });
}

QCoro::Task<DailyDigestContext> DailyDigestSnapshotLoader::snapshot(Instant now,
                                                                    Calendar calendar) {
    QCoro::Task<DailyDigestSourceData> reading = read();
    const DailyDigestSourceData data = co_await std::move(reading);
    QFuture<DailyDigestContext> built = build(data, now, calendar);
    co_return co_await built;
}

std::shared_ptr<DailyDigestSnapshotLoader> digestSnapshotLoaderOver(
    DataManager& data, std::shared_ptr<MessageRows> messages) {
    return std::make_shared<DataManagerDigestLoader>(data, std::move(messages));
}

std::shared_ptr<DailyDigestModel> digestModelOver(AIService& service) {
    return std::make_shared<AIServiceDigestModel>(service);
}

DailyDigestService::DailyDigestService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (env_.cache) {
        current_ = env_.cache->load();
    }
}

Calendar DailyDigestService::calendar() const {
    return env_.calendar ? env_.calendar() : Calendar::current();
}

std::optional<DailyDigest> DailyDigestService::current() const {
    // A digest of another account is never shown.
    const QString user = env_.currentUserId ? env_.currentUserId() : QString();
    if (!current_ || user.isEmpty() || current_->userId != user) {
        return std::nullopt;
    }
    return current_;
}

bool DailyDigestService::needsRegeneration(const std::optional<QString>& signature, Instant now,
                                           const Calendar& calendar) const {
    const auto digest = current();
    if (!digest) {
        return true;
    }
    if (!calendar.isSameDay(digest->generatedAt, now)) {
        return true;
    }
    const double age = now.secondsSince1970 - digest->generatedAt.secondsSince1970;
    if (age >= kDigestMaximumAgeSeconds) {
        return true;
    }
    // A snapshot that keeps changing (mail arriving) is summarised again at most every half
    // hour.
    return signature && *signature != digest->signature && age >= kDigestSignatureRefreshSeconds;
}

void DailyDigestService::setGenerating(bool on) {
    if (isGenerating_ != on) {
        isGenerating_ = on;
        emit isGeneratingChanged();
    }
}

void DailyDigestService::setStreaming(const QString& text) {
    if (streamingSummary_ != text) {
        streamingSummary_ = text;
        emit streamingSummaryChanged();
    }
}

void DailyDigestService::setLastError(const std::optional<QString>& text) {
    if (lastError_ != text) {
        lastError_ = text;
        emit lastErrorChanged();
    }
}

QCoro::Task<bool> DailyDigestService::generate(Instant now) {
    if (activeGeneration_) {
        co_return true;
    }
    if (!env_.model || !env_.model->isModelResident()) {
        setLastError(kOfflineText);
        co_return false;
    }
    const QUuid id = QUuid::createUuid();
    const QString user = env_.currentUserId ? env_.currentUserId() : QString();
    activeGeneration_ = id;
    setGenerating(true);
    setStreaming({});
    setLastError(std::nullopt);

    QPointer<DailyDigestService> self(this);
    const auto fenced = [self, id, user] {
        return !self || self->activeGeneration_ != id ||
               (self->env_.currentUserId ? self->env_.currentUserId() : QString()) != user;
    };
    const auto finish = [self, id](bool done) {
        if (self) {
            self->endGeneration(id);
        }
        return done;
    };

    DailyDigestSourceData data;
    if (env_.loader) {
        QCoro::Task<DailyDigestSourceData> reading = env_.loader->read();
        data = co_await std::move(reading);
    }
    if (fenced()) {
        co_return finish(true);
    }
    QFuture<DailyDigestContext> built = DailyDigestSnapshotLoader::build(data, now, calendar());
    const DailyDigestContext context = co_await built;
    if (fenced()) {
        co_return finish(true);
    }
    auto cancellation = std::make_shared<AIStreamCancellation>();
    streamCancellation_ = cancellation;
    const auto receive = [self, fenced](const QString& piece) {
        if (!fenced()) {
            self->setStreaming(self->streamingSummary_ + piece);
        }
    };
    const QString prompt = digestPrompt(context);
    QCoro::Task<AIResult<QString>> streaming =
        env_.model->streamResponse(prompt, cancellation, receive);
    AIResult<QString> answer = co_await std::move(streaming);
    if (fenced()) {
        co_return finish(true);
    }
    if (answer) {
        applyDigest(groundedDigest(*answer, context), context.signature(), now);
        co_return finish(true);
    }
    setStreaming({});
    streamCancellation_.reset();
    if (answer.error().isPreempted()) {
        setLastError(std::nullopt);
        co_return finish(false);
    }
    setLastError(answer.error().description());
    co_return finish(true);
}

void DailyDigestService::applyDigest(const QString& summary, const QString& signature,
                                     Instant generatedAt) {
    DailyDigest digest{summary, generatedAt, signature,
                       env_.currentUserId ? env_.currentUserId() : QString()};
    current_ = digest;
    emit currentChanged();
    setStreaming({});
    streamCancellation_.reset();
    setLastError(std::nullopt);
    if (env_.cache) {
        env_.cache->save(digest);
    }
}

void DailyDigestService::endGeneration(const QUuid& id) {
    if (activeGeneration_ == id) {
        activeGeneration_.reset();
        setGenerating(false);
    }
}

void DailyDigestService::regenerate(Instant now) {
    if (isGenerating_) {
        return;
    }
    if (!env_.model || !env_.model->isModelResident()) {
        setLastError(kOfflineText);
        return;
    }
    // Started here and left to run; its result only matters to the background lane.
    QCoro::connect(generate(now), this, [](bool) {});
}

void DailyDigestService::reset() {
    if (streamCancellation_) {
        streamCancellation_->cancel();
    }
    streamCancellation_.reset();
    activeGeneration_.reset();
    current_.reset();
    emit currentChanged();
    setStreaming({});
    setGenerating(false);
    setLastError(std::nullopt);
    if (env_.cache) {
        env_.cache->clear();
    }
}

}  // namespace corvanta::desktop

#include "moc_daily_digest_service.cpp"
