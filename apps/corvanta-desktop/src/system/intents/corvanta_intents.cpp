/*
 * Answers each request with one sentence or one failure, working through the interfaces in the
 * environment and keeping no results between calls. Requests that read account data need an open
 * database and a released app lock, adding needs the database alone, and opening the palette
 * checks neither. Where dates matter, one instant and one calendar serve the whole call, so the
 * stored date and the spoken one agree. Adding answers through a callback because its outcome is
 * known only when the store reports back; the others return their answer directly.
 */
#include "system/intents/corvanta_intents.hpp"

#include <QStringList>

#include "models/display/bidi_text.hpp"
#include "models/display/word_case.hpp"
#include "models/uuid_text.hpp"
#include "system/intents/today_agenda.hpp"

namespace corvanta::desktop {

IntentSearchHit IntentSearchHit::of(const SearchResult& result) {
    QString kind;
    if (result.entityType == QStringLiteral("message")) {
        kind = QStringLiteral("Message");
    } else if (result.entityType == QStringLiteral("activity")) {
        kind = QStringLiteral("Task");
    } else if (result.entityType == QStringLiteral("contact")) {
        kind = QStringLiteral("Contact");
    } else {
        kind = capitalizedWords(result.entityType);
    }
    return {result.title, kind, result.entityId};
}

// The environment holds references to the gate, store, search and region, so those four objects
// must outlive this one.
CorvantaIntents::CorvantaIntents(IntentEnvironment environment) : env_(std::move(environment)) {}

// Asks the gate on every call, so a database opened or closed between two requests is noticed.
bool CorvantaIntents::ready() const {
    return env_.gate.databaseOpen();
}

bool CorvantaIntents::readyToRead() const {
    return ready() && !env_.gate.appLocked();
}

void CorvantaIntents::quickAdd(const QString& text, Answer done) const {
    const Instant now = env_.now();
    // The controls go before the trim, because a control at either end would shield the blanks
    // behind it: a blank, U+202E and a blank become two blanks, then nothing, and the text counts
    // as empty.
    const QString trimmed = withoutBidiControls(text).trimmed();
    if (trimmed.isEmpty()) {
        done(std::unexpected(IntentFailure::of(CorvantaIntentError::emptyInput)));
        return;
    }
    if (!ready()) {
        done(std::unexpected(IntentFailure::of(CorvantaIntentError::notReady)));
        return;
    }
    const Calendar calendar = env_.region.calendar();
    const QuickAddParseResult parse = QuickAddParseResult::parse(trimmed, now, calendar);
    // The save callback captures the store itself rather than this object, and `done` moves into
    // the last callback, so a late answer does not go through this object. The store must still be
    // there when saving starts.
    makeQuickAddActivity(
        parse,
        [&activities = env_.activities](const Activity& activity,
                                        std::function<void(bool)> stored) {
            activities.saveActivity(activity, std::move(stored));
        },
        now, calendar,
        [done = std::move(done)](std::expected<Activity, QuickAddError> added) {
            // An empty title has an error name of its own; every other kind of failure is told as
            // SaveFailed.
            if (!added) {
                const QString name = added.error().kind == QuickAddError::Kind::emptyTitle
                                         ? QStringLiteral("EmptyTitle")
                                         : QStringLiteral("SaveFailed");
                done(std::unexpected(
                    IntentFailure{QStringLiteral("app.corvanta.Intents.Error.") + name,
                                  added.error().description()}));
                return;
            }
            if (added->type == Activity::ActivityType::event) {
                done(QStringLiteral("Added event “") + added->title +
                     QStringLiteral("” to Corvanta."));
                return;
            }
            done(QStringLiteral("Added “") + added->title + QStringLiteral("” to Corvanta."));
        });
}

std::expected<QString, IntentFailure> CorvantaIntents::todayAgenda() const {
    const Instant now = env_.now();
    if (!readyToRead()) {
        return std::unexpected(IntentFailure::of(CorvantaIntentError::notReady));
    }
    const Calendar calendar = env_.region.calendar();
    return TodayAgenda::build(env_.activities.activities(), now, calendar)
        .summary(calendar, env_.region.locale());
}

std::expected<QString, IntentFailure> CorvantaIntents::search(const QString& query) const {
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return std::unexpected(IntentFailure::of(CorvantaIntentError::emptyInput));
    }
    if (!readyToRead()) {
        return std::unexpected(IntentFailure::of(CorvantaIntentError::notReady));
    }
    QList<IntentSearchHit> hits;
    for (const SearchResult& r : env_.search.searchFts(trimmed, kSearchLimit)) {
        hits.append(IntentSearchHit::of(r));
    }
    if (hits.isEmpty()) {
        return QStringLiteral("No results for “") + query + QStringLiteral("”.");
    }
    QStringList top;
    for (qsizetype i = 0; i < hits.size() && i < 3; ++i) {
        top.append(hits.at(i).title);
    }
    // The count is of the hits returned for a request of at most eight, so it is not a total of
    // what matches. Five hits give "Found 5 results" followed by the first three titles.
    const QString count = hits.size() == 1
                              ? QStringLiteral("1 result")
                              : QString::number(hits.size()) + QStringLiteral(" results");
    return QStringLiteral("Found ") + count + QStringLiteral(". Top matches: ") +
           top.join(QStringLiteral(", ")) + u'.';
}

// Reads nothing of the account, so it needs no gate. The callback must be set, as calling an empty
// std::function throws.
void CorvantaIntents::openQuickCapture() const {
    env_.openCommandPalette();
}

std::expected<QString, IntentFailure> CorvantaIntents::snoozeTask(
    const QString& activityId, SnoozeDurationOption duration) const {
    const Instant now = env_.now();
    const Calendar calendar = env_.region.calendar();
    // Its answer names the task, and whether the id was found tells that it exists: it waits
    // for the lock like the reads.
    if (!readyToRead()) {
        return std::unexpected(IntentFailure::of(CorvantaIntentError::notReady));
    }
    // One failure serves a malformed id, an unknown one, an activity that cannot be snoozed and a
    // missing wake date, so the caller cannot tell these apart.
    const auto notFound = std::unexpected(IntentFailure::of(CorvantaIntentError::activityNotFound));
    const std::optional<QUuid> id = parseUuid(activityId);
    if (!id) {
        return notFound;
    }
    // `found` points into this local list, which therefore has to live until the title is read for
    // the sentence, after the store has been told to snooze.
    const QList<Activity> activities = env_.activities.activities();
    const auto found = std::find_if(activities.begin(), activities.end(),
                                    [&](const Activity& a) { return a.id == *id; });
    // The end check comes first because dereferencing the end iterator is undefined.
    if (found == activities.end() || !isSnoozableActivity(*found)) {
        return notFound;
    }
    const std::optional<Instant> wake = snoozeWakeDate(snoozePresetOf(duration), now, calendar);
    if (!wake) {
        return notFound;
    }
    env_.activities.snoozeActivity(*found, *wake);
    return QStringLiteral("Snoozed “") + found->title + QStringLiteral("” until ") +
           snoozeWakePhrase(*wake, now, calendar, env_.region.locale()) + u'.';
}

// A closed database or an engaged lock gives an empty list instead of a failure, which looks to
// the picker like having no tasks.
QList<ActivityEntity> CorvantaIntents::suggestedTasks() const {
    return readyToRead() ? ActivityEntityQuery::suggestedEntities(env_.activities.activities())
                         : QList<ActivityEntity>{};
}

QList<ActivityEntity> CorvantaIntents::findTasks(const QString& text) const {
    return readyToRead() ? ActivityEntityQuery::entities(text, env_.activities.activities(),
                                                         env_.region.locale())
                         : QList<ActivityEntity>{};
}

}  // namespace corvanta::desktop
