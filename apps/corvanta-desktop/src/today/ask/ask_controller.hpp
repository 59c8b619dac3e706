#pragma once

// The Ask panel's C++ side: it owns the panel's chat view model for the panel's whole life,
// drives it (loading on appearance, stopping on disappearance, the conversation menu, rename
// and delete, retry), takes in questions handed over through AskCorvantaPresentation, resets on
// sign-in and sign-out, and hands the conversation to QML as plain values. Questions, answers
// and titles are the user's or remote text: plain strings, shown as plain text.

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>
#include <vector>

#include "ai/chat/chat_view_model.hpp"
#include "live/change_center.hpp"
#include "today/ask/ask_presentation.hpp"
#include "today/ask/ask_routing.hpp"

namespace corvanta::desktop {

// One row per message, keyed by the message id. A list that only grows (or changes rows in
// place) inserts the new rows and reports the changed ones, so rows that stayed keep their
// delegates; any other change resets the model.
class AskMessageRows : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        RoleRole,
        ContentRole,
        CitationsRole,
        ActionsRole,
        FollowUpsRole
    };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] int count() const { return static_cast<int>(rows_.size()); }
    [[nodiscard]] const QList<QVariantMap>& rows() const { return rows_; }

    // The rows of the messages: citations [{ title, symbol, help }], actions [{ title, help }],
    // follow-up questions only on the last answer.
    void setMessages(const QList<CorvantaChatMessageItem>& messages);

  signals:
    void countChanged();

  private:
    QList<QVariantMap> rows_;
};

struct AskEnvironment {
    // The routes of the chips, shared with the tasks they start; `app` is also the window the
    // panel switches (Connections, Settings).
    std::shared_ptr<const AskRoutingEnvironment> routing;
    // Makes the panel's view model when none is given.
    std::function<std::unique_ptr<CorvantaChatViewModel>()> makeViewModel;
    // The shared presentation when null.
    AskCorvantaPresentation* presentation = nullptr;
    // Where "app.auth.loggedIn" and "app.auth.loggedOut" arrive; the shared centre when null.
    ChangeCenter* changes = nullptr;
};

class AskController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's ask panels make it")
    Q_PROPERTY(corvanta::desktop::CorvantaChatViewModel* chat READ chat CONSTANT)
    Q_PROPERTY(corvanta::desktop::AskMessageRows* messages READ messageRows CONSTANT)
    // [{ id, title }] in the store's order.
    Q_PROPERTY(QVariantList sessions READ sessions NOTIFY sessionsChanged)
    Q_PROPERTY(bool hasActiveSession READ hasActiveSession NOTIFY activeSessionChanged)
    Q_PROPERTY(QString activeTitle READ activeTitle NOTIFY activeSessionChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorChanged)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY canRetryChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY showsEmptyStateChanged)
    // [{ id, title, detail, symbol }].
    Q_PROPERTY(QVariantList connectionSuggestions READ connectionSuggestions NOTIFY
                   connectionSuggestionsChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelStatusChanged)
    Q_PROPERTY(QString strongerModelName READ strongerModelName NOTIFY modelStatusChanged)
    Q_PROPERTY(bool hasStrongerModel READ hasStrongerModel NOTIFY modelStatusChanged)
    Q_PROPERTY(QString renameTitle READ renameTitle WRITE setRenameTitle NOTIFY renameTitleChanged)
    Q_PROPERTY(bool showRename READ showRename WRITE setShowRename NOTIFY showRenameChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation WRITE
                   setShowDeleteConfirmation NOTIFY showDeleteConfirmationChanged)

  public:
    // `viewModel`: the panel's view model; made through the environment when none is given.
    explicit AskController(AskEnvironment env,
                           std::unique_ptr<CorvantaChatViewModel> viewModel = nullptr,
                           QObject* parent = nullptr);
    ~AskController() override;

    [[nodiscard]] CorvantaChatViewModel* chat() const { return chat_.get(); }
    [[nodiscard]] AskMessageRows* messageRows() const { return rows_; }
    [[nodiscard]] QVariantList sessions() const;
    [[nodiscard]] bool hasActiveSession() const { return chat_->activeSession().has_value(); }
    [[nodiscard]] QString activeTitle() const;
    [[nodiscard]] bool hasError() const { return chat_->errorMessage().has_value(); }
    [[nodiscard]] QString errorText() const { return chat_->errorMessageText(); }
    [[nodiscard]] bool canRetry() const { return chat_->hasUnansweredQuestion(); }
    [[nodiscard]] bool canSend() const { return !chat_->input().trimmed().isEmpty(); }
    [[nodiscard]] bool showsEmptyState() const {
        return chat_->messages().isEmpty() && !chat_->isGenerating();
    }
    [[nodiscard]] QVariantList connectionSuggestions() const;
    [[nodiscard]] QString modelName() const { return chat_->modelStatus().name; }
    [[nodiscard]] QString strongerModelName() const {
        return chat_->modelStatus().strongerModelName.value_or(QString());
    }
    [[nodiscard]] bool hasStrongerModel() const {
        return chat_->modelStatus().strongerModelName.has_value();
    }
    [[nodiscard]] const QString& renameTitle() const { return renameTitle_; }
    void setRenameTitle(const QString& title);
    [[nodiscard]] bool showRename() const { return showRename_; }
    void setShowRename(bool show);
    [[nodiscard]] bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
    void setShowDeleteConfirmation(bool show);

    // ---- the panel's life
    // Shown: loads the conversations, then takes in a waiting question.
    Q_INVOKABLE void appeared();
    // Off screen: the appearance's load no longer takes in a question; a running answer stops.
    Q_INVOKABLE void disappeared();

    // ---- header, conversation bar, alerts
    // The header's button: a new conversation, then the input field's focus.
    Q_INVOKABLE void startNewConversation();
    // The menu's item: a new conversation only.
    Q_INVOKABLE void newConversation();
    // Opens the stored conversation with the id; a failure to read its messages is dropped.
    Q_INVOKABLE void selectSession(const QString& id);
    Q_INVOKABLE void beginRename();
    Q_INVOKABLE void confirmRename();
    Q_INVOKABLE void beginDelete();
    Q_INVOKABLE void confirmDelete();

    // ---- the turn
    Q_INVOKABLE void send() { chat_->send(); }
    Q_INVOKABLE void stop() { chat_->stopGenerating(); }
    Q_INVOKABLE void retry() { chat_->retryLastQuestion(); }
    Q_INVOKABLE void ask(const QString& question) { chat_->askSuggestion(question); }

    // ---- the chips (by message id and position) and the window's other sections
    Q_INVOKABLE void openCitation(const QString& messageId, int index);
    Q_INVOKABLE void performAction(const QString& messageId, int index);
    Q_INVOKABLE void openConnections();
    Q_INVOKABLE void openSettings();

  signals:
    void sessionsChanged();
    void activeSessionChanged();
    void errorChanged();
    void canRetryChanged();
    void canSendChanged();
    void showsEmptyStateChanged();
    void connectionSuggestionsChanged();
    void modelStatusChanged();
    void renameTitleChanged();
    void showRenameChanged();
    void showDeleteConfirmationChanged();
    // The input field takes the keyboard focus.
    void focusInputRequested();

  private:
    static QCoro::Task<> loadThenTakeSeed(QPointer<AskController> self, quint64 appearance);
    static QCoro::Task<> openIgnoringFailure(QPointer<AskController> self,
                                             CorvantaChatSessionItem session);
    void takeInSeededQuestion();
    void onAccountChange(bool signedIn);
    [[nodiscard]] const CorvantaChatMessageItem* message(const QString& id) const;

    AskEnvironment env_;
    AskCorvantaPresentation* presentation_;
    ChangeCenter* changes_;
    std::unique_ptr<CorvantaChatViewModel> chat_;
    AskMessageRows* rows_;
    std::vector<ChangeCenter::Token> tokens_;
    QString renameTitle_;
    bool showRename_ = false;
    bool showDeleteConfirmation_ = false;
    bool onScreen_ = false;
    // Raised by every appearance and disappearance: a load of an earlier one is not followed by
    // the take-in.
    quint64 appearance_ = 0;
};

// Makes a controller for each Ask panel built (context property "askPanels"); the controller
// belongs to the panel item it is made for. Controllers still alive when the factory goes are
// deleted with it, while the services their view models reach still exist (the windows may be
// torn down later).
class AskPanels : public QObject {
    Q_OBJECT

  public:
    explicit AskPanels(AskEnvironment env, QObject* parent = nullptr)
        : QObject(parent), env_(std::move(env)) {}
    ~AskPanels() override;

    Q_INVOKABLE corvanta::desktop::AskController* create(QObject* owner);

  private:
    AskEnvironment env_;
    QList<QPointer<AskController>> made_;
};

}  // namespace corvanta::desktop
