#pragma once

// The command palette's state and behaviour: what is typed is matched against the command
// registry at once, searched in the local messages, activities and contacts 150 ms after the
// last keystroke, read as a quick capture, and offered to the data assistant and the on-device
// model. All of it forms one sectioned list with one selection; running a row navigates, posts
// a command, opens a result or saves a capture. The QML view draws `groups` and calls back.
//
// Threads: everything on the GUI thread except the searches themselves, which run on the
// palette's own threads (or `searchPool`); their answers come back queued and are applied only
// while they belong to the latest search and the trimmed text still equals their query.

#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>
#include <QVariantList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_operations.hpp"
#include "ai/search/search_service.hpp"
#include "appmodel/app_data_model.hpp"
#include "live/change_center.hpp"
#include "models/message.hpp"
#include "palette/registry/command_registry.hpp"
#include "records/quick_add.hpp"

namespace corvanta::desktop {

// The palette's notification names, posted on the change centre with no object.
namespace palette_notes {
inline const QString createCalendarEvent = QStringLiteral("createCalendarEvent");
inline const QString composeEmail = QStringLiteral("composeEmail");
inline const QString createActivity = QStringLiteral("createActivity");
// User info "actionId": the command's custom identifier.
inline const QString customCommand = QStringLiteral("customCommand");
// User info "contactId": the contact's UUID.
inline const QString selectContact = QStringLiteral("selectContact");
}  // namespace palette_notes

// The sections of the list, in their order; the raw value is the header's text.
enum class PaletteSection { create, commands, messages, activities, contacts, askAI };
[[nodiscard]] QString toText(PaletteSection section);

// One entry of the list.
struct PaletteRow {
    enum class Kind { create, askAI, askCorvanta, command, message, activity, contact };
    Kind kind = Kind::command;
    // `create`.
    QuickAddParseResult preview;
    // The two ask rows: the text as typed.
    QString text;
    // `command`.
    Command command;
    // `message`, `activity`, `contact`.
    SearchResult result;

    // "create", "ask-ai", "ask-corvanta", "cmd:<id>", "msg:|act:|ctc:<type>:<id>".
    [[nodiscard]] QString id() const;
};

using PaletteSections = std::vector<std::pair<PaletteSection, QList<PaletteRow>>>;

// Whether a preview and its typed text read as an item to capture: a start, a clock time, a
// recurrence, a place or a tag, or the text (lower-cased) beginning with "todo ", "task ",
// "event ", "meeting " or "remind ".
[[nodiscard]] bool readsAsCapture(const QuickAddParseResult& preview, const QString& text);
// Whether the instant carries a clock time in the calendar: midnight counts as none.
[[nodiscard]] bool hasClockTime(Instant instant, const Calendar& calendar);
// A model parse over the rules parse: the model's title (else the rules'), intent (a reminder
// is a task) and times; place, recurrence and tags from the rules; no link, no guests.
[[nodiscard]] QuickAddParseResult mergedPreview(const ParsedActivity& parsed,
                                                const QuickAddParseResult& fallback,
                                                const Calendar& calendar);
// The list's sections from the state: the capture row first when the text reads as a capture
// or nothing else matched, else after the results; the two ask rows close a non-blank text.
[[nodiscard]] PaletteSections paletteSections(
    const QString& searchText, const QList<Command>& commands, const QList<SearchResult>& messages,
    const QList<SearchResult>& activities, const QList<SearchResult>& contacts,
    const std::optional<QuickAddParseResult>& capturePreview, bool looksLikeCapture);
// The capture row's detail line: "EEE M/d", "at <time>", "· repeats", "· <place>",
// "· #tag #tag", each only when it applies; empty without any.
[[nodiscard]] QString captureDetailLine(const QuickAddParseResult& preview);

// The toast after a capture landed, naming what was made: "Added event “Lunch” · Thu 6/12
// at 1:00 PM", "Added to-do “Pay rent”" (the capture row's detail line after the title).
[[nodiscard]] QString captureConfirmation(const Activity& made, const QuickAddParseResult& preview);

// The local search behind the result rows. It runs on the palette's search threads, several
// texts at once.
class PaletteSearch {
  public:
    virtual ~PaletteSearch() = default;
    // The three result lists of at most `limit` each from the keyword index alone, quick where
    // the full search may wait for the meaning search (a model to load, a busy embedder). Its
    // rows show until the full search answers.
    [[nodiscard]] virtual HybridSearchResults keywordSearch(const QString& query, int limit) = 0;
    // The full search given the keyword rows and told when it is out of date. `keywordHits`
    // gives the keyword search's answer for the same text (each text's keyword search runs once,
    // on whichever thread asks first); `stale` turns true once a newer text replaced this one,
    // and the search then stops at its next step, so only the text the person stopped at is
    // reranked. A search that scores its hits before it answers may hand `early` the rows it
    // will answer unless a score lets another hit in; they show until the answer comes.
    [[nodiscard]] virtual HybridSearchResults search(
        const QString& query, int limit, const std::function<HybridSearchResults()>& keywordHits,
        const std::function<bool()>& stale,
        const std::function<void(const HybridSearchResults&)>& early) = 0;
};

// The rows a chosen result opens, and the activity a capture writes.
class PaletteRecords {
  public:
    virtual ~PaletteRecords() = default;
    [[nodiscard]] virtual QFuture<QList<Message>> message(const QUuid& id) = 0;
    [[nodiscard]] virtual QFuture<std::optional<Activity>> activity(const QUuid& id) = 0;
    // `stored` hears, at once or later, whether the activity was stored.
    virtual void saveActivity(const Activity& activity, std::function<void(bool)> stored) = 0;
};

// The on-device model: ready now, and the parse of one line.
class PaletteAssistant {
  public:
    virtual ~PaletteAssistant() = default;
    [[nodiscard]] virtual bool isReady() const = 0;
    [[nodiscard]] virtual QCoro::Task<AIResult<ParsedActivity>> parseNaturalLanguage(
        QString text) = 0;
};

// Where a chosen row hands over beyond the navigation: the saved views, the contacts screen and
// the data assistant.
class PaletteDestinations {
  public:
    virtual ~PaletteDestinations() = default;
    // Opens a saved view for an "open-saved-view:" identifier; false when it names none.
    [[nodiscard]] virtual bool openSavedView(const QString& actionId) = 0;
    // The contacts screen's pending selection.
    virtual void selectContact(const QUuid& id) = 0;
    // Hands a question to the data assistant of the Today section.
    virtual void seedQuestion(const QString& question) = 0;
};

// What the palette works through; an entry left null does nothing (no search, no model, no
// saves: a capture fails with the save error).
struct CommandPaletteServices {
    // Navigation, the selected activity and thread, and the presenting flag.
    AppDataModel* model = nullptr;
    CommandRegistry* registry = nullptr;
    PaletteSearch* search = nullptr;
    PaletteRecords* records = nullptr;
    PaletteAssistant* assistant = nullptr;
    PaletteDestinations* destinations = nullptr;
    // The chord label of a shortcut action, none when it has no chord.
    std::function<std::optional<QString>(ShortcutAction)> shortcutLabel;
    ChangeCenter* changes = nullptr;
    std::function<Instant()> now;
    Calendar calendar = Calendar::current();
    std::chrono::milliseconds debounce{150};
    // The search's threads; the palette's own when null (the application's shared pool runs
    // work that can hold all of its threads for minutes).
    QThreadPool* searchPool = nullptr;
};

class CommandPaletteController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's palette area makes it")
    // Shown while the model's flag is set; the palette clears it to close itself.
    Q_PROPERTY(bool showCommandPalette READ showCommandPalette WRITE setShowCommandPalette NOTIFY
                   showCommandPaletteChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // Each {section, title, symbol, rows}; a row is {kind, id, index, symbol, tint, title,
    // subtitle, badge, selected, busy, dimmed, objectName}.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY rowsChanged)
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
    Q_PROPERTY(QString captureError READ captureErrorText NOTIFY captureErrorChanged)
    Q_PROPERTY(bool isParsing READ isParsing NOTIFY busyChanged)

  public:
    explicit CommandPaletteController(CommandPaletteServices services, QObject* parent = nullptr);
    ~CommandPaletteController() override;

    [[nodiscard]] bool showCommandPalette() const;
    void setShowCommandPalette(bool show);
    [[nodiscard]] const QString& searchText() const { return searchText_; }
    void setSearchText(const QString& text);

    [[nodiscard]] PaletteSections sections() const;
    [[nodiscard]] QList<PaletteRow> allRows() const;
    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] int rowCount() const { return static_cast<int>(allRows().size()); }
    [[nodiscard]] int selectedIndex() const { return selectedIndex_; }
    [[nodiscard]] const std::optional<QString>& captureError() const { return captureError_; }
    [[nodiscard]] QString captureErrorText() const { return captureError_.value_or(QString()); }
    [[nodiscard]] const std::optional<QuickAddParseResult>& capturePreview() const {
        return capturePreview_;
    }
    [[nodiscard]] bool looksLikeCapture() const { return looksLikeCapture_; }
    [[nodiscard]] bool isCapturing() const { return isCapturing_; }
    [[nodiscard]] bool isAutoAssisting() const { return isAutoAssisting_; }
    [[nodiscard]] bool awaitingConfirmation() const { return awaitingConfirmation_; }
    [[nodiscard]] bool isParsing() const { return isCapturing_ || isAutoAssisting_; }
    [[nodiscard]] bool searchPending() const { return debounce_.isActive() || searchRunning_; }
    [[nodiscard]] const QList<SearchResult>& messageHits() const { return messageHits_; }
    [[nodiscard]] const QList<SearchResult>& activityHits() const { return activityHits_; }
    [[nodiscard]] const QList<SearchResult>& contactHits() const { return contactHits_; }
    // The chord label of a command's shortcut action.
    [[nodiscard]] std::optional<QString> shortcutDisplayString(const Command& command) const;

    // Up and Down: the selection moves by `step` within the list, never wrapping.
    Q_INVOKABLE void moveSelection(int step);
    // A click on a row.
    Q_INVOKABLE void activate(int index);
    // Return.
    Q_INVOKABLE void activateSelected();
    // Escape and the close button.
    Q_INVOKABLE void dismissPalette();
    // The field's clear button.
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    void cancelPendingWork();

  signals:
    void showCommandPaletteChanged();
    void searchTextChanged();
    void rowsChanged();
    void selectedIndexChanged();
    void captureErrorChanged();
    void busyChanged();
    // The search of `query` delivered its results (or was dropped as stale).
    void searchFinished(const QString& query, bool applied);

  private:
    void resetForOpen();
    void refreshCapturePreview(const QString& text);
    void startSearch(const QString& query);
    // Runs `search` for the generation on `pool`; its answer comes back to `apply`.
    void runSearch(QThreadPool* pool,
                   std::function<HybridSearchResults(const QString&, int)> search,
                   const QString& query, quint64 generation,
                   void (CommandPaletteController::*apply)(quint64, const QString&,
                                                           const HybridSearchResults&));
    void applySearch(quint64 generation, const QString& query, const HybridSearchResults& hits);
    // The keyword rows of the running search, shown until its full answer comes.
    void applyKeywordHits(quint64 generation, const QString& query,
                          const HybridSearchResults& hits);
    // The full search's rows before its scores, shown until its answer comes.
    void applyEarlyHits(quint64 generation, const QString& query, const HybridSearchResults& hits);
    // The answers of one search, in the order they replace one another.
    enum class RowsStage { keyword, early, full };
    // Shows rows of the search `generation`; rows equal to those shown change nothing.
    void showSearchRows(quint64 generation, RowsStage stage, const HybridSearchResults& hits);
    void setSelectedIndex(int index);
    void clampSelection();
    void setCaptureError(const std::optional<QString>& error);
    void setBusy(bool* flag, bool value);
    void runCommand(const Command& command);
    void openResult(const PaletteRow& row);
    void activateCapture(const QuickAddParseResult& preview);
    void submitCapture(const QuickAddParseResult& preview);
    // Saves the capture; once stored, its confirmation shows and the palette closes (unless
    // it moved on since `generation`), else the failure shows.
    void saveCapture(const QuickAddParseResult& preview, quint64 generation,
                     const QString& failureLog);
    void startAIRefinement(const QString& text, const QuickAddParseResult& preview);
    void submitAskAI(const QString& text);
    void askCorvanta(const QString& text);
    QCoro::Task<void> runRefinement(quint64 generation, QString text, QuickAddParseResult preview);
    QCoro::Task<void> runAskAI(quint64 generation, QString text, QuickAddParseResult fallback);
    void post(const QString& name, const QVariantMap& userInfo = {});
    [[nodiscard]] Instant now() const;
    // The capture's write through the records; none without them.
    [[nodiscard]] QuickAddSave saveActivity() const;
    [[nodiscard]] bool aiReady() const {
        return services_.assistant && services_.assistant->isReady();
    }
    void rowsMayHaveChanged();

    CommandPaletteServices services_;
    QString searchText_;
    QTimer debounce_;
    QString pendingQuery_;
    bool searchRunning_ = false;
    // The search whose rows are shown; none (0) before the first.
    quint64 rowsShownFor_ = 0;
    RowsStage rowsShownStage_ = RowsStage::keyword;
    // Moves on with every search started or cancelled; shared with the searches, so that one
    // still waiting for a thread when a newer one starts does not run at all.
    std::shared_ptr<std::atomic<quint64>> searchGeneration_ =
        std::make_shared<std::atomic<quint64>>(0);
    // The searches started and not known to be finished; the palette waits for them when it
    // ends, since they call services that may end right after it.
    QList<QFuture<HybridSearchResults>> searches_;
    // The searches' own threads: the full searches', and the keyword searches', which a slow
    // full search of an earlier text never holds up.
    QThreadPool searchThreads_;
    QThreadPool keywordThreads_;
    std::optional<QuickAddParseResult> capturePreview_;
    bool looksLikeCapture_ = false;
    QList<SearchResult> messageHits_;
    QList<SearchResult> activityHits_;
    QList<SearchResult> contactHits_;
    int selectedIndex_ = 0;
    int lastRowCount_ = 0;
    bool isCapturing_ = false;
    bool isAutoAssisting_ = false;
    bool awaitingConfirmation_ = false;
    quint64 assistGeneration_ = 0;
    quint64 captureGeneration_ = 0;
    std::optional<QString> captureError_;
};

}  // namespace corvanta::desktop
