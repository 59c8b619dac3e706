/*
 * Turns the typed text into an ordered list of rows and carries out the row that is picked. An
 * edit parses the text at once as a possible event or task and, after a pause, starts a keyword
 * search and a full search on worker threads, whose answers return to the GUI thread and replace
 * the hit lists. Rows are not stored: they are rebuilt from the hits, the preview and the command
 * registry whenever they are read, so a row's index is its place across the groups. Searches,
 * model refinements and captures have a generation counter apiece; raising it makes answers with
 * an older number stale.
 */
#include "palette/command_palette.hpp"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QFutureWatcher>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <mutex>

#include "data/deliver_when_done.hpp"
#include "log/app_log.hpp"
#include "models/message_thread.hpp"
#include "models/uuid_text.hpp"
#include "ui/date_formats.hpp"

namespace corvanta::desktop {

namespace {

// The limit is per kind and is applied again when hits are shown, so at most 5 messages, 5
// activities and 5 contacts appear: 15 hit rows.
constexpr int kResultsPerKind = 5;

const std::array<const char*, 5> kCaptureWords{"todo ", "task ", "event ", "meeting ", "remind "};

// Starting values shared by the row kinds. groups() inserts some of these keys again for kinds
// that need something else, which replaces the value set here.
QVariantMap rowMap(const PaletteRow& row, int index, bool selected) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), row.id());
    m.insert(QStringLiteral("index"), index);
    m.insert(QStringLiteral("selected"), selected);
    m.insert(QStringLiteral("busy"), false);
    m.insert(QStringLiteral("dimmed"), false);
    m.insert(QStringLiteral("badge"), QString());
    m.insert(QStringLiteral("showReturn"), selected);
    m.insert(QStringLiteral("highlight"), selected);
    return m;
}

// The line under a message row: what the message says. A hit found by its meaning carries a
// passage of the message's search text, which starts with the subject on a line of its own;
// that line is left out, since the row's title already shows it. White space runs (line
// breaks too) read as one blank on the row's single line.
QString messageSnippet(const QString& title, const QString& content) {
    // Both texts are trimmed before they are compared, so blanks around the subject don't hide a
    // match.
    QString text = content.trimmed();
    const QString subject = title.trimmed();
    if (!subject.isEmpty() && text.startsWith(subject)) {
        // With the title "Lunch", the content "Lunch\nAt noon?" becomes "At noon?", while "Lunch
        // is at noon" stays whole because a blank, not a line break, follows the subject. Content
        // equal to the title leaves an empty line.
        const QString rest = text.mid(subject.size());
        if (rest.isEmpty() || rest.front() == u'\n' || rest.front() == u'\r') {
            text = rest;
        }
    }
    return text.simplified();
}

QString sectionSymbol(PaletteSection section) {
    switch (section) {
        case PaletteSection::create:
            return QStringLiteral("plus.circle");
        case PaletteSection::commands:
            return QStringLiteral("command");
        case PaletteSection::messages:
            return QStringLiteral("envelope");
        case PaletteSection::activities:
            return QStringLiteral("calendar");
        case PaletteSection::contacts:
            return QStringLiteral("person");
        case PaletteSection::askAI:
            return QStringLiteral("sparkles");
    }
    // Reached only with a value outside the enumeration. The switch has no default, so a compiler
    // that checks enum switches can point out a section added without a symbol.
    return {};
}

}  // namespace

// groups() hands this text out unchanged as the group's "section" value and in capitals as its
// title, so rewording it changes both.
QString toText(PaletteSection section) {
    switch (section) {
        case PaletteSection::create:
            return QStringLiteral("Create");
        case PaletteSection::commands:
            return QStringLiteral("Commands");
        case PaletteSection::messages:
            return QStringLiteral("Messages");
        case PaletteSection::activities:
            return QStringLiteral("Activities");
        case PaletteSection::contacts:
            return QStringLiteral("Contacts");
        case PaletteSection::askAI:
            return QStringLiteral("AI");
    }
    return {};
}

// Names a row independently of its position, so showSearchRows can find the selected row again
// after the list was rebuilt. The fixed names are enough for create and the two ask rows, since
// paletteSections makes at most one of each.
QString PaletteRow::id() const {
    // A message hit with type "message" and id "42" gets "msg:message:42". The type and id
    // together keep hits of different types apart even if their ids are equal.
    const auto entity = [this](const char* prefix) {
        return QString::fromLatin1(prefix) + result.entityType + u':' + result.entityId;
    };
    switch (kind) {
        case Kind::create:
            return QStringLiteral("create");
        case Kind::askAI:
            return QStringLiteral("ask-ai");
        case Kind::askCorvanta:
            return QStringLiteral("ask-corvanta");
        case Kind::command:
            return QStringLiteral("cmd:") + command.id;
        case Kind::message:
            return entity("msg:");
        case Kind::activity:
            return entity("act:");
        case Kind::contact:
            return entity("ctc:");
    }
    return {};
}

// Decides whether the create row stands above the hits. It doesn't decide whether there is a
// create row: any text that isn't blank gets one.
bool readsAsCapture(const QuickAddParseResult& preview, const QString& text) {
    // One detail found by the rules parse is enough: "milk" with just a tag already counts as a
    // capture.
    if (preview.start || preview.hasExplicitTime || preview.recurrence || preview.location ||
        !preview.tags.isEmpty()) {
        return true;
    }
    const QString lower = text.toLower();
    for (const char* word : kCaptureWords) {
        if (lower.startsWith(QLatin1String(word))) {
            return true;
        }
    }
    return false;
}

// Tells a start with a time of day from a bare date. Midnight is read as a bare date, so an event
// at 00:00 counts as having no clock time.
bool hasClockTime(Instant instant, const Calendar& calendar) {
    // Rounding keeps a value just under a full minute from slipping back: in UTC, 59.9999999
    // seconds becomes 60000 ms and reads as 00:01, where cutting off would give 59999 ms and
    // 00:00.
    const auto ms = static_cast<qint64>(std::llround(instant.secondsSince1970 * 1000.0));
    const QTime time = QDateTime::fromMSecsSinceEpoch(ms, calendar.timeZone).time();
    // An invalid QTime answers -1 for its hour and minute, which the test below would take for a
    // clock time.
    if (!time.isValid()) {
        return false;
    }
    // Seconds don't count: 00:00:30 still reads as a bare date.
    return time.hour() != 0 || time.minute() != 0;
}

// Combines the model's answer with the rules parse. The model decides the type, and its title and
// times win where it gave them; place, repetition and tags are taken from the rules parse.
QuickAddParseResult mergedPreview(const ParsedActivity& parsed, const QuickAddParseResult& fallback,
                                  const Calendar& calendar) {
    QuickAddParseResult out;
    const QString title = parsed.title.trimmed();
    out.title = title.isEmpty() ? fallback.title : title;
    out.intent = parsed.type == Activity::ActivityType::event ? QuickAddParseResult::Intent::event
                                                              : QuickAddParseResult::Intent::task;
    out.start = parsed.startTime ? parsed.startTime : fallback.start;
    out.end = parsed.endTime ? parsed.endTime : fallback.end;
    out.location = fallback.location;
    out.recurrence = fallback.recurrence;
    out.recurrenceRule = fallback.recurrenceRule;
    out.tags = fallback.tags;
    // The flag must describe the start chosen above: it is worked out anew for a start from the
    // model, and taken over together with a start from the rules parse.
    out.hasExplicitTime =
        parsed.startTime ? hasClockTime(*parsed.startTime, calendar) : fallback.hasExplicitTime;
    // activateCapture saves a preview with this flag clear, so a merged preview isn't sent to the
    // model a second time.
    out.needsAIAssist = false;
    return out;
}

// Builds the groups from its arguments alone, without controller state. The order made here is the
// order the selection index counts in.
PaletteSections paletteSections(const QString& searchText, const QList<Command>& commands,
                                const QList<SearchResult>& messages,
                                const QList<SearchResult>& activities,
                                const QList<SearchResult>& contacts,
                                const std::optional<QuickAddParseResult>& capturePreview,
                                bool looksLikeCapture) {
    using K = PaletteRow::Kind;
    const auto entityRows = [](const QList<SearchResult>& hits, K kind) {
        QList<PaletteRow> rows;
        rows.reserve(hits.size());
        for (const SearchResult& r : hits) {
            PaletteRow row;
            row.kind = kind;
            row.result = r;
            rows.push_back(std::move(row));
        }
        return rows;
    };
    QList<PaletteRow> commandRows;
    commandRows.reserve(commands.size());
    for (const Command& c : commands) {
        PaletteRow row;
        row.kind = K::command;
        row.command = c;
        commandRows.push_back(std::move(row));
    }
    // The create and ask rows are not results: with nothing but those, the create row goes first.
    const bool hasResults =
        !commands.isEmpty() || !messages.isEmpty() || !activities.isEmpty() || !contacts.isEmpty();
    QList<PaletteRow> captureRows;
    if (capturePreview) {
        PaletteRow row;
        row.kind = K::create;
        row.preview = *capturePreview;
        captureRows.push_back(std::move(row));
    }
    PaletteSections out;
    // A group without rows is left out, so no heading stands over an empty list.
    const auto add = [&out](PaletteSection s, QList<PaletteRow> rows) {
        if (!rows.isEmpty()) {
            out.emplace_back(s, std::move(rows));
        }
    };
    const bool captureFirst = !hasResults || looksLikeCapture;
    if (captureFirst) {
        add(PaletteSection::create, captureRows);
    }
    add(PaletteSection::commands, std::move(commandRows));
    add(PaletteSection::messages, entityRows(messages, K::message));
    add(PaletteSection::activities, entityRows(activities, K::activity));
    add(PaletteSection::contacts, entityRows(contacts, K::contact));
    if (!captureFirst) {
        add(PaletteSection::create, captureRows);
    }
    if (!searchText.trimmed().isEmpty()) {
        PaletteRow corvanta;
        corvanta.kind = K::askCorvanta;
        // The text is kept untrimmed, for the ask AI row too: runAskAI later compares it with the
        // search text as typed, and a trimmed copy of "lunch " would look like an edit and drop
        // the capture.
        corvanta.text = searchText;
        PaletteRow ai;
        ai.kind = K::askAI;
        ai.text = searchText;
        add(PaletteSection::askAI, {corvanta});
        add(PaletteSection::askAI, {ai});
    }
    return out;
}

// Builds one line from the details found, and an empty string when there are none. The separating
// dot belongs to the part it precedes, so a place "Office" with the tags a and b gives "· Office ·
// #a #b".
QString captureDetailLine(const QuickAddParseResult& preview) {
    QStringList parts;
    if (preview.start) {
        parts << formatDate(DateText::weekdayNumericDay, *preview.start);
        // A start without a named time shows its date alone, so the row doesn't claim an hour the
        // text didn't give.
        if (preview.hasExplicitTime) {
            parts << QStringLiteral("at ") + formatDate(DateText::shortTime, *preview.start);
        }
    }
    if (preview.recurrence) {
        parts << QStringLiteral("\u00B7 repeats");
    }
    if (preview.location) {
        parts << QStringLiteral("\u00B7 ") + *preview.location;
    }
    if (!preview.tags.isEmpty()) {
        QStringList tags;
        for (const QString& t : preview.tags) {
            tags << u'#' + t;
        }
        parts << QStringLiteral("\u00B7 ") + tags.join(u' ');
    }
    return parts.join(u' ');
}

// The type and title come from the activity that was saved, the details from the preview it was
// made from.
QString captureConfirmation(const Activity& made, const QuickAddParseResult& preview) {
    QString text =
        (made.type == Activity::ActivityType::event ? QStringLiteral("Added event \u201C")
                                                    : QStringLiteral("Added to-do \u201C")) +
        made.title + u'\u201D';
    const QString detail = captureDetailLine(preview);
    if (!detail.isEmpty()) {
        // A detail line that starts with a date needs a dot in front of it. One that starts with a
        // place, repetition or tags brings its own, so it gets a blank and no second dot.
        text += (detail.startsWith(u'\u00B7') ? QStringLiteral(" ") : QStringLiteral(" \u00B7 ")) +
                detail;
    }
    return text;
}

// ---- the controller ------------------------------------------------------------------------

CommandPaletteController::CommandPaletteController(CommandPaletteServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // Keyword searches have threads of their own, so slow full searches that hold both of theirs
    // can't keep the quick rows waiting.
    searchThreads_.setMaxThreadCount(2);
    keywordThreads_.setMaxThreadCount(2);
    debounce_.setSingleShot(true);
    // A coarse timer may end the pause up to a twentieth early.
    debounce_.setTimerType(Qt::PreciseTimer);
    debounce_.setInterval(services_.debounce);
    // The query is read when the pause ends, not when it began. setSearchText restarts the timer
    // on an edit, so a quick run of typing leads to one search for the last text.
    connect(&debounce_, &QTimer::timeout, this, [this] { startSearch(pendingQuery_); });
    if (services_.registry) {
        connect(services_.registry, &CommandRegistry::commandsChanged, this,
                &CommandPaletteController::rowsMayHaveChanged);
    }
    if (services_.model) {
        // The model's flag is the one record of whether the palette is open. Resetting and
        // cancelling hang on its signal, so they also happen when something other than this class
        // changes the flag.
        connect(services_.model, &AppDataModel::showCommandPaletteChanged, this, [this] {
            if (showCommandPalette()) {
                resetForOpen();
            } else {
                cancelPendingWork();
            }
            // Passed on after the reset, so a view that reacts to opening reads cleared text and
            // hits.
            emit showCommandPaletteChanged();
        });
    }
    // Gives clampSelection a count to compare with. Commands can already be listed for an empty
    // text, so it needn't be zero.
    lastRowCount_ = rowCount();
}

CommandPaletteController::~CommandPaletteController() {
    // Running searches and model parses see the generations move and drop their answers.
    ++*searchGeneration_;
    ++assistGeneration_;
    ++captureGeneration_;
    // The counters move before this wait, so a search still queued for a thread returns empty at
    // once instead of running in full. The wait itself is needed because a full search can call
    // back through a plain pointer to the palette.
    for (QFuture<HybridSearchResults>& search : searches_) {
        search.waitForFinished();
    }
}

bool CommandPaletteController::showCommandPalette() const {
    return services_.model && services_.model->showCommandPalette();
}

// Changes only the model; this class reacts through the model's signal, like any other listener.
// Without a model the call does nothing.
void CommandPaletteController::setShowCommandPalette(bool show) {
    if (services_.model) {
        services_.model->setShowCommandPalette(show);
    }
}

// Pending work is cancelled before the lists are emptied, so an answer to the previous session's
// text can't fill them again.
void CommandPaletteController::resetForOpen() {
    cancelPendingWork();
    searchText_.clear();
    capturePreview_.reset();
    looksLikeCapture_ = false;
    messageHits_.clear();
    activityHits_.clear();
    contactHits_.clear();
    awaitingConfirmation_ = false;
    // cancelPendingWork clears the capturing flag but not this one, so it is cleared separately
    // here and in dismissPalette.
    setBusy(&isAutoAssisting_, false);
    setCaptureError(std::nullopt);
    emit searchTextChanged();
    setSelectedIndex(0);
    rowsMayHaveChanged();
}

// Takes in an edit. The preview follows the text at once, while the hits of the old text stay on
// screen until the first answer for the new text replaces them.
void CommandPaletteController::setSearchText(const QString& text) {
    // Setting the same text again changes nothing: no new pause starts, and a running capture goes
    // on.
    if (text == searchText_) {
        return;
    }
    searchText_ = text;
    emit searchTextChanged();
    debounce_.stop();
    // A running Ask AI capture belongs to the old text.
    ++captureGeneration_;
    setBusy(&isCapturing_, false);
    setCaptureError(std::nullopt);
    refreshCapturePreview(text);
    setSelectedIndex(0);
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
        // The search counter isn't raised yet: that happens when the pause ends. Until then the
        // earlier search still has the current number, and its answers are kept out by comparing
        // their query with the text.
        pendingQuery_ = trimmed;
        debounce_.start();
    } else {
        // A blank text starts no search that would raise the counter, so it is raised here, and
        // the hits are emptied by hand.
        ++*searchGeneration_;
        messageHits_.clear();
        activityHits_.clear();
        contactHits_.clear();
    }
    rowsMayHaveChanged();
}

// Parses the text again and takes back whatever was under way for the old one: the open
// confirmation and a running refinement.
void CommandPaletteController::refreshCapturePreview(const QString& text) {
    // A confirmation holds for the preview the person saw. After an edit, pressing Return must not
    // save without being judged anew.
    awaitingConfirmation_ = false;
    ++assistGeneration_;
    setBusy(&isAutoAssisting_, false);
    if (text.trimmed().isEmpty()) {
        capturePreview_.reset();
        looksLikeCapture_ = false;
        return;
    }
    capturePreview_ = QuickAddParseResult::parse(text, now(), services_.calendar);
    looksLikeCapture_ = readsAsCapture(*capturePreview_, text);
}

// Starts two searches under one number. The keyword rows can appear first, then early rows of the
// full search, then its full answer.
void CommandPaletteController::startSearch(const QString& query) {
    if (!services_.search) {
        return;
    }
    PaletteSearch* search = services_.search;
    const quint64 generation = ++*searchGeneration_;
    // True until this search's full answer is in. Keyword and early rows are let through only
    // while it is set, so they can't replace better rows.
    searchRunning_ = true;
    // A pool passed in with the services serves both searches. Even one thread is enough:
    // whichever search gets it runs the keyword search itself instead of waiting for the other.
    QThreadPool* pool = services_.searchPool ? services_.searchPool : &searchThreads_;
    QThreadPool* keywordPool = services_.searchPool ? services_.searchPool : &keywordThreads_;
    // One keyword search for both: whichever of the two asks first runs it, the other waits for
    // its answer.
    struct Shared {
        std::once_flag once;
        HybridSearchResults hits;
    };
    // Shared ownership, because both searches use it after this method has returned and either may
    // end last.
    auto shared = std::make_shared<Shared>();
    // call_once writes the hits a single time and makes them visible to the thread that waited, so
    // both may read them afterwards without a lock. Each caller gets a copy.
    std::function<HybridSearchResults()> keywordHits = [shared, search, query] {
        std::call_once(shared->once,
                       [&] { shared->hits = search->keywordSearch(query, kResultsPerKind); });
        return shared->hits;
    };
    // Holds the counter itself and not the palette, so a search thread can ask whether it was
    // replaced without touching GUI objects.
    std::function<bool()> stale = [current = searchGeneration_, generation] {
        return current->load() != generation;
    };
    runSearch(
        keywordPool, [keywordHits](const QString&, int) { return keywordHits(); }, query,
        generation, &CommandPaletteController::applyKeywordHits);
    // The rows the full search will answer unless its scores let another hit in. The palette
    // outlives the search (it waits for it when it ends), and a call queued to it after it is
    // gone is dropped.
    std::function<void(const HybridSearchResults&)> early =
        [this, generation, query](const HybridSearchResults& hits) {
            QMetaObject::invokeMethod(
                this, [this, generation, query, hits] { applyEarlyHits(generation, query, hits); },
                Qt::QueuedConnection);
        };
    runSearch(
        pool,
        [search, keywordHits, stale, early](const QString& q, int limit) {
            return search->search(q, limit, keywordHits, stale, early);
        },
        query, generation, &CommandPaletteController::applySearch);
}

// Runs one search on a pool and hands its answer to the given apply method on the GUI thread. The
// number and query travel with it so that method can tell whether the answer still fits.
void CommandPaletteController::runSearch(
    QThreadPool* pool, std::function<HybridSearchResults(const QString&, int)> search,
    const QString& query, quint64 generation,
    void (CommandPaletteController::*apply)(quint64, const QString&, const HybridSearchResults&)) {
    // A search that a newer one replaced while it waited for a thread gives nothing: its answer
    // would be dropped anyway.
    QFuture<HybridSearchResults> running = QtConcurrent::run(
        pool, [search = std::move(search), query, generation, current = searchGeneration_] {
            if (current->load() != generation) {
                return HybridSearchResults{};
            }
            return search(query, kResultsPerKind);
        });
    // Finished searches are taken out before the new one goes in. The list stays short and holds
    // what the destructor still has to wait for.
    searches_.removeIf([](const QFuture<HybridSearchResults>& f) { return f.isFinished(); });
    searches_.push_back(running);
    // A watcher owned by the palette brings the answer to the GUI thread; a continuation with
    // the palette as its context would look at the palette from the search's thread.
    auto* watcher = new QFutureWatcher<HybridSearchResults>(this);
    connect(watcher, &QFutureWatcherBase::finished, this,
            [this, watcher, generation, query, apply] {
                // The watcher is sending this signal, so it can't be deleted on the spot. Deferred
                // deletion also keeps its result readable on the next line.
                watcher->deleteLater();
                (this->*apply)(generation, query, watcher->result());
            });
    // Set after the connection: a search may finish immediately, and its signal would otherwise go
    // out before anyone listened.
    watcher->setFuture(running);
}

void CommandPaletteController::applyKeywordHits(quint64 generation, const QString& query,
                                                const HybridSearchResults& hits) {
    // Too late once the full answer of this search is in, or for another text.
    if (generation != *searchGeneration_ || !searchRunning_ || searchText_.trimmed() != query) {
        return;
    }
    showSearchRows(generation, RowsStage::keyword, hits);
}

void CommandPaletteController::applyEarlyHits(quint64 generation, const QString& query,
                                              const HybridSearchResults& hits) {
    // The number alone isn't enough: during the pause after an edit it still matches although the
    // text has changed. The query comparison covers that gap.
    if (generation != *searchGeneration_ || !searchRunning_ || searchText_.trimmed() != query) {
        return;
    }
    showSearchRows(generation, RowsStage::early, hits);
}

// Puts one answer's hits on screen for all three stages. It relies on the stages being ordered
// from keyword through early to full.
void CommandPaletteController::showSearchRows(quint64 generation, RowsStage stage,
                                              const HybridSearchResults& hits) {
    const bool laterAnswer = rowsShownFor_ == generation;
    // The keyword rows that come after the full search's early rows are older news.
    if (laterAnswer && stage < rowsShownStage_) {
        return;
    }
    // Noted even when the hits turn out equal to those shown, so the next answer of this search
    // counts as a later one and respects a moved selection.
    rowsShownFor_ = generation;
    rowsShownStage_ = stage;
    QList<SearchResult> messages = hits.messages.mid(0, kResultsPerKind);
    QList<SearchResult> activities = hits.activities.mid(0, kResultsPerKind);
    QList<SearchResult> contacts = hits.contacts.mid(0, kResultsPerKind);
    // The text's first rows put the selection on the first row, and so does a later answer of
    // the same text, unless the person moved the selection: then it stays on the row it is on,
    // wherever that row moves (the first row once that row is gone).
    if (messages == messageHits_ && activities == activityHits_ && contacts == contactHits_) {
        if (!laterAnswer) {
            setSelectedIndex(0);
        }
        // Equal hits end here without a row signal, so the view doesn't rebuild the same list.
        return;
    }
    std::optional<QString> selectedRow;
    // Index 0 is taken as a selection nobody moved, so a later answer leaves it on whichever row
    // comes first.
    if (laterAnswer && selectedIndex_ != 0) {
        // The row's id has to be read before the hits are replaced, since allRows builds from
        // them. If a contact is selected at index 3 and the new answer adds one message above it,
        // the search below finds it again at 4.
        const QList<PaletteRow> rows = allRows();
        if (selectedIndex_ >= 0 && selectedIndex_ < rows.size()) {
            selectedRow = rows[selectedIndex_].id();
        }
    }
    messageHits_ = std::move(messages);
    activityHits_ = std::move(activities);
    contactHits_ = std::move(contacts);
    int index = 0;
    if (selectedRow) {
        const QList<PaletteRow> rows = allRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].id() == *selectedRow) {
                index = i;
                break;
            }
        }
    }
    // Set before the row count is compared with the old one, so the index that gets checked
    // already belongs to the new list.
    setSelectedIndex(index);
    rowsMayHaveChanged();
}

// Takes the full answer. searchFinished goes out on each path, with true when the hits were
// accepted for the current text and false when they were dropped.
void CommandPaletteController::applySearch(quint64 generation, const QString& query,
                                           const HybridSearchResults& hits) {
    // The running flag is left alone here, since by now it may belong to a newer search.
    if (generation != *searchGeneration_) {
        emit searchFinished(query, false);
        return;
    }
    searchRunning_ = false;
    // The text was edited while the search ran. The answer is dropped; for a text that isn't
    // blank, the pause in progress starts the next search.
    if (searchText_.trimmed() != query) {
        emit searchFinished(query, false);
        return;
    }
    showSearchRows(generation, RowsStage::full, hits);
    emit searchFinished(query, true);
}

// Asks the registry again on each call, so changed commands show up without being copied into the
// controller.
PaletteSections CommandPaletteController::sections() const {
    const QList<Command> commands =
        services_.registry ? services_.registry->search(searchText_) : QList<Command>();
    return paletteSections(searchText_, commands, messageHits_, activityHits_, contactHits_,
                           capturePreview_, looksLikeCapture_);
}

// Flattens the groups in drawing order. A position in this list is the index that the selection
// and groups() use, so the two must walk the sections alike.
QList<PaletteRow> CommandPaletteController::allRows() const {
    QList<PaletteRow> out;
    for (const auto& [section, rows] : sections()) {
        out.append(rows);
    }
    return out;
}

// Empty when the command has no shortcut action or no label function was supplied; the row then
// shows an empty badge.
std::optional<QString> CommandPaletteController::shortcutDisplayString(
    const Command& command) const {
    if (!command.shortcutAction || !services_.shortcutLabel) {
        return std::nullopt;
    }
    return services_.shortcutLabel(*command.shortcutAction);
}

// Turns the rows into plain maps for the view. The index runs on across groups: after a group of 2
// rows, the next group begins at 2, not 0.
QVariantList CommandPaletteController::groups() const {
    using K = PaletteRow::Kind;
    QVariantList out;
    int index = 0;
    // Read once, so one drawing can't show the model as ready in one place and not in another.
    const bool ready = aiReady();
    for (const auto& [section, rows] : sections()) {
        QVariantMap group;
        group.insert(QStringLiteral("section"), toText(section));
        group.insert(QStringLiteral("title"), toText(section).toUpper());
        group.insert(QStringLiteral("symbol"), sectionSymbol(section));
        QVariantList drawn;
        for (const PaletteRow& row : rows) {
            const bool selected = index == selectedIndex_;
            QVariantMap m = rowMap(row, index, selected);
            QString symbol;
            QString tint;
            QString title;
            QString subtitle;
            QString objectName;
            switch (row.kind) {
                case K::command: {
                    symbol = row.command.icon;
                    tint = selected ? QStringLiteral("accent") : QStringLiteral("secondary");
                    title = row.command.title;
                    subtitle = row.command.description;
                    m.insert(QStringLiteral("badge"),
                             shortcutDisplayString(row.command).value_or(QString()));
                    m.insert(QStringLiteral("wraps"), true);
                    objectName = QStringLiteral("palette.command.") + row.command.id;
                    break;
                }
                case K::message:
                case K::activity:
                case K::contact: {
                    // The look follows the hit's own type, not the row kind, and an unknown type
                    // gets a plain document symbol.
                    const QString& type = row.result.entityType;
                    if (type == u"message") {
                        symbol = QStringLiteral("envelope");
                        tint = QStringLiteral("blue");
                    } else if (type == u"activity") {
                        symbol = QStringLiteral("calendar");
                        tint = QStringLiteral("orange");
                    } else if (type == u"contact") {
                        symbol = QStringLiteral("person");
                        tint = QStringLiteral("green");
                    } else {
                        symbol = QStringLiteral("doc");
                        tint = QStringLiteral("secondary");
                    }
                    if (selected) {
                        tint = QStringLiteral("accent");
                    }
                    title = row.result.title.isEmpty() ? QStringLiteral("(no title)")
                                                       : row.result.title;
                    // Other hits show their content as it is, because the repeated subject line is
                    // peculiar to messages.
                    subtitle = type == u"message"
                                   ? messageSnippet(row.result.title, row.result.content)
                                   : row.result.content;
                    objectName =
                        QStringLiteral("palette.result.") + type + u'.' + row.result.entityId;
                    break;
                }
                case K::create: {
                    const bool event = row.preview.intent == QuickAddParseResult::Intent::event;
                    symbol = event ? QStringLiteral("calendar.badge.plus")
                                   : QStringLiteral("checkmark.circle.badge.plus");
                    // The order decides: selection wins over an open confirmation, which wins over
                    // the event or task colour.
                    tint = selected                ? QStringLiteral("accent")
                           : awaitingConfirmation_ ? QStringLiteral("purple")
                           : event                 ? QStringLiteral("blue")
                                                   : QStringLiteral("green");
                    title = row.preview.title.isEmpty() ? QStringLiteral("(untitled)")
                                                        : row.preview.title;
                    subtitle = captureDetailLine(row.preview);
                    if (subtitle.isEmpty()) {
                        subtitle = event ? QStringLiteral("New event") : QStringLiteral("New task");
                    }
                    if (awaitingConfirmation_) {
                        subtitle += QStringLiteral(" \u2014 press \u21A9 to confirm");
                    }
                    m.insert(QStringLiteral("busy"), isAutoAssisting_);
                    m.insert(QStringLiteral("busyHelp"),
                             QStringLiteral("Getting AI help with the timing\u2026"));
                    // The Return sign is hidden while the model works, because startAIRefinement
                    // ignores a further request until that run is over.
                    m.insert(QStringLiteral("showReturn"), selected && !isAutoAssisting_);
                    objectName = QStringLiteral("palette.create");
                    break;
                }
                case K::askAI: {
                    symbol = QStringLiteral("sparkles");
                    // A model that isn't ready wins over the selection, so the row looks
                    // unavailable even when the selection is on it.
                    tint = !ready     ? QStringLiteral("tertiary")
                           : selected ? QStringLiteral("accent")
                                      : QStringLiteral("purple");
                    title = QStringLiteral("Ask AI");
                    subtitle = isCapturing_ ? QStringLiteral("Interpreting with on-device AI\u2026")
                               : ready
                                   ? QStringLiteral("Let on-device AI interpret this and create it")
                                   : QStringLiteral("On-device AI model not loaded");
                    m.insert(QStringLiteral("busy"), isCapturing_);
                    m.insert(QStringLiteral("dimmed"), !ready);
                    m.insert(QStringLiteral("showReturn"), selected && ready && !isCapturing_);
                    // The row can be selected without a ready model but isn't highlighted then,
                    // which matches activateSelected doing nothing for it.
                    m.insert(QStringLiteral("highlight"), selected && ready);
                    objectName = QStringLiteral("palette.askAI");
                    break;
                }
                case K::askCorvanta: {
                    symbol = QStringLiteral("sparkles.rectangle.stack");
                    tint = selected ? QStringLiteral("accent") : QStringLiteral("purple");
                    title = QStringLiteral("Ask Corvanta about your data");
                    subtitle =
                        QStringLiteral("Search local messages, tasks, calendar, and contacts");
                    objectName = QStringLiteral("palette.askCorvanta");
                    break;
                }
            }
            m.insert(QStringLiteral("kind"), static_cast<int>(row.kind));
            m.insert(QStringLiteral("symbol"), symbol);
            m.insert(QStringLiteral("tint"), tint);
            m.insert(QStringLiteral("title"), title);
            m.insert(QStringLiteral("subtitle"), subtitle);
            m.insert(QStringLiteral("objectName"), objectName);
            drawn.push_back(m);
            ++index;
        }
        group.insert(QStringLiteral("rows"), drawn);
        out.push_back(group);
    }
    return out;
}

// Doesn't check the range; moveSelection and clampSelection do, and activateSelected checks again
// before it acts. Rows are signalled too, because the selection is drawn into their tint,
// highlight and Return sign.
void CommandPaletteController::setSelectedIndex(int index) {
    if (index == selectedIndex_) {
        return;
    }
    selectedIndex_ = index;
    emit selectedIndexChanged();
    emit rowsChanged();
}

// Pulls the selection back when the list got shorter: with the last row of 8 selected, index 7, a
// list of 5 moves it to 4. An empty list gives 0. An unchanged count leaves the selection alone.
void CommandPaletteController::clampSelection() {
    const int count = rowCount();
    if (count != lastRowCount_) {
        lastRowCount_ = count;
        if (selectedIndex_ >= count) {
            setSelectedIndex(count > 0 ? count - 1 : 0);
        }
    }
}

// To be called after a change to anything the rows are built from. The selection is corrected
// first, so a view that redraws on the signal reads an index within the new list.
void CommandPaletteController::rowsMayHaveChanged() {
    clampSelection();
    emit rowsChanged();
}

// A step past either end is ignored; the selection doesn't wrap around.
void CommandPaletteController::moveSelection(int step) {
    const int next = selectedIndex_ + step;
    if (next < 0 || next >= rowCount()) {
        return;
    }
    setSelectedIndex(next);
}

void CommandPaletteController::activate(int index) {
    setSelectedIndex(index);
    activateSelected();
}

void CommandPaletteController::activateSelected() {
    using K = PaletteRow::Kind;
    // The rows are built anew, so what runs is the row at this index now, even if the list changed
    // since it was drawn.
    const QList<PaletteRow> rows = allRows();
    if (selectedIndex_ < 0 || selectedIndex_ >= rows.size()) {
        return;
    }
    const PaletteRow row = rows.at(selectedIndex_);
    switch (row.kind) {
        // Captures don't close the palette from here: saving takes time and may fail, so
        // saveCapture closes it once the activity is stored.
        case K::create:
            activateCapture(row.preview);
            return;
        case K::askAI:
            if (aiReady()) {
                submitAskAI(row.text);
            }
            return;
        case K::askCorvanta:
            askCorvanta(row.text);
            return;
        case K::command:
            runCommand(row.command);
            return;
        case K::message:
        case K::activity:
        case K::contact:
            // The palette closes right after the lookup is started, without waiting for the
            // record. It also closes when the hit's id can't be read.
            openResult(row);
            dismissPalette();
            return;
    }
}

void CommandPaletteController::runCommand(const Command& command) {
    using Kind = CommandAction::Kind;
    AppDataModel* model = services_.model;
    switch (command.action.kind) {
        case Kind::navigate:
            if (model) {
                model->setNavigationSection(command.action.section);
            }
            break;
        case Kind::custom: {
            const QString& identifier = command.action.identifier;
            const QStringList parts = identifier.split(u':', Qt::SkipEmptyParts);
            // Expects the prefix and, after the last colon, a readable UUID. A bare
            // "open-saved-view:" leaves the prefix word as its last part, fails the test and is
            // posted like other custom commands.
            const bool savedView = identifier.startsWith(QLatin1String("open-saved-view:")) &&
                                   !parts.isEmpty() && parseUuid(parts.last()).has_value();
            // A saved view that the destinations refuse, or that has no destinations to go to,
            // also falls through to the posted note.
            if (!savedView || !services_.destinations ||
                !services_.destinations->openSavedView(identifier)) {
                post(palette_notes::customCommand, {{QStringLiteral("actionId"), identifier}});
            }
            break;
        }
        case Kind::createCalendarEvent:
            if (model) {
                // The section is set before the note is posted, so a receiver that acts at once
                // finds the change already asked for. Creating an activity follows the same order.
                model->setNavigationSection(NavigationSection::calendar);
            }
            post(palette_notes::createCalendarEvent);
            break;
        case Kind::createActivity:
            if (model) {
                model->setNavigationSection(NavigationSection::workspace);
            }
            post(palette_notes::createActivity);
            break;
        case Kind::composeEmail:
            post(palette_notes::composeEmail);
            break;
    }
    dismissPalette();
}

// Opens a hit in its section. Messages and activities have to be fetched first, and the app stays
// where it is if the record isn't found; a contact needs just its id.
void CommandPaletteController::openResult(const PaletteRow& row) {
    const std::optional<QUuid> id = parseUuid(row.result.entityId);
    if (!id) {
        return;
    }
    // The fetched record may arrive after the palette is gone, so the answers are tied to the
    // model, through a pointer that turns null if the model ends too.
    const QPointer<AppDataModel> model(services_.model);
    switch (row.kind) {
        case PaletteRow::Kind::message:
            if (services_.records) {
                thenOn(model, services_.records->message(*id),
                       [model](const QList<Message>& found) {
                           if (!model || found.isEmpty()) {
                               return;
                           }
                           model->setNavigationSection(NavigationSection::workspace);
                           // A hit is one message, so a thread holding just that message is made
                           // for the selection.
                           model->selectThread(MessageThread::fromSingleMessage(found.first()));
                       });
            }
            return;
        case PaletteRow::Kind::activity:
            if (services_.records) {
                thenOn(model, services_.records->activity(*id),
                       [model](const std::optional<Activity>& found) {
                           if (!model || !found) {
                               return;
                           }
                           model->setNavigationSection(NavigationSection::workspace);
                           model->setSelectedActivity(*found);
                       });
            }
            return;
        case PaletteRow::Kind::contact:
            if (services_.destinations) {
                services_.destinations->selectContact(*id);
            }
            if (model) {
                model->setNavigationSection(NavigationSection::crm);
            }
            post(palette_notes::selectContact, {{QStringLiteral("contactId"), QVariant(*id)}});
            return;
        default:
            return;
    }
}

// A capture that needs help takes two activations: the first asks the model and shows its reading,
// the second saves it. Without a ready model, the rules parse is saved straight away.
void CommandPaletteController::activateCapture(const QuickAddParseResult& preview) {
    if (awaitingConfirmation_ || !preview.needsAIAssist) {
        submitCapture(preview);
    } else if (aiReady()) {
        startAIRefinement(searchText_, preview);
    } else {
        submitCapture(preview);
    }
}

void CommandPaletteController::submitCapture(const QuickAddParseResult& preview) {
    // A second press while a capture is being interpreted or saved is ignored, so it can't create
    // the activity twice.
    if (isCapturing_) {
        return;
    }
    setBusy(&isCapturing_, true);
    saveCapture(preview, ++captureGeneration_,
                QStringLiteral("[CommandPalette] capture submit failed: "));
}

// Saves a capture for both submitCapture and runAskAI. The number tells the callback whether the
// palette is still occupied with this capture when the outcome arrives.
void CommandPaletteController::saveCapture(const QuickAddParseResult& preview, quint64 generation,
                                           const QString& failureLog) {
    makeQuickAddActivity(
        preview, saveActivity(), now(), services_.calendar,
        [self = QPointer<CommandPaletteController>(this), preview, generation,
         failureLog](std::expected<Activity, QuickAddError> saved) {
            if (!self) {
                return;
            }
            // The palette closed or took another capture meanwhile: the outcome is still told.
            const bool current = generation == self->captureGeneration_;
            // With an older number the busy flag may already belong to a newer capture and must
            // not be cleared.
            if (current) {
                self->setBusy(&self->isCapturing_, false);
            }
            if (!saved) {
                const QString description = saved.error().description();
                appLogText(failureLog + description);
                // A current failure is shown in the palette and the text stays for another try.
                // Otherwise the palette has moved on, and the message goes to a toast.
                if (current) {
                    self->setCaptureError(description);
                    self->rowsMayHaveChanged();
                } else if (self->services_.model) {
                    self->services_.model->showToast(description);
                }
                return;
            }
            if (self->services_.model) {
                self->services_.model->showToast(captureConfirmation(*saved, preview));
            }
            // Closing after the palette moved on would wipe text typed since the save began.
            if (current) {
                self->dismissPalette();
            }
        });
}

void CommandPaletteController::startAIRefinement(const QString& text,
                                                 const QuickAddParseResult& preview) {
    if (isAutoAssisting_) {
        return;
    }
    // Set before the task is started, because a QCoro task runs at once up to its first real wait
    // and might finish within the call.
    setBusy(&isAutoAssisting_, true);
    const quint64 generation = ++assistGeneration_;
    rowsMayHaveChanged();
    (void)runRefinement(generation, text, preview);
}

// The text and preview are taken by value: the coroutine goes on after its caller has returned,
// when references could point to nothing.
QCoro::Task<void> CommandPaletteController::runRefinement(quint64 generation, QString text,
                                                          QuickAddParseResult preview) {
    const QPointer<CommandPaletteController> self(this);
    if (!services_.assistant) {
        co_return;
    }
    const AIResult<ParsedActivity> parsed =
        co_await services_.assistant->parseNaturalLanguage(text);
    // The palette may have been destroyed during the wait, so the guard is tested before any
    // member is read.
    if (!self || generation != assistGeneration_) {
        co_return;
    }
    QuickAddParseResult candidate = preview;
    if (parsed) {
        // Details the model left out are filled in from the preview the person was looking at.
        candidate = mergedPreview(*parsed, preview, services_.calendar);
    } else {
        appLogText(
            QStringLiteral("[CommandPalette] AI assist failed, falling back to rules parse: ") +
            parsed.error().description());
    }
    if (searchText_ != text) {
        setBusy(&isAutoAssisting_, false);
        rowsMayHaveChanged();
        co_return;
    }
    // The refined reading is only shown, not saved. From here the create row asks for
    // confirmation, and the next activation stores exactly this preview.
    capturePreview_ = candidate;
    awaitingConfirmation_ = true;
    setBusy(&isAutoAssisting_, false);
    rowsMayHaveChanged();
}

// Interprets the text and saves the result without a confirmation step, unlike the refinement of
// the create row.
void CommandPaletteController::submitAskAI(const QString& text) {
    if (isCapturing_) {
        return;
    }
    setBusy(&isCapturing_, true);
    setCaptureError(std::nullopt);
    // Parsed afresh from the row's text, to fill the gaps in the model's answer or stand in for it
    // when the model fails.
    const QuickAddParseResult fallback =
        QuickAddParseResult::parse(text, now(), services_.calendar);
    // The same number covers the wait for the model and the save after it, so an edit during
    // either makes the capture outdated.
    const quint64 generation = ++captureGeneration_;
    rowsMayHaveChanged();
    (void)runAskAI(generation, text, fallback);
}

QCoro::Task<void> CommandPaletteController::runAskAI(quint64 generation, QString text,
                                                     QuickAddParseResult fallback) {
    const QPointer<CommandPaletteController> self(this);
    QuickAddParseResult candidate = fallback;
    if (services_.assistant) {
        const AIResult<ParsedActivity> parsed =
            co_await services_.assistant->parseNaturalLanguage(text);
        // The busy flag isn't touched here: an edit or a cancel that raised the counter has
        // cleared it already.
        if (!self || generation != captureGeneration_) {
            co_return;
        }
        if (parsed) {
            candidate = mergedPreview(*parsed, fallback, services_.calendar);
        } else {
            appLogText(QStringLiteral("[CommandPalette] Ask AI parse failed, using rules parse: ") +
                       parsed.error().description());
        }
    }
    if (searchText_ != text) {
        setBusy(&isCapturing_, false);
        rowsMayHaveChanged();
        co_return;
    }
    saveCapture(candidate, generation, QStringLiteral("[CommandPalette] Ask AI submit failed: "));
}

void CommandPaletteController::askCorvanta(const QString& text) {
    if (services_.destinations) {
        // The question is handed over before the section changes, so it is in place when the
        // section is shown.
        services_.destinations->seedQuestion(text.trimmed());
    }
    if (services_.model) {
        services_.model->setNavigationSection(NavigationSection::today);
    }
    dismissPalette();
}

// Makes answers still on their way stale. Text, hits and preview stay, since the callers decide
// about those. A save already started isn't stopped; its outcome is told by a toast.
void CommandPaletteController::cancelPendingWork() {
    debounce_.stop();
    ++*searchGeneration_;
    searchRunning_ = false;
    ++assistGeneration_;
    ++captureGeneration_;
    setBusy(&isCapturing_, false);
}

void CommandPaletteController::dismissPalette() {
    // Clearing the text through its setter also empties the hits, the preview and the error, and
    // tells the view.
    setSearchText(QString());
    cancelPendingWork();
    awaitingConfirmation_ = false;
    setBusy(&isAutoAssisting_, false);
    rowsMayHaveChanged();
    // The flag goes down last, so whoever reacts to the closing finds the palette already emptied.
    setShowCommandPalette(false);
}

void CommandPaletteController::setCaptureError(const std::optional<QString>& error) {
    if (error == captureError_) {
        return;
    }
    captureError_ = error;
    emit captureErrorChanged();
}

// Sets either of the two busy flags through its address. They share one signal, which goes out
// only on a real change, so repeated clearing costs no redraw.
void CommandPaletteController::setBusy(bool* flag, bool value) {
    if (*flag == value) {
        return;
    }
    *flag = value;
    emit busyChanged();
}

// Uses the change centre given with the services, or the shared one when there is none.
void CommandPaletteController::post(const QString& name, const QVariantMap& userInfo) {
    ChangeCenter& centre = services_.changes ? *services_.changes : ChangeCenter::shared();
    centre.post({name, userInfo, {}});
}

// Gives the save step as a function that holds the records and not the palette, so a save can
// finish after the palette is gone. Without records the function is empty.
QuickAddSave CommandPaletteController::saveActivity() const {
    if (!services_.records) {
        return {};
    }
    return
        [records = services_.records](const Activity& activity, std::function<void(bool)> stored) {
            records->saveActivity(activity, std::move(stored));
        };
}

Instant CommandPaletteController::now() const {
    if (services_.now) {
        return services_.now();
    }
    // The division is done on a double, so milliseconds survive as a fraction: 1500 ms becomes 1.5
    // seconds.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace corvanta::desktop

#include "moc_command_palette.cpp"
