#pragma once

// The model behind the chat screen: runs one question-and-answer turn at a time through the chat
// client, streams the answer, stops, retries an unanswered question, proposes review actions and
// follow-up questions, and keeps the list of conversations. Lives on the GUI thread. Answers and
// source titles are the user's or remote text: they are exposed as plain strings only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

#include "ai/chat/chat_client.hpp"

namespace corvanta::desktop {

// Pure parts of a turn, exposed for the view model's tests.
// Runs of white space collapsed to single spaces; over 56 characters: the first 53 (trailing
// spaces and tabs trimmed) and "…".
[[nodiscard]] QString chatSessionTitle(const QString& question);
// The question, then the titles cited by the previous answer and the previous question, one per
// line, within 640 characters (the retrieval answers the first line and reads the others only
// as the conversation it leans on).
[[nodiscard]] QString chatRetrievalQuery(const QString& question,
                                         const QList<CorvantaChatMessageItem>& messages);
// At most six review actions, one per identity.
[[nodiscard]] QList<CorvantaChatAction> chatProposedActions(
    const QList<CorvantaChatCitation>& citations);
[[nodiscard]] QString chatSystemPrompt(const QString& context, CorvantaChatModelTier tier);
// Newest turns first within 1200 characters, starting with a user turn; a declined answer and
// the question it answered are left out.
[[nodiscard]] QList<ChatTurnItem> chatConversationTurns(
    const QList<CorvantaChatMessageItem>& messages);
[[nodiscard]] QString chatComposedAnswer(const QList<CorvantaChatCitation>& citations);
// The citations whose marker the answer names (as "[M1]", "M1" or within "[M1, T2]"), in their
// order; every citation when it names none.
[[nodiscard]] QList<CorvantaChatCitation> chatCitedSources(
    const QString& answer, const QList<CorvantaChatCitation>& citations);
// The model's answer as the chat shows it: trimmed, without any source block tag it quoted
// ("<corvanta-source …>", "</corvanta-source>"; an unclosed tag ends the answer).
[[nodiscard]] QString chatAnswerText(const QString& answer);
// Whether the answer is the model's "I don’t have anything on that." (quotes, case and the
// apostrophe's form aside).
[[nodiscard]] bool chatSaysNothingFound(const QString& answer);
// The model's answer as the chat shows it, checked against the context it was given: "I don’t
// have anything on that." when the answer says so anywhere, pastes a source (its head, a
// greeting, a sign-off or 20 words in a row), or states a number, month, weekday or name that
// no source it cites (every source when it cites none) holds; sentences that pass on a link, an
// address, a phone number or a request for a password, code or payment are left out.
// With the question, also when no word of the question's own stands in the sources it cites,
// unless one of them is among `answering` (the markers of the sources that answer the question
// well or are near it in meaning, chatAnsweringMarkers: in words of their own, "the offsite"
// for "the company retreat")
// and the answer states a number, date or name of theirs.
// Words that only say where a claim comes from ("Based on the sources provided, …", "According
// to [M1], …", with a hedge after them) are left out and the claim checked without them; a claim
// that the source it cites lacks but another holds cites the first such other source instead.
[[nodiscard]] QString chatCheckedAnswer(const QString& answer, const QString& context,
                                        const QString& question = {},
                                        const QSet<QString>& answering = {});
// The fast tier's answer: the model gives only the short answer (a name, date, time, place or
// amount of a few words, and its marker), and the Assistant says it in a sentence of its own:
// "24 euros, according to the mail “Team lunch on Friday” [M1]." The short answer must stand
// in the text of a source (the one the model names when that one holds it, else the first that
// does), and that source must be among `answering` or share a word with the question; else, or
// for more than eight words, a question, words of the question alone or a link, number or
// request a mail passes on, "I don’t have anything on that." A line the sources do not hold
// as written, or of more than eight words (the small model gives a source's line whole), gives
// way to the words in it of the kind the question asks for: a day or time ("When …"), a
// duration ("How long …"), a count of the thing asked about ("How many …"), an amount ("How
// much …"), a person ("Who …"), a place ("Where …": after the word that points to it, or its
// name), a thing a "Which" or "What" question names by its noun (the noun with the words that
// qualify it, what the sentence calls or quotes it, or a name when the sentence does not say
// the noun), or to what it says after words that restate the question ("the slow export" of
// "Users complained most about the slow export" for "What did users complain about?"). A name the
// question gives must stand in the source that holds the answer, and the sentence that holds the
// answer must not name what the question asks about only as excepted from it ("after 30 days, apart
// from the invoices"). A title that passes on a link or number is left out.
// When that leaves no answer and the model wrote something, the words of the asked kind in the
// first of `stating` (the markers of the sources whose sentence the cross-encoder rates as
// stating the answer, best first, chatStatingMarkers) that holds them answer, under the same
// checks.
[[nodiscard]] QString chatShortAnswer(const QString& answer, const QString& context,
                                      const QString& question = {},
                                      const QSet<QString>& answering = {},
                                      const QStringList& stating = {});
// Whether the tier's model is asked only for the short answer (the fast tier's),
// and the most tokens its answer may take: 220 for a short answer, 500 for sentences.
[[nodiscard]] bool chatAsksShortAnswer(CorvantaChatModelTier tier);
[[nodiscard]] quint32 chatMaxTokens(CorvantaChatModelTier tier);
// The answer as the chat shows it for the tier that wrote it: chatShortAnswer for a tier asked
// for the short answer, chatCheckedAnswer for the others; for those, when the checked answer
// declines or gives one of a source's sentences back whole, chatShortAnswer of the model's text
// where it finds one.
[[nodiscard]] QString chatShownAnswer(const QString& answer, const QString& context,
                                      const QString& question, const QSet<QString>& answering,
                                      CorvantaChatModelTier tier, const QStringList& stating = {});
// The answer streamed so far as it may show: up to the first sentence that passes on a link,
// an address, a number or a request, or that opens with a greeting.
[[nodiscard]] QString chatStreamedText(const QString& partial);

class CorvantaChatViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(QString streamedAssistant READ streamedAssistant NOTIFY streamedAssistantChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

  public:
    struct Dependencies {
        // Default: a core client over `sources`.
        std::shared_ptr<CorvantaChatClient> client;
        ChatClientSources sources;
        // Default: the current time.
        std::function<QDateTime()> now;
        // Default: a new random UUID as lowercase text.
        std::function<QString()> makeId;
        // The signed-in user's id as lowercase UUID text; none when nobody is signed in.
        std::function<std::optional<QString>()> userKey;
    };

    explicit CorvantaChatViewModel(Dependencies deps, QObject* parent = nullptr);
    ~CorvantaChatViewModel() override;

    [[nodiscard]] const QString& input() const { return input_; }
    void setInput(const QString& text);
    [[nodiscard]] const QList<CorvantaChatSessionItem>& sessions() const { return sessions_; }
    [[nodiscard]] const std::optional<CorvantaChatSessionItem>& activeSession() const {
        return activeSession_;
    }
    [[nodiscard]] const QList<CorvantaChatMessageItem>& messages() const { return messages_; }
    [[nodiscard]] const QString& streamedAssistant() const { return streamedAssistant_; }
    [[nodiscard]] bool isGenerating() const { return isGenerating_; }
    [[nodiscard]] const CorvantaChatModelStatus& modelStatus() const { return modelStatus_; }
    [[nodiscard]] const QList<CorvantaChatConnectionSuggestion>& connectionSuggestions() const {
        return connectionSuggestions_;
    }
    [[nodiscard]] const std::optional<QString>& errorMessage() const { return errorMessage_; }
    [[nodiscard]] QString errorMessageText() const { return errorMessage_.value_or(QString()); }
    [[nodiscard]] qint64 navigationEpoch() const { return navigationEpoch_; }

    // ---- the turn ----
    void send();
    void askSuggestion(const QString& question);
    void retryLastQuestion();
    void stopGenerating();
    [[nodiscard]] bool hasUnansweredQuestion() const;
    [[nodiscard]] static QStringList followUpQuestions(
        const QList<CorvantaChatCitation>& citations);
    void cancelRunningTurn();

    // ---- the list of conversations ----
    QCoro::Task<> loadSessions();
    QCoro::Task<ChatResult<>> openSession(CorvantaChatSessionItem session);
    void startNewChat();
    QCoro::Task<> renameActiveSession(QString title);
    QCoro::Task<> deleteActiveSession();
    void resetForAccountChange();

    // The running turn's cancellation flag and its end, awaited by the reload after a stop.
    struct TurnState;

  signals:
    void inputChanged();
    void sessionsChanged();
    void activeSessionChanged();
    void messagesChanged();
    void streamedAssistantChanged();
    void isGeneratingChanged();
    void modelStatusChanged();
    void connectionSuggestionsChanged();
    void errorMessageChanged();

  private:
    struct TurnRequest {
        QString id;
        qint64 epoch = 0;
        std::optional<QString> userKey;
    };

    [[nodiscard]] std::optional<QString> currentUserKey() const;
    [[nodiscard]] bool isCurrent(const TurnRequest& request) const;
    [[nodiscard]] bool isCurrentNavigation(qint64 epoch,
                                           const std::optional<QString>& userKey) const;
    void startTurn(const QString& question, bool storeQuestion);
    void endTurn();
    static QCoro::Task<> runTurn(QPointer<CorvantaChatViewModel> self,
                                 std::shared_ptr<CorvantaChatClient> client, TurnRequest request,
                                 QString question, bool storeQuestion,
                                 std::shared_ptr<TurnState> state);
    static QCoro::Task<> reloadAfterStop(QPointer<CorvantaChatViewModel> self, QString sessionId,
                                         qint64 epoch, std::optional<QString> userKey);
    void failTurn(const TurnRequest& request);
    [[nodiscard]] static bool turnIsStale(const QPointer<CorvantaChatViewModel>& self,
                                          const TurnState& state, const TurnRequest& request);
    [[nodiscard]] static bool reloadIsCurrent(const QPointer<CorvantaChatViewModel>& self,
                                              const QString& sessionId, qint64 epoch,
                                              const std::optional<QString>& userKey);

    void setSessions(QList<CorvantaChatSessionItem> sessions);
    void setActiveSession(std::optional<CorvantaChatSessionItem> session);
    void setMessages(QList<CorvantaChatMessageItem> messages);
    void setStreamedAssistant(const QString& text);
    void setGenerating(bool generating);
    void setModelStatus(const CorvantaChatModelStatus& status);
    void setConnectionSuggestions(QList<CorvantaChatConnectionSuggestion> suggestions);
    void setErrorMessage(std::optional<QString> text);

    std::shared_ptr<CorvantaChatClient> client_;
    std::function<QDateTime()> now_;
    std::function<QString()> makeId_;
    std::function<std::optional<QString>()> userKey_;

    QString input_;
    QList<CorvantaChatSessionItem> sessions_;
    std::optional<CorvantaChatSessionItem> activeSession_;
    QList<CorvantaChatMessageItem> messages_;
    QString streamedAssistant_;
    bool isGenerating_ = false;
    CorvantaChatModelStatus modelStatus_;
    QList<CorvantaChatConnectionSuggestion> connectionSuggestions_;
    std::optional<QString> errorMessage_;

    std::shared_ptr<TurnState> generationTask_;
    std::optional<QString> requestId_;
    qint64 navigationEpoch_ = 0;
};

}  // namespace corvanta::desktop
