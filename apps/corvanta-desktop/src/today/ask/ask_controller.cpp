/*
 * Drives the Ask chat panel: it turns a chat view model's messages into list rows for QML, relays
 * the view model's change signals, and passes user actions back to it. Message changes flow one
 * way, from the view model through setMessages into the rows, while the rename, delete and
 * visibility flags live in the controller. Screen appearances and account changes start
 * asynchronous session loads, and a question seeded from elsewhere is placed in the input only
 * while the panel is on screen. Citations, actions and section changes go out through the routing
 * object when there is one. The panel factory at the end makes controllers and deletes those still
 * alive when it is destroyed.
 */
#include "today/ask/ask_controller.hpp"

#include <QQmlEngine>

#include "data/change_names.hpp"
#include "live/queued_observer.hpp"

namespace corvanta::desktop {

namespace {

// Help text for action kinds other than openContact, which shows its own title instead.
const QString kReviewHelp = QStringLiteral("Opens a review step; nothing happens automatically");

// Builds one row as a map whose keys must match the names in roleNames(), because data() looks
// values up by those names. Citations and actions keep the message's order, so a row's list index
// can be handed straight back to openCitation or performAction. Follow-up questions are derived
// from the citations, and only for the row flagged as the last answer.
QVariantMap messageRow(const CorvantaChatMessageItem& message, bool lastAnswer) {
    QVariantList citations;
    for (const CorvantaChatCitation& c : message.citations) {
        citations.append(
            QVariantMap{{QStringLiteral("title"), c.title},
                        {QStringLiteral("symbol"), askCitationSymbol(c.entityType)},
                        {QStringLiteral("help"), c.marker + QStringLiteral(" Open source")}});
    }
    QVariantList actions;
    for (const CorvantaChatAction& a : message.actions) {
        actions.append(
            QVariantMap{{QStringLiteral("title"), a.title},
                        {QStringLiteral("help"),
                         a.kind == CorvantaChatActionKind::openContact ? a.title : kReviewHelp}});
    }
    // Only assistant rows expose citations and actions; for other roles the lists built above are
    // dropped.
    const bool answer = message.role == CorvantaChatRole::assistant;
    return {
        {QStringLiteral("key"), message.id},
        {QStringLiteral("role"), toText(message.role)},
        {QStringLiteral("content"), message.content},
        {QStringLiteral("citations"), answer ? citations : QVariantList{}},
        {QStringLiteral("actions"), answer ? actions : QVariantList{}},
        {QStringLiteral("followUps"),
         lastAnswer ? CorvantaChatViewModel::followUpQuestions(message.citations) : QStringList{}}};
}

}  // namespace

// ---- AskMessageRows

int AskMessageRows::rowCount(const QModelIndex& parent) const {
    // The model is flat: rows hang off the invalid root index, and a valid parent has no children.
    return parent.isValid() ? 0 : count();
}

QHash<int, QByteArray> AskMessageRows::roleNames() const {
    return {{KeyRole, "key"},         {RoleRole, "role"},
            {ContentRole, "content"}, {CitationsRole, "citations"},
            {ActionsRole, "actions"}, {FollowUpsRole, "followUps"}};
}

QVariant AskMessageRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    // The role number is mapped to its name, which is also the key in the row map. An unknown role
    // gives an empty name and so an invalid QVariant.
    const QByteArray name = roleNames().value(role);
    return name.isEmpty() ? QVariant() : rows_.at(index.row()).value(QString::fromLatin1(name));
}

// Brings the rows in line with the given messages using the smallest change the keys allow, so
// that views keep their delegates while an answer grows. If the old keys are a prefix of the new
// ones, changed rows are updated in place and extra rows are inserted at the end; otherwise the
// whole model is reset.
void AskMessageRows::setMessages(const QList<CorvantaChatMessageItem>& messages) {
    // The last answer: walking from the end to the first message of the model.
    QString lastAnswerId;
    // The last answer need not be the last message: with u1, a1, u2, where only a1 is from the
    // assistant, a1 keeps its follow-ups until another answer arrives.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        if (messages[i].role == CorvantaChatRole::assistant) {
            lastAnswerId = messages[i].id;
            break;
        }
    }
    QList<QVariantMap> next;
    next.reserve(messages.size());
    for (const CorvantaChatMessageItem& m : messages) {
        next.append(messageRow(m, !lastAnswerId.isEmpty() && m.id == lastAnswerId));
    }
    const QString key = QStringLiteral("key");
    // Fewer messages than rows can't be an extension, so this starts false and the loop is
    // skipped, which also keeps next[i] in range. Old keys a, b against new keys a, b, c stay a
    // prefix; against a, c they don't. An empty model counts as a prefix of anything.
    bool prefix = next.size() >= rows_.size();
    for (qsizetype i = 0; prefix && i < rows_.size(); ++i) {
        prefix = rows_[i].value(key) == next[i].value(key);
    }
    const qsizetype before = rows_.size();
    if (!prefix) {
        beginResetModel();
        rows_ = std::move(next);
        endResetModel();
    } else {
        for (qsizetype i = 0; i < before; ++i) {
            // Whole rows are compared, not just keys. Going from u1, a1 to u1, a1, u2, a2 also
            // refreshes row 1, because a1 loses its follow-ups to a2, and then inserts rows 2 to
            // 3.
            if (rows_[i] != next[i]) {
                rows_[i] = next[i];
                emit dataChanged(index(static_cast<int>(i)), index(static_cast<int>(i)));
            }
        }
        if (next.size() > before) {
            // The last row number is inclusive, hence size minus one. The append must stay between
            // the begin and end calls for attached views to remain consistent.
            beginInsertRows({}, static_cast<int>(before), static_cast<int>(next.size() - 1));
            for (qsizetype i = before; i < next.size(); ++i) {
                rows_.append(next[i]);
            }
            endInsertRows();
        }
    }
    // Compared with the size from before the update, so a reset that leaves the same number of
    // rows doesn't announce a new count.
    if (rows_.size() != before) {
        emit countChanged();
    }
}

// ---- AskController

AskController::AskController(AskEnvironment env, std::unique_ptr<CorvantaChatViewModel> viewModel,
                             QObject* parent)
    : QObject(parent),
      env_(std::move(env)),
      presentation_(env_.presentation != nullptr ? env_.presentation
                                                 : &AskCorvantaPresentation::shared()),
      changes_(env_.changes != nullptr ? env_.changes : &ChangeCenter::shared()),
      chat_(viewModel ? std::move(viewModel) : env_.makeViewModel()),
      rows_(new AskMessageRows(this)) {
    CorvantaChatViewModel* vm = chat_.get();
    connect(vm, &CorvantaChatViewModel::sessionsChanged, this, &AskController::sessionsChanged);
    connect(vm, &CorvantaChatViewModel::activeSessionChanged, this,
            &AskController::activeSessionChanged);
    connect(vm, &CorvantaChatViewModel::errorMessageChanged, this, &AskController::errorChanged);
    connect(vm, &CorvantaChatViewModel::inputChanged, this, &AskController::canSendChanged);
    connect(vm, &CorvantaChatViewModel::modelStatusChanged, this,
            &AskController::modelStatusChanged);
    connect(vm, &CorvantaChatViewModel::connectionSuggestionsChanged, this,
            &AskController::connectionSuggestionsChanged);
    // Both states are announced again whenever the messages or the generating flag change.
    for (auto signal :
         {&CorvantaChatViewModel::messagesChanged, &CorvantaChatViewModel::isGeneratingChanged}) {
        connect(vm, signal, this, [this] {
            emit canRetryChanged();
            emit showsEmptyStateChanged();
        });
    }
    connect(vm, &CorvantaChatViewModel::messagesChanged, this,
            [this] { rows_->setMessages(chat_->messages()); });
    // The connection above only sees later changes, so messages the view model already holds are
    // loaded here.
    rows_->setMessages(chat_->messages());
    // A question seeded while the panel is off screen stays in the presentation until appeared()
    // has finished loading.
    connect(presentation_, &AskCorvantaPresentation::seededQuestionChanged, this, [this] {
        if (onScreen_) {
            takeInSeededQuestion();
        }
    });
    // Observers run under the centre's lock on the posting thread: hand over to this thread.
    for (const bool signedIn : {true, false}) {
        // The tokens are kept so that the destructor can unregister both observers from the change
        // centre.
        tokens_.push_back(observeQueued(
            *changes_, signedIn ? changes::loggedIn : changes::loggedOut, this,
            [this, signedIn](const ChangeNotification&) { onAccountChange(signedIn); }));
    }
}

AskController::~AskController() {
    for (const ChangeCenter::Token token : tokens_) {
        changes_->remove(token);
    }
    // A panel that goes away ends the answer it was showing.
    chat_->cancelRunningTurn();
}

QVariantList AskController::sessions() const {
    QVariantList out;
    for (const CorvantaChatSessionItem& s : chat_->sessions()) {
        out.append(QVariantMap{{QStringLiteral("id"), s.id}, {QStringLiteral("title"), s.title}});
    }
    return out;
}

QString AskController::activeTitle() const {
    // Empty when no session is active.
    return chat_->activeSession() ? chat_->activeSession()->title : QString();
}

QVariantList AskController::connectionSuggestions() const {
    QVariantList out;
    for (const CorvantaChatConnectionSuggestion& s : chat_->connectionSuggestions()) {
        out.append(QVariantMap{{QStringLiteral("id"), s.id},
                               {QStringLiteral("title"), s.title},
                               {QStringLiteral("detail"), s.detail},
                               {QStringLiteral("symbol"), s.symbol}});
    }
    return out;
}

void AskController::setRenameTitle(const QString& title) {
    // Signalling only on a real change lets a two-way QML binding settle instead of looping; the
    // two setters below follow the same pattern.
    if (renameTitle_ != title) {
        renameTitle_ = title;
        emit renameTitleChanged();
    }
}

void AskController::setShowRename(bool show) {
    if (showRename_ != show) {
        showRename_ = show;
        emit showRenameChanged();
    }
}

void AskController::setShowDeleteConfirmation(bool show) {
    if (showDeleteConfirmation_ != show) {
        showDeleteConfirmation_ = show;
        emit showDeleteConfirmationChanged();
    }
}

void AskController::appeared() {
    onScreen_ = true;
    // The counter is raised before the load starts, and the load carries its value to recognise
    // later whether it still belongs to the current appearance.
    loadThenTakeSeed(QPointer<AskController>(this), ++appearance_);
}

void AskController::disappeared() {
    onScreen_ = false;
    // Makes any load still in flight stale, even if the panel appears again before it finishes.
    ++appearance_;
    chat_->stopGenerating();
}

// Takes a guarded pointer because the controller may be destroyed while the load is suspended. It
// must be non-null on entry, since it is used before the first check.
QCoro::Task<> AskController::loadThenTakeSeed(QPointer<AskController> self, quint64 appearance) {
    QCoro::Task<> loading = self->chat_->loadSessions();
    co_await std::move(loading);
    // Appearing, leaving and appearing again moves the counter 1, 2, 3: the first load resumes
    // with 1 and does nothing, and only the load holding 3 takes the seed.
    if (self && self->onScreen_ && self->appearance_ == appearance) {
        self->takeInSeededQuestion();
    }
}

void AskController::takeInSeededQuestion() {
    const std::optional<QString> seeded = presentation_->seededQuestion();
    // Cleared whatever was read; the change this makes finds nothing.
    presentation_->setSeededQuestion(std::nullopt);
    // An empty seed is consumed too, but leaves the current input and focus alone.
    if (!seeded || seeded->isEmpty()) {
        return;
    }
    chat_->setInput(*seeded);
    emit focusInputRequested();
}

void AskController::onAccountChange(bool signedIn) {
    // The reset runs for sign-in as well as sign-out, and before the load, so the new account's
    // sessions arrive in a cleared view model.
    chat_->resetForAccountChange();
    if (signedIn) {
        // A QCoro task starts running at once and carries on after its Task object is dropped, so
        // nothing needs to wait for it here.
        QCoro::Task<> loading = chat_->loadSessions();
        (void)loading;
    }
}

void AskController::startNewConversation() {
    chat_->startNewChat();
    emit focusInputRequested();
}

void AskController::newConversation() {
    chat_->startNewChat();
}

void AskController::selectSession(const QString& id) {
    for (const CorvantaChatSessionItem& s : chat_->sessions()) {
        if (s.id == id) {
            // The session is passed by value, so the coroutine has its own copy even if the
            // session list changes while it opens. Returning straight away also keeps the loop
            // from walking on over that list. An unknown id does nothing.
            openIgnoringFailure(QPointer<AskController>(this), s);
            return;
        }
    }
}

QCoro::Task<> AskController::openIgnoringFailure(QPointer<AskController> self,
                                                 CorvantaChatSessionItem session) {
    QCoro::Task<ChatResult<>> opening = self->chat_->openSession(std::move(session));
    const ChatResult<> opened = co_await std::move(opening);
    (void)opened;
}

void AskController::beginRename() {
    if (!chat_->activeSession()) {
        return;
    }
    // The title is filled in before the flag is raised, so the rename prompt starts from the
    // current name.
    setRenameTitle(chat_->activeSession()->title);
    setShowRename(true);
}

void AskController::confirmRename() {
    setShowRename(false);
    // Uses whatever setRenameTitle stored last, which is the current title if the user edited
    // nothing.
    QCoro::Task<> renaming = chat_->renameActiveSession(renameTitle_);
    (void)renaming;
}

void AskController::beginDelete() {
    setShowDeleteConfirmation(true);
}

void AskController::confirmDelete() {
    setShowDeleteConfirmation(false);
    QCoro::Task<> deleting = chat_->deleteActiveSession();
    (void)deleting;
}

// Returns a borrowed pointer, or null for an unknown id; callers use it at once and don't keep it.
const CorvantaChatMessageItem* AskController::message(const QString& id) const {
    for (const CorvantaChatMessageItem& m : chat_->messages()) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

void AskController::openCitation(const QString& messageId, int index) {
    const CorvantaChatMessageItem* m = message(messageId);
    // The id and index come from QML and may refer to a message that has since changed, so a
    // missing message, an index out of range or absent routing is ignored.
    if (m == nullptr || index < 0 || index >= m->citations.size() || !env_.routing) {
        return;
    }
    askOpenCitation(env_.routing, m->citations.at(index));
}

void AskController::performAction(const QString& messageId, int index) {
    const CorvantaChatMessageItem* m = message(messageId);
    if (m == nullptr || index < 0 || index >= m->actions.size() || !env_.routing) {
        return;
    }
    askPerformAction(env_.routing, m->actions.at(index));
}

void AskController::openConnections() {
    if (env_.routing && env_.routing->app) {
        env_.routing->app->setNavigationSection(NavigationSection::connections);
    }
}

void AskController::openSettings() {
    if (env_.routing && env_.routing->app) {
        env_.routing->app->setNavigationSection(NavigationSection::settings);
    }
}

// ---- AskPanels

AskPanels::~AskPanels() {
    // A controller already destroyed by its owner has a null QPointer here, and deleting null does
    // nothing, so none is deleted twice.
    for (const QPointer<AskController>& controller : std::as_const(made_)) {
        delete controller.data();
    }
}

AskController* AskPanels::create(QObject* owner) {
    // The null view model makes the controller build its own through env_.makeViewModel.
    auto* controller = new AskController(env_, nullptr, owner);
    // Without this, the QML engine could claim and garbage-collect a controller that has no
    // parent.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    // Entries for destroyed controllers are dropped on each call, so the list doesn't grow as
    // panels come and go.
    made_.removeIf([](const QPointer<AskController>& p) { return p.isNull(); });
    made_.append(controller);
    return controller;
}

}  // namespace corvanta::desktop

#include "moc_ask_controller.cpp"
