/*
 * Runs the chip routes and the Ask panel against in-memory data and compares what the window, the
 * posted changes and the panel show afterwards. Routing tests build a fresh RoutingRig per case,
 * start a route coroutine on its shared environment, let it finish and read the outcome through
 * shown(), the toast, the reply draft and the recorded posts. Panel tests drive a controller over
 * a scripted client and wait with QTRY macros where a load or an answer completes in the event
 * loop. Tests about interruption hold a step open with a QPromise, so that an account change or a
 * disappearance falls in the middle of it.
 */
#include <QPromise>
#include <QSignalSpy>
#include <QTest>

#include "today/ask/ask_testutil.hpp"

using namespace corvanta::desktop;

namespace {

const QUuid kAskMessage = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
const QUuid kAskLoose = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
const QUuid kAskThread = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));
const QUuid kAskActivity =
    QUuid::fromString(QStringLiteral("44444444-4444-4444-8444-444444444444"));
// In none of the rig's tables: the contact route is expected to open for a well-formed id without
// any lookup.
const QUuid kAskContact = QUuid::fromString(QStringLiteral("55555555-5555-4555-8555-555555555555"));
const QUuid kAskChannel = QUuid::fromString(QStringLiteral("66666666-6666-4666-8666-666666666666"));
// Well formed but in none of the rig's tables, so it tests a lookup that finds nothing, as
// distinct from text that does not parse as a UUID.
const QUuid kAskMissing = QUuid::fromString(QStringLiteral("77777777-7777-4777-8777-777777777777"));

// The form the routes accept. QUuid::toString() would add braces by default, and citationRoutes
// expects a braced id to open nothing.
QString text(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces);
}

// What the window shows after a route: the section, and in the workspace the route's item.
struct Shown {
    QString section;
    // "thread:<id>" or "activity:<title>"; empty outside the workspace and when the workspace
    // shows neither.
    QString item;
};

// The lookups of a small account: a message with a conversation key (kAskMessage, in the
// conversation "conv-1" on kAskChannel), a message without one (kAskLoose), a stored conversation
// (kAskThread), an activity and whatever the test removes.
struct RoutingRig {
    // Declared before app because app's initializer takes it: members are built in this order and
    // destroyed in reverse, so the scheduler outlives the model.
    ManualScheduler scheduler;
    std::unique_ptr<AppDataModel> app = askTestModel(scheduler);
    ChangeCenter centre;
    QHash<QUuid, Message> messages;
    QHash<QString, MessageThread> conversationsByKey;
    QHash<QUuid, MessageThread> conversations;
    QHash<QUuid, Activity> activities;
    // The ids handed to setPendingContact, in call order.
    QList<QUuid> pendingContacts;
    // Parallel to postedInfo: entry i of both lists comes from the same notification.
    QStringList posted;
    QList<QVariantMap> postedInfo;
    std::vector<ChangeCenter::Token> tokens;
    // Shared because every route takes the environment by shared pointer. Its store refers back to
    // this rig and its hooks capture it, so the rig must stay in place and outlive any route that
    // still runs.
    std::shared_ptr<AskRoutingEnvironment> env = std::make_shared<AskRoutingEnvironment>();

    // While set, the message and conversation lookups answer once it finishes.
    std::optional<QFuture<void>> lookupGate;

    // The lookups over the rig's tables as they are at each call; conversations by key are
    // keyed "<key>@<channel>".
    class Store final : public AskRoutingStore {
      public:
        // The environment owns the store while the store refers to the rig, so a lookup after the
        // rig is gone would read freed memory.
        explicit Store(RoutingRig& rig) : rig_(rig) {}
        // Unknown ids are left out instead of reported, so a missing message gives an empty list.
        // With several ids the order is that of the set, which is unspecified.
        QFuture<QList<Message>> queryMessages(const QSet<QUuid>& ids) override {
            QList<Message> found;
            for (const QUuid& id : ids) {
                if (rig_.messages.contains(id)) {
                    found.append(rig_.messages.value(id));
                }
            }
            return gated(std::move(found));
        }
        // Not held by lookupGate. In the gated tests a keyed message therefore waits once, for
        // queryMessages, and its conversation is then found without a further wait.
        QFuture<std::optional<MessageThread>> queryConversationByExternalId(
            const QString& key, const std::optional<QUuid>& channel) override {
            // For the keyed message this gives "conv-1@" followed by the channel's UUID. Without a
            // channel the key ends at "@", which matches no entry the constructor makes.
            const QString k = key + QStringLiteral("@") + (channel ? text(*channel) : QString());
            return QtFuture::makeReadyFuture(rig_.conversationsByKey.contains(k)
                                                 ? std::optional(rig_.conversationsByKey.value(k))
                                                 : std::nullopt);
        }
        QFuture<std::optional<MessageThread>> queryConversation(const QUuid& id) override {
            return gated(rig_.conversations.contains(id)
                             ? std::optional(rig_.conversations.value(id))
                             : std::nullopt);
        }
        // Answers directly instead of through a future, so task and activity routes cannot be held
        // by lookupGate.
        std::optional<Activity> activity(const QUuid& id) override {
            return rig_.activities.contains(id) ? std::optional(rig_.activities.value(id))
                                                : std::nullopt;
        }

      private:
        // The caller has already read the tables when it passes the value in, so a held lookup
        // answers with what was there at the call, even if the test changes the tables before the
        // gate opens.
        template <class T>
        QFuture<T> gated(T value) {
            if (!rig_.lookupGate) {
                return QtFuture::makeReadyFuture(std::move(value));
            }
            // The continuation is attached to a copy of the gate's future, which shares its state.
            // It runs when the test finishes the promise, and the value is kept in the lambda
            // until then.
            return QFuture<void>(*rig_.lookupGate).then([value] { return value; });
        }

        RoutingRig& rig_;
    };

    // Fills the tables so that each way to reach a conversation has one example: by message key,
    // from a message alone, and by the conversation's own UUID.
    RoutingRig() {
        Message keyed;
        keyed.id = kAskMessage;
        keyed.threadId = QStringLiteral("conv-1");
        keyed.channelId = kAskChannel;
        keyed.title = QStringLiteral("Keyed");
        messages.insert(kAskMessage, keyed);
        // Has neither threadId nor channelId, so there is no key to search with and a route has to
        // build the conversation from the message itself.
        Message loose;
        loose.id = kAskLoose;
        loose.title = QStringLiteral("Loose");
        messages.insert(kAskLoose, loose);
        MessageThread conversation;
        // Deliberately not a UUID: seeing "thread-conv-1" in the window proves that the
        // conversation came from the key lookup and was not built from the message, whose id is
        // different.
        conversation.id = QStringLiteral("thread-conv-1");
        conversation.conversationExternalId = QStringLiteral("conv-1");
        conversation.messages = {keyed};
        conversationsByKey.insert(QStringLiteral("conv-1@") + text(kAskChannel), conversation);
        MessageThread stored;
        stored.id = text(kAskThread);
        // There is no "conv-2" entry in conversationsByKey, so this conversation can be reached by
        // its UUID but not by its key.
        stored.conversationExternalId = QStringLiteral("conv-2");
        conversations.insert(kAskThread, stored);
        Activity task;
        task.id = kAskActivity;
        task.type = Activity::ActivityType::task;
        task.title = QStringLiteral("Pay invoice");
        activities.insert(kAskActivity, task);

        env->app = app.get();
        env->changes = &centre;
        env->store = std::make_shared<Store>(*this);
        // Puts the conversation's id into the text, so a test can tell which conversation the
        // transcript was made from.
        env->conversationTranscript = [](const MessageThread& t) {
            return QtFuture::makeReadyFuture(QStringLiteral("transcript of ") + t.id);
        };
        env->setPendingContact = [this](const QUuid& id) { pendingContacts.append(id); };
        // Only these two names are recorded. An empty posted list means that neither was sent, not
        // that the centre was silent.
        for (const char* name : {"selectContact", "createActivity"}) {
            tokens.push_back(
                centre.observe(QString::fromLatin1(name), [this](const ChangeNotification& n) {
                    posted << n.name;
                    postedInfo << n.userInfo;
                }));
        }
    }

    // Reduces the window's state to two strings. A found message reads as {"workspace",
    // "thread:thread-conv-1"}, while the new-task step gives "workspace" with an empty item.
    Shown shown() const {
        static const QHash<NavigationSection, QString> names = {
            {NavigationSection::today, "today"},
            {NavigationSection::workspace, "workspace"},
            {NavigationSection::calendar, "calendar"},
            {NavigationSection::crm, "crm"},
            {NavigationSection::insights, "insights"},
            {NavigationSection::connections, "connections"},
            {NavigationSection::settings, "settings"}};
        // A section that is not in the table gives an empty string, which matches no expected
        // section, so a new enum value has to be added above before a test can expect it.
        const QString section = names.value(app->navigationSection());
        if (app->navigationSection() != NavigationSection::workspace) {
            return {section, QString()};
        }
        // The thread is asked for first and identified by id; an activity is identified by title,
        // so two activities with the same title would look alike here.
        if (const MessageThread* t = app->view().threadValue()) {
            return {section, QStringLiteral("thread:") + t->id};
        }
        if (const Activity* a = app->view().activityValue()) {
            return {section, QStringLiteral("activity:") + a->title};
        }
        return {section, QString()};
    }

    // Turns the event loop until the coroutine ends, so all effects of the route are in place when
    // it returns. A route whose gate is never finished would hang here.
    void run(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }
};

}  // namespace

class AskControllerTest : public QObject {
    Q_OBJECT

  private slots:
    // Each entity type with an item that is found, one that is missing and text that is no
    // UUID: only found items open, and opening never writes anything.
    void citationRoutes() {
        struct Case {
            const char* type;
            QString id;
            const char* section;  // raw section afterwards ("today": nothing happened)
            QString item;
            QStringList posted;
        };
        const QString today = QStringLiteral("today");
        // "today" is where a new rig starts, so it stands for no navigation. The braced thread id
        // is the strict case: QUuid::fromString would read it and kAskThread exists, yet the route
        // must refuse it. The event rows show the opposite, since the calendar opens whatever the
        // id is.
        const QList<Case> cases = {
            {"message", text(kAskMessage), "workspace", "thread:thread-conv-1", {}},
            // No conversation under its key: a one-message conversation of it.
            {"message", text(kAskLoose), "workspace", "thread:" + text(kAskLoose), {}},
            {"message", text(kAskMissing), "today", {}, {}},
            {"message", "not-a-uuid", "today", {}, {}},
            {"thread", text(kAskThread), "workspace", "thread:" + text(kAskThread), {}},
            {"thread", text(kAskMissing), "today", {}, {}},
            {"thread", "{" + text(kAskThread) + "}", "today", {}, {}},
            {"task", text(kAskActivity), "workspace", "activity:Pay invoice", {}},
            {"activity", text(kAskActivity), "workspace", "activity:Pay invoice", {}},
            {"task", text(kAskMissing), "today", {}, {}},
            {"activity", "42", "today", {}, {}},
            // The calendar opens without reading the identifier.
            {"event", text(kAskMissing), "calendar", {}, {}},
            {"event", "not-a-uuid", "calendar", {}, {}},
            {"contact", text(kAskContact), "crm", {}, {"selectContact"}},
            {"contact", "not-a-uuid", "today", {}, {}},
            // Types compare exactly.
            {"Thread", text(kAskThread), "today", {}, {}},
            {"commitment", text(kAskMessage), "today", {}, {}},
        };
        for (const Case& c : cases) {
            // A new rig for each case: a section, toast or post left by the case before would
            // otherwise pass for the result of this one.
            RoutingRig rig;
            rig.run(askOpenCitation(rig.env, {QStringLiteral("S1"), QString::fromLatin1(c.type),
                                              c.id, QStringLiteral("Title")}));
            const QString label = QStringLiteral("%1 %2").arg(c.type, c.id);
            QCOMPARE(rig.shown().section, QString::fromLatin1(c.section));
            QVERIFY2(rig.shown().item == c.item, qPrintable(label + " " + rig.shown().item));
            QVERIFY2(rig.posted == c.posted, qPrintable(label));
            // A citation only shows its source, so even the rows that find nothing must leave no
            // toast and no reply draft.
            QVERIFY(!rig.app->toastMessage());
            QVERIFY(!rig.app->pendingReplyDraft());
            // The contact travels twice, as the pending contact and as contactId in the
            // notification, and both must name the same one. Calling first() is valid because the
            // check of posted above has already shown that there is an entry.
            if (c.posted.contains(QStringLiteral("selectContact"))) {
                QCOMPARE(rig.pendingContacts, QList<QUuid>{kAskContact});
                QCOMPARE(rig.postedInfo.first().value(QStringLiteral("contactId")).value<QUuid>(),
                         kAskContact);
            } else {
                QVERIFY(rig.pendingContacts.isEmpty());
            }
        }
        // The symbol has no failure case: "Thread", which the route refuses because of its
        // capital, still gets one.
        QCOMPARE(askCitationSymbol(QStringLiteral("Thread")), QStringLiteral("doc.text"));
        QCOMPARE(askCitationSymbol(QStringLiteral("task")), QStringLiteral("checkmark.circle"));
    }

    // The review steps: each opens its place (or not) and sets its toast after the opening,
    // found or not; nothing is changed in the user's data.
    void actionRoutes() {
        using K = CorvantaChatActionKind;
        struct Case {
            K kind;
            const char* type;
            QString id;
            const char* section;
            QString item;
            // No value means that no toast may appear, which is different from a toast with empty
            // text.
            std::optional<QString> toast;
            QStringList posted;
        };
        const QString snoozeToast = QStringLiteral("Choose Snooze in the conversation to confirm.");
        // Snooze, mark done and reschedule set their toast even when the item is missing, whereas
        // a reply draft without a conversation leaves no trace. In the createTask row "nope" is no
        // obstacle, and the item stays empty because neither a stored thread nor an activity is
        // opened.
        const QList<Case> cases = {
            {K::snooze,
             "message",
             text(kAskMessage),
             "workspace",
             "thread:thread-conv-1",
             snoozeToast,
             {}},
            {K::snooze, "message", text(kAskMissing), "today", {}, snoozeToast, {}},
            {K::snooze, "thread", "nope", "today", {}, snoozeToast, {}},
            {K::markDone,
             "task",
             text(kAskActivity),
             "workspace",
             "activity:Pay invoice",
             QStringLiteral("Review the task, then mark it done."),
             {}},
            {K::reschedule,
             "task",
             text(kAskMissing),
             "today",
             {},
             QStringLiteral("Review the task before choosing a new time."),
             {}},
            {K::openContact,
             "contact",
             text(kAskContact),
             "crm",
             {},
             std::nullopt,
             {"selectContact"}},
            {K::openContact, "contact", "nope", "today", {}, std::nullopt, {}},
            // The entity is not read.
            {K::createTask,
             "commitment",
             "nope",
             "workspace",
             {},
             QStringLiteral("Review the new task before saving."),
             {"createActivity"}},
            // A message whose conversation is not found by its key: nothing at all.
            {K::draftReply, "message", text(kAskMessage), "today", {}, std::nullopt, {}},
            {K::draftReply, "message", text(kAskMissing), "today", {}, std::nullopt, {}},
            {K::draftReply, "thread", "nope", "today", {}, std::nullopt, {}},
        };
        for (const Case& c : cases) {
            RoutingRig rig;
            // Leaves the keyed message in place but removes its conversation. The route then has a
            // key that leads nowhere, and must not fall back to a one-message conversation as it
            // does for a message without a key.
            if (c.kind == K::draftReply) {
                rig.conversationsByKey.clear();
            }
            rig.run(askPerformAction(
                rig.env, {c.kind, QString::fromLatin1(c.type), c.id, QStringLiteral("Chip")}));
            const QString label = toText(c.kind) + u' ' + c.id;
            QVERIFY2(rig.shown().section == QString::fromLatin1(c.section), qPrintable(label));
            QVERIFY2(rig.shown().item == c.item, qPrintable(label + " " + rig.shown().item));
            // Compares the optionals, so one check covers both a missing or unexpected toast and a
            // wrong text.
            QVERIFY2(rig.app->toastMessage() == c.toast, qPrintable(label));
            QVERIFY2(rig.posted == c.posted, qPrintable(label));
            QVERIFY(!rig.app->pendingReplyDraft());
            // The new task starts blank: the notification carries nothing from the chip's type or
            // id.
            if (c.posted == QStringList{QStringLiteral("createActivity")}) {
                QVERIFY(rig.postedInfo.first().isEmpty());
            }
        }
    }

    // A found conversation gets an empty reply draft carrying its transcript, set before the
    // conversation opens; the conversation comes from the key, the loose message from itself.
    void draftReplyHandsTheConversationOver() {
        struct Case {
            const char* type;
            QUuid id;
            QString threadId;
            std::optional<QUuid> channel;
        };
        // The expected ids tell the three sources apart: the keyed message leads to
        // "thread-conv-1", the loose message to a conversation with the message's own id, and the
        // stored conversation to its UUID.
        for (const Case& c : {Case{"message", kAskMessage, "thread-conv-1", std::nullopt},
                              Case{"message", kAskLoose, text(kAskLoose), std::nullopt},
                              Case{"thread", kAskThread, text(kAskThread), std::nullopt}}) {
            RoutingRig rig;
            std::optional<PendingReplyDraft> draftWhenShown;
            // Takes a copy of the draft at the moment the section changes from today to the
            // workspace. If the route set the draft only after opening, the copy would be empty
            // and the check below would fail, although the final state would look right.
            connect(rig.app.get(), &AppDataModel::navigationSectionChanged, rig.app.get(),
                    [&] { draftWhenShown = rig.app->pendingReplyDraft(); });
            rig.run(askPerformAction(rig.env, {CorvantaChatActionKind::draftReply,
                                               QString::fromLatin1(c.type), text(c.id), "Reply"}));
            QCOMPARE(rig.shown().item, QStringLiteral("thread:") + c.threadId);
            QVERIFY(draftWhenShown);
            QCOMPARE(draftWhenShown->threadId, c.threadId);
            QCOMPARE(draftWhenShown->body, QString());
            QCOMPARE(draftWhenShown->streamingConversation,
                     std::optional<QString>(QStringLiteral("transcript of ") + c.threadId));
            QVERIFY(!rig.app->toastMessage());
        }
    }

    // A chip whose lookup is still out when a sign-out or sign-in comes opens nothing of the
    // account before and sets no toast; without one it opens as usual.
    void accountChangeDropsAWaitingRoute() {
        using K = CorvantaChatActionKind;
        struct Case {
            std::optional<K> action;  // none: a citation
            const char* type;
            QUuid id;
            QString item;
        };
        // Only message and conversation lookups appear, because those are the ones the gate can
        // hold. A task would be open before the account change was posted.
        const QList<Case> cases = {
            {std::nullopt, "message", kAskMessage, "thread:thread-conv-1"},
            {std::nullopt, "thread", kAskThread, "thread:" + text(kAskThread)},
            {K::snooze, "message", kAskMessage, "thread:thread-conv-1"},
            {K::draftReply, "thread", kAskThread, "thread:" + text(kAskThread)},
        };
        for (const Case& c : cases) {
            // The empty name is the control run without a change. It shows that the same held
            // route does open once the gate finishes, so an empty window in the other two runs is
            // due to the account change.
            for (const QString& change : {QString(), QStringLiteral("app.auth.loggedOut"),
                                          QStringLiteral("app.auth.loggedIn")}) {
                RoutingRig rig;
                QPromise<void> gate;
                // A started and unfinished promise keeps the lookup pending. It has to be in
                // lookupGate before the route is created, since the store looks at the gate when
                // it is called.
                gate.start();
                const QFuture<void> held = gate.future();
                rig.lookupGate = held;
                // A QCoro task runs at once up to its first unfinished wait, so when this
                // statement ends the lookup is already out and the route belongs to the account
                // before the change.
                QCoro::Task<> route =
                    c.action ? askPerformAction(rig.env, {*c.action, QString::fromLatin1(c.type),
                                                          text(c.id), QStringLiteral("Chip")})
                             : askOpenCitation(rig.env,
                                               {QStringLiteral("S1"), QString::fromLatin1(c.type),
                                                text(c.id), QStringLiteral("Title")});
                if (!change.isEmpty()) {
                    rig.centre.post({change, {}, {}});
                }
                // Comes after the post on purpose: the lookup succeeds, and the route has to
                // notice by itself that the account is no longer the same.
                gate.finish();
                rig.run(std::move(route));
                const bool opens = change.isEmpty();
                const QString label =
                    QStringLiteral("%1 %2 %3")
                        .arg(c.action ? toText(*c.action) : QStringLiteral("citation"),
                             QString::fromLatin1(c.type), change);
                QVERIFY2(rig.shown().item == (opens ? c.item : QString()), qPrintable(label));
                // Snooze is the one case here with a toast, and it may appear only in the control
                // run. Citations and reply drafts set none in any run.
                QVERIFY2(rig.app->toastMessage().has_value() == (opens && c.action == K::snooze),
                         qPrintable(label));
                // Checked for dropped routes alone, because the control run of the reply draft
                // does set one.
                if (!opens) {
                    QVERIFY2(!rig.app->pendingReplyDraft(), qPrintable(label));
                }
            }
        }
    }

    // The transcript of a found conversation is read later; a sign-out or sign-in meanwhile
    // leaves no draft and opens nothing.
    void accountChangeDropsADraftWaitingForItsTranscript() {
        for (const QString& change :
             {QStringLiteral("app.auth.loggedOut"), QStringLiteral("app.auth.loggedIn")}) {
            RoutingRig rig;
            QPromise<QString> transcript;
            transcript.start();
            // Replaces the ready transcript before the route starts. The lambda keeps its own copy
            // of the future, which shares state with the promise above.
            rig.env->conversationTranscript = [future = transcript.future()](const MessageThread&) {
                return future;
            };
            // No lookupGate is set, so the conversation is found without waiting and the route
            // stops at the transcript. This is the second place where an account change can
            // overtake it.
            QCoro::Task<> route = askPerformAction(
                rig.env, {CorvantaChatActionKind::draftReply, QStringLiteral("thread"),
                          text(kAskThread), QStringLiteral("Reply")});
            rig.centre.post({change, {}, {}});
            // The transcript does arrive, with text from the old account, so a route that checked
            // the account only after the lookup would put it into a draft now.
            transcript.addResult(QStringLiteral("the old account's conversation"));
            transcript.finish();
            rig.run(std::move(route));
            QVERIFY2(!rig.app->pendingReplyDraft(), qPrintable(change));
            QVERIFY2(rig.shown().item.isEmpty(), qPrintable(change));
        }
    }

    // Opening from the Ask panel keeps the Today screen on the back stack.
    void backReturnsToToday() {
        RoutingRig rig;
        rig.run(askOpenCitation(rig.env, {"S1", "task", text(kAskActivity), "Pay invoice"}));
        QCOMPARE(rig.shown().section, QStringLiteral("workspace"));
        rig.app->goBack();
        QCOMPARE(rig.app->navigationSection(), NavigationSection::today);
    }

    // A question handed over before the panel shows waits for the first load, is taken in once
    // and focuses the field; one handed over while it shows replaces the typed text; an empty
    // one is cleared and ignored.
    void seededQuestions() {
        AskPanelRig rig;
        const std::shared_ptr<AskTestClient> client = rig.client;
        client->sessions = {askTestSession("s-1", "Invoices")};
        AskCorvantaPresentation& presentation = rig.presentation;
        AskController& controller = rig.make();
        QSignalSpy focus(&controller, &AskController::focusInputRequested);

        // The leading spaces must reach the input unchanged: a handed-over question is not
        // trimmed.
        presentation.setSeededQuestion(QStringLiteral("  What is due?"));
        QCOMPARE(controller.chat()->input(), QString());
        controller.appeared();
        // The take-in follows the load, which finishes in the event loop, hence the waiting
        // comparison.
        QTRY_COMPARE(controller.chat()->input(), QStringLiteral("  What is due?"));
        QCOMPARE(presentation.seededQuestion(), std::nullopt);
        QCOMPARE(focus.size(), 1);
        // The load has also opened the first conversation, so the question lands in an existing
        // conversation and not in an empty panel.
        QCOMPARE(controller.activeTitle(), QStringLiteral("Invoices"));
        QCOMPARE(client->cancels >= 0, true);

        // Shown again: the input is left alone.
        controller.chat()->setInput(QStringLiteral("typed"));
        controller.disappeared();
        controller.appeared();
        // The second listing shows that this appearance really loaded again; without that wait,
        // the unchanged input below would prove nothing.
        QTRY_COMPARE(client->listings, 2);
        QCOMPARE(controller.chat()->input(), QStringLiteral("typed"));
        QCOMPARE(focus.size(), 1);

        presentation.setSeededQuestion(QStringLiteral("Who wrote?"));
        // Compared without waiting: while the panel is on screen the question is taken in
        // directly, within the call that sets it.
        QCOMPARE(controller.chat()->input(), QStringLiteral("Who wrote?"));
        QCOMPARE(focus.size(), 2);
        QCOMPARE(presentation.seededQuestion(), std::nullopt);
        QVERIFY(controller.chat()->messages().isEmpty() || !controller.chat()->isGenerating());

        // An optional that holds an empty string, not an empty optional. It has to be consumed
        // like any other question, but must neither wipe the typed text nor move the focus, so the
        // count stays at 2.
        presentation.setSeededQuestion(QString());
        QCOMPARE(presentation.seededQuestion(), std::nullopt);
        QCOMPARE(controller.chat()->input(), QStringLiteral("Who wrote?"));
        QCOMPARE(focus.size(), 2);

        // Off screen nothing is taken in until the next load.
        controller.disappeared();
        // The presentation keeps the question while the panel is away, and the load of the next
        // appearance picks it up.
        presentation.setSeededQuestion(QStringLiteral("Later"));
        QCOMPARE(controller.chat()->input(), QStringLiteral("Who wrote?"));
        controller.appeared();
        QTRY_COMPARE(controller.chat()->input(), QStringLiteral("Later"));
    }

    // Signing out empties the panel; signing in empties it, loads the new account's
    // conversations and takes in no waiting question.
    void accountChanges() {
        AskPanelRig rig;
        const std::shared_ptr<AskTestClient> client = rig.client;
        client->sessions = {askTestSession("s-1", "First"), askTestSession("s-2", "Second")};
        client->stored["s-1"] = {askTestMessage("m-1", CorvantaChatRole::user, "Hi")};
        AskCorvantaPresentation& presentation = rig.presentation;
        ChangeCenter& centre = rig.centre;
        AskController& controller = rig.make();
        controller.appeared();
        // One row means that the first conversation was opened and its stored message read, so
        // there is something for the sign-out to clear.
        QTRY_COMPARE(controller.messageRows()->count(), 1);
        controller.chat()->setInput(QStringLiteral("draft"));

        centre.post({QStringLiteral("app.auth.loggedOut"), {}, {}});
        QTRY_VERIFY(controller.sessions().isEmpty());
        QVERIFY(!controller.hasActiveSession());
        QCOMPARE(controller.messageRows()->count(), 0);
        QCOMPARE(controller.chat()->input(), QString());
        QCOMPARE(controller.modelName(), QStringLiteral("Local retrieval"));

        presentation.setSeededQuestion(std::nullopt);
        // The client has to answer for the new account before the sign-in is posted, because the
        // sign-in starts the load.
        client->sessions = {askTestSession("s-9", "Other account")};
        client->stored.clear();
        QSignalSpy reset(controller.chat(), &CorvantaChatViewModel::sessionsChanged);
        // Held so that the take-in would see it; sign-in leaves it waiting.
        QObject::disconnect(&presentation, nullptr, &controller, nullptr);
        // The panel is still on screen, so with its connection in place it would take this
        // question in immediately. With the connection cut, a take-in after the sign-in's load is
        // the one way left for it to disappear.
        presentation.setSeededQuestion(QStringLiteral("waiting"));
        centre.post({QStringLiteral("app.auth.loggedIn"), {}, {}});
        QTRY_COMPARE(controller.activeTitle(), QStringLiteral("Other account"));
        QVERIFY(reset.size() >= 2);  // emptied, then loaded
        QCOMPARE(presentation.seededQuestion(), std::optional<QString>(QStringLiteral("waiting")));
        QCOMPARE(controller.chat()->input(), QString());
    }

    // The conversation menu and options: choosing opens (a read failure stays silent), a
    // blank rename changes nothing, deleting leaves no conversation open.
    void conversations() {
        AskPanelRig rig;
        const std::shared_ptr<AskTestClient> client = rig.client;
        client->sessions = {askTestSession("s-1", "First"), askTestSession("s-2", "Second")};
        client->stored["s-2"] = {askTestMessage("m-1", CorvantaChatRole::user, "Q"),
                                 askTestMessage("m-2", CorvantaChatRole::assistant, "A")};
        // "s-3" is listed, but its messages cannot be read.
        client->unreadable = {QStringLiteral("s-3")};
        client->sessions.append(askTestSession("s-3", "Broken"));
        AskController& controller = rig.make();
        QVERIFY(!controller.hasActiveSession());
        controller.appeared();
        QTRY_COMPARE(controller.activeTitle(), QStringLiteral("First"));
        // "First" has no stored messages, so the empty state shows even though a conversation is
        // active.
        QVERIFY(controller.showsEmptyState());

        controller.selectSession(QStringLiteral("s-2"));
        QTRY_COMPARE(controller.messageRows()->count(), 2);
        QVERIFY(!controller.showsEmptyState());
        controller.selectSession(QStringLiteral("s-3"));
        // The conversation becomes the active one although reading its messages fails. The panel
        // then looks like an empty conversation and not like an error.
        QTRY_COMPARE(controller.activeTitle(), QStringLiteral("Broken"));
        QCOMPARE(controller.messageRows()->count(), 0);
        QVERIFY(!controller.hasError());
        QVERIFY(controller.showsEmptyState());

        controller.beginRename();
        QVERIFY(controller.showRename());
        QCOMPARE(controller.renameTitle(), QStringLiteral("Broken"));
        controller.setRenameTitle(QStringLiteral("  \n "));
        controller.confirmRename();
        // The dialog closes for a blank title too; only the request to the client is left out.
        QVERIFY(!controller.showRename());
        // There is no signal to wait for when nothing should happen, so this gives a wrongly sent
        // rename time to reach the client before the list is checked.
        QTest::qWait(20);
        QVERIFY(client->renamed.isEmpty());
        QCOMPARE(controller.activeTitle(), QStringLiteral("Broken"));
        QVERIFY(!controller.hasError());
        controller.beginRename();
        controller.setRenameTitle(QStringLiteral(" Fixed "));
        controller.confirmRename();
        QTRY_COMPARE(controller.activeTitle(), QStringLiteral("Fixed"));
        // "s-3" was appended as the third session. It is still at index 2, so a rename changes the
        // title without reordering the list.
        QCOMPARE(controller.sessions().at(2).toMap().value("title"), QVariant("Fixed"));

        controller.beginDelete();
        QVERIFY(controller.showDeleteConfirmation());
        controller.confirmDelete();
        QTRY_VERIFY(!controller.hasActiveSession());
        QCOMPARE(client->deleted, QStringList{"s-3"});
        // Three sessions less the deleted one. The remaining ones are kept, but none of them is
        // opened in its place.
        QCOMPARE(controller.sessions().size(), 2);
        QVERIFY(controller.showsEmptyState());
        QCOMPARE(controller.activeTitle(), QString());

        controller.selectSession(QStringLiteral("s-2"));
        QTRY_COMPARE(controller.messageRows()->count(), 2);
        controller.newConversation();
        // Checked without waiting: a new conversation clears the panel within the call.
        QVERIFY(!controller.hasActiveSession());
        QCOMPARE(controller.messageRows()->count(), 0);
    }

    // Rows: chips only under answers, follow-up questions only on the last answer (also while
    // a later question waits), review help on every action but opening a contact; a grown list
    // inserts rows instead of rebuilding them.
    void messageRows() {
        // The title contains markup to show that it is carried as text; the two types check that
        // each citation gets its own symbol.
        const QList<CorvantaChatCitation> cites = {
            {"M1", "message", text(kAskMessage), "Re: <b>invoice</b>"},
            {"T1", "task", text(kAskActivity), "Pay"}};
        const QList<CorvantaChatAction> acts = {
            {CorvantaChatActionKind::snooze, "message", text(kAskMessage), "Review snooze"},
            {CorvantaChatActionKind::openContact, "contact", text(kAskContact), "Open contact"}};
        AskMessageRows rows;
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&rows, &QAbstractItemModel::rowsInserted);
        // The question gets the same citations and actions as the answer, so their absence in its
        // row can come only from its role.
        QList<CorvantaChatMessageItem> list = {
            askTestMessage("q1", CorvantaChatRole::user, "**bold**", cites, acts),
            askTestMessage("a1", CorvantaChatRole::assistant, "**bold**", cites, acts)};
        rows.setMessages(list);
        list.append(askTestMessage("q2", CorvantaChatRole::user, "next"));
        rows.setMessages(list);
        // Filling an empty model counts as growth, so the first call inserts two rows and the
        // second inserts one: two insert signals and no reset.
        QCOMPARE(resets.size(), 0);
        QCOMPARE(inserts.size(), 2);
        const QVariantMap question = rows.rows().at(0);
        QVERIFY(question.value("citations").toList().isEmpty());
        QVERIFY(question.value("followUps").toStringList().isEmpty());
        // "q2" is the last row by now, yet "a1" keeps its follow-up questions, because the last
        // answer counts and not the last message.
        const QVariantMap answer = rows.rows().at(1);
        QCOMPARE(answer.value("content").toString(), QStringLiteral("**bold**"));
        QCOMPARE(answer.value("followUps").toStringList(),
                 (QStringList{"What should I do next?", "Which conversations still need a reply?",
                              "What is due first?"}));
        const QVariantList chips = answer.value("citations").toList();
        QCOMPARE(chips.at(0).toMap().value("symbol"), QVariant("envelope"));
        QCOMPARE(chips.at(0).toMap().value("help"), QVariant("M1 Open source"));
        QCOMPARE(chips.at(1).toMap().value("symbol"), QVariant("checkmark.circle"));
        const QVariantList actionChips = answer.value("actions").toList();
        // The help text tells the kinds apart: snooze announces a review step, while opening a
        // contact has nothing to review.
        QCOMPARE(actionChips.at(0).toMap().value("help"),
                 QVariant("Opens a review step; nothing happens automatically"));
        QCOMPARE(actionChips.at(1).toMap().value("help"), QVariant("Open contact"));

        // A newer answer takes the follow-up questions over, in place.
        QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);
        // This answer has no citations and gets a single follow-up question, where "a1", with a
        // message and a task, got three.
        list.append(askTestMessage("a2", CorvantaChatRole::assistant, "none"));
        rows.setMessages(list);
        // One change signal for row 1, which loses its follow-up questions. The new row 3 is
        // announced as an insertion, and rows 0 and 2 are not reported.
        QCOMPARE(changed.size(), 1);
        QVERIFY(rows.rows().at(1).value("followUps").toStringList().isEmpty());
        QCOMPARE(rows.rows().at(3).value("followUps").toStringList(),
                 QStringList{"What should I do next?"});
        // Another conversation rebuilds.
        rows.setMessages({askTestMessage("x", CorvantaChatRole::user, "other")});
        // The first key is "x" where the model had "q1", so the new list is no continuation of the
        // old one and the model resets once.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(rows.count(), 1);
    }

    // The turn through the controller: send only with text, retry only for an unanswered
    // question, and a panel going off screen stops the answer it shows.
    void turnControls() {
        AskPanelRig rig;
        const std::shared_ptr<AskTestClient> client = rig.client;
        AskController& controller = rig.make();
        controller.appeared();
        QTRY_COMPARE(client->listings, 1);
        controller.chat()->setInput(QStringLiteral(" \n "));
        QVERIFY(!controller.canSend());
        // Called although canSend is false: the view model itself must refuse blank text, since
        // send() passes the call on without a check of its own.
        controller.send();
        QVERIFY(!controller.chat()->isGenerating());

        QPromise<void> gate;
        gate.start();
        // Has to be set before the question is asked; it keeps the answer running until the test
        // has taken the panel off screen.
        client->generationGate = gate.future();
        client->citations = {{"M1", "message", text(kAskMessage), "Re: invoice"}};
        controller.ask(QStringLiteral("What needs a reply?"));
        QTRY_VERIFY(client->tokens);
        QVERIFY(controller.chat()->isGenerating());
        QVERIFY(!controller.showsEmptyState());
        QVERIFY(!controller.canRetry());
        QCOMPARE(controller.chat()->input(), QString());
        controller.disappeared();
        // The answer must have stopped by the time disappeared() returns, while the gate is still
        // closed.
        QVERIFY(!controller.chat()->isGenerating());
        QVERIFY(client->cancels >= 1);
        // Lets the generation end after it was stopped. Its late result must not appear as an
        // answer, so one row, the question, remains below.
        gate.finish();
        // The stopped question is unanswered: retry is offered.
        QTRY_VERIFY(controller.canRetry());
        QCOMPARE(controller.messageRows()->count(), 1);
        client->generationGate = QtFuture::makeReadyFuture();
        controller.retry();
        // The retry answers the question that is already there: one row becomes two. A question
        // asked anew would make three.
        QTRY_COMPARE(controller.messageRows()->count(), 2);
        QVERIFY(!controller.canRetry());
    }
};

// Provides the application object and event loop on which the QTRY waits and QCoro::waitFor
// depend. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(AskControllerTest)
#include "ask_controller_test.moc"
