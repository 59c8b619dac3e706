/*
 * Runs the on-device generations as coroutines and converts the core's answers into the
 * application's types. An operation asks engineFor for an engine, readies its input, and hands one
 * blocking call to the `generations_` pool through runGeneration; it resumes with the converted
 * value or an AIOperationError. Streaming takes the same path through streamText, with an
 * AIServiceTokenSink passing pieces on meanwhile. The pool work owns its input and a share of the
 * engine, so it does not depend on the caller's variables.
 */
#include "ai/ai_operations.hpp"

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <limits>

#include "ai/ai_service.hpp"
#include "ai/operation_inputs.hpp"
#include "corvanta/html_text.hpp"

namespace corvanta::desktop {

namespace core = corvanta_core;

namespace {

// The lowest catalogue quality score of a model that may write activity details.
constexpr qint64 kEnrichmentMinimumScore = 20;

QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

QStringList textList(const std::vector<std::string>& items) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(items.size()));
    for (const std::string& item : items) {
        out.append(fromUtf8(item));
    }
    return out;
}

// The content as one line, its beginning kept when it is longer than `limit` characters; the
// cut is marked with "...", which counts towards the limit.
std::string condensedHead(const QString& text, int limit) {
    const std::string source = text.toStdString();
    // The first pass condenses without a limit, to learn whether a cut is needed at all. The
    // length is counted in code points, so an emoji outside the basic plane counts once, not twice
    // as in QString::size.
    std::string whole =
        core::strip_html_and_condense(source, std::numeric_limits<std::uint32_t>::max());
    if (QString::fromStdString(whole).toUcs4().size() <= limit) {
        return whole;
    }
    // Three characters are set aside for the "...": a limit of 20000 asks the core for 19997.
    // `limit` must be at least 3, or the unsigned conversion turns a negative number into a huge
    // one.
    return core::strip_html_and_condense(source, static_cast<std::uint32_t>(limit - 3));
}

AIOperationError notLoaded() {
    return {AIServiceError::make(AIServiceErrorKind::modelNotLoaded)};
}

// Runs `work` (one blocking core call) on `pool` and brings its answer back converted.
template <typename Core, typename Out, typename Work, typename Convert>
QCoro::Task<AIResult<Out>> runGeneration(QThreadPool* pool, Work work, Convert convert) {
    // `work` is moved to the pool, so whatever it needs must be captured by value or by shared
    // ownership.
    QFuture<core::LlmResultOf<Core>> running = QtConcurrent::run(pool, std::move(work));
    // The coroutine is suspended until the pool is done, which leaves the calling thread free.
    // `convert` runs after that, outside the pool work.
    core::LlmResultOf<Core> answer = co_await std::move(running);
    if (!answer) {
        co_return std::unexpected(AIOperationError{answer.error()});
    }
    co_return convert(std::move(*answer));
}

}  // namespace

// The service's own refusal is the other alternative of the variant, so get_if gives null and the
// answer is false.
bool AIOperationError::isPreempted() const {
    const auto* coreError = std::get_if<core::CoreLlmError>(&error);
    return coreError != nullptr && coreError->kind == core::CoreLlmErrorKind::Preempted;
}

// Looks at the service's own errors alone; a core failure of whatever kind answers false.
bool AIOperationError::isModelNotLoaded() const {
    const auto* own = std::get_if<AIServiceError>(&error);
    return own != nullptr && own->kind == AIServiceErrorKind::modelNotLoaded;
}

QString AIOperationError::description() const {
    return std::visit([](const auto& e) { return fromUtf8(e.display()); }, error);
}

void AIServiceTokenSink::on_token(std::string token) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to deliver to, so the piece is dropped.
    if (app == nullptr || !receive_) {
        return;
    }
    // Posted to the application object rather than to the context, which may be destroyed while
    // the core is still producing. The context is tested when the queued call runs, and that call
    // has its own copy of `receive`, so it may outlive the sink.
    QMetaObject::invokeMethod(
        app,
        [context = context_, receive = receive_, text = fromUtf8(token)] {
            if (context) {
                receive(text);
            }
        },
        Qt::QueuedConnection);
}

QString trimmedText(const std::string& text) {
    return fromUtf8(text).trimmed();
}

// Cuts the fraction out, has parseRfc3339 read the rest, and adds the fraction back.
// "2026-06-15T18:00:00.250Z" is read as "2026-06-15T18:00:00Z" plus 0.25 seconds. The shortest
// length, 22, is 19 characters of date and time, the dot, one digit and a one-letter zone.
std::optional<Instant> parseFractionalRfc3339(const QString& text) {
    // yyyy-mm-ddThh:mm:ss.f... then the zone
    if (text.size() < 22 || text[19] != u'.') {
        return std::nullopt;
    }
    qsizetype end = 20;
    while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128) {
        ++end;
    }
    // A dot with no digit after it, as in "18:00:00.+02:00", is refused.
    if (end == 20) {
        return std::nullopt;
    }
    const QString whole = text.left(19) + text.mid(end);
    const auto at = parseRfc3339(whole);
    if (!at) {
        return std::nullopt;
    }
    // The slice starts at the dot, so ".250" reads as 0.25 however many digits there are.
    const double fraction = QStringView(text).mid(19, end - 19).toString().toDouble();
    return Instant{at->secondsSince1970 + fraction};
}

ParsedActivity parsedActivityFrom(const core::ParsedActivity& answer) {
    ParsedActivity out;
    out.title = fromUtf8(answer.title);
    const QString kind = fromUtf8(answer.kind).toLower();
    // Case does not matter, and an unknown kind falls back to a task: "Event" is an event,
    // "meeting" a task.
    out.type = kind == u"event"      ? Activity::ActivityType::event
               : kind == u"reminder" ? Activity::ActivityType::reminder
                                     : Activity::ActivityType::task;
    if (answer.description) {
        out.description = fromUtf8(*answer.description);
    }
    if (answer.start_time) {
        // The time must have fractional seconds: "2026-06-15T18:00:00Z" leaves the start empty
        // while the rest of the activity stands.
        out.startTime = parseFractionalRfc3339(fromUtf8(*answer.start_time));
    }
    if (answer.end_time) {
        out.endTime = parseFractionalRfc3339(fromUtf8(*answer.end_time));
    }
    return out;
}

ExtractedActivityDetails activityDetailsFrom(const core::ExtractedActivityDetails& answer) {
    ExtractedActivityDetails out;
    out.title = fromUtf8(answer.title);
    out.description = fromUtf8(answer.description);
    out.items = textList(answer.items);
    out.estimatedMinutes = answer.estimated_minutes;
    if (answer.due_date) {
        // Goes straight to parseRfc3339, unlike the times in parsedActivityFrom. A date it cannot
        // read leaves `dueDate` empty and keeps the other fields.
        out.dueDate = parseRfc3339(fromUtf8(*answer.due_date));
    }
    return out;
}

// configureEngine runs first, because it settles which engine and active model the tests below
// see. The caller gets shared ownership, so a generation under way keeps its engine even if the
// service lets go of it.
std::expected<std::shared_ptr<LanguageEngine>, AIOperationError> AIService::engineFor(
    AIModelMode mode, bool needsEnrichmentScore) {
    configureEngine(mode);
    if (!llmEngine_) {
        return std::unexpected(notLoaded());
    }
    // A score of 20 is enough and 19 is not; having no active model counts as too low. The refusal
    // is the same as for a missing engine, so isModelNotLoaded covers both.
    if (needsEnrichmentScore &&
        (!activeModel_ || activeModel_->qualityScore < kEnrichmentMinimumScore)) {
        return std::unexpected(notLoaded());
    }
    return llmEngine_;
}

// The parameters are taken by value because a coroutine may outlive its caller's arguments once it
// is suspended.
QCoro::Task<AIResult<QString>> AIService::draftGreeting(QString contactName, QString occasion) {
    auto engine = engineFor(AIModelMode::best, false);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    auto task = runGeneration<std::string, QString>(
        &generations_,
        [engine = *engine, name = contactName.toStdString(), occasion = occasion.toStdString()] {
            return engine->draftGreeting(name, occasion);
        },
        [](const std::string& text) { return trimmedText(text); });
    co_return co_await std::move(task);
}

// Asks for the minimum score, so a loaded engine with a weaker model is refused here although
// draftGreeting would use it.
QCoro::Task<AIResult<QStringList>> AIService::breakDownTask(QString title, QString description) {
    auto engine = engineFor(AIModelMode::enrichment, true);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    auto task = runGeneration<std::vector<std::string>, QStringList>(
        &generations_,
        [engine = *engine, title = title.toStdString(), description = description.toStdString()] {
            return engine->breakDownTask(title, description);
        },
        [](const std::vector<std::string>& items) { return textList(items); });
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<QString>> AIService::weeklyReviewLede(QString context) {
    auto engine = engineFor(AIModelMode::fast, false);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    auto task = runGeneration<std::string, QString>(
        &generations_,
        [engine = *engine, context = context.toStdString()] {
            return engine->weeklyReviewLede(context);
        },
        [](const std::string& text) { return trimmedText(text); });
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<ExtractedActivityDetails>> AIService::generateActivityDetails(
    QString content) {
    auto engine = engineFor(AIModelMode::enrichment, true);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    // The content is shortened and today's date taken when the request is made, not when the pool
    // gets to it; a request that waits past midnight keeps its first date.
    auto task = runGeneration<core::ExtractedActivityDetails, ExtractedActivityDetails>(
        &generations_,
        [engine = *engine, content = condensedHead(content, kActivityThreadInputLimit),
         today = localTodayText(now()).toStdString()] {
            return engine->generateActivityFromThread(content, today);
        },
        [](const core::ExtractedActivityDetails& details) { return activityDetailsFrom(details); });
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<ParsedActivity>> AIService::parseNaturalLanguage(QString input) {
    auto engine = engineFor(AIModelMode::fast, false);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    // The typed line goes to the engine whole, without the condensing that thread content gets.
    auto task = runGeneration<core::ParsedActivity, ParsedActivity>(
        &generations_,
        [engine = *engine, input = input.toStdString(),
         today = localTodayText(now()).toStdString()] {
            return engine->parseNaturalLanguage(input, today);
        },
        [](const core::ParsedActivity& parsed) { return parsedActivityFrom(parsed); });
    co_return co_await std::move(task);
}

// The shared body of the streamed operations; `call` is the LanguageEngine member to run, which
// must take the input, the sink and the cancellation.
QCoro::Task<AIResult<QString>> AIService::streamText(
    AIModelMode mode, std::string input, std::shared_ptr<AIStreamCancellation> cancellation,
    std::function<void(QString)> receive, StreamCall call) {
    auto engine = engineFor(mode, false);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    // The engine call is given a cancellation in any case, so a caller without one gets a fresh
    // handle that nobody cancels.
    if (!cancellation) {
        cancellation = std::make_shared<AIStreamCancellation>();
    }
    auto sink = std::make_shared<AIServiceTokenSink>(this, std::move(receive));
    // The work holds the core's cancellation object itself, so the caller may drop its
    // AIStreamCancellation early. The returned text is trimmed while the pieces are passed on as
    // they came, so the pieces joined can differ from it at the ends.
    auto task = runGeneration<std::string, QString>(
        &generations_,
        [engine = *engine, input = std::move(input), sink, cancel = cancellation->core(), call] {
            return ((*engine).*call)(input, sink, cancel);
        },
        [](const std::string& text) { return trimmedText(text); });
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<QString>> AIService::streamResponse(
    QString prompt, std::shared_ptr<AIStreamCancellation> cancellation,
    std::function<void(QString)> receive) {
    auto task = streamText(AIModelMode::balanced, prompt.toStdString(), std::move(cancellation),
                           std::move(receive), &LanguageEngine::streamResponse);
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<QString>> AIService::streamDraftReply(
    QString conversation, std::shared_ptr<AIStreamCancellation> cancellation,
    std::function<void(QString)> receive) {
    auto task =
        streamText(AIModelMode::best, draftInputTail(conversation, kDraftInputLimit).toStdString(),
                   std::move(cancellation), std::move(receive), &LanguageEngine::streamDraftReply);
    co_return co_await std::move(task);
}

QCoro::Task<AIResult<QStringList>> AIService::extractCommitments(QString content) {
    auto engine = engineFor(AIModelMode::best, false);
    if (!engine) {
        co_return std::unexpected(engine.error());
    }
    // Content that is too long loses its end here, because condensedHead keeps the beginning.
    auto task = runGeneration<std::vector<std::string>, QStringList>(
        &generations_,
        [engine = *engine, content = condensedHead(content, kDraftInputLimit)] {
            return engine->extractCommitments(content);
        },
        [](const std::vector<std::string>& items) { return textList(items); });
    co_return co_await std::move(task);
}

}  // namespace corvanta::desktop
