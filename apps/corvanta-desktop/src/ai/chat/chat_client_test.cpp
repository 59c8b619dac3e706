#include <qcoro/qcorotask.h>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimeZone>
#include <atomic>
#include <mutex>
#include <tuple>

#include "ai/chat/chat_client.hpp"
#include "ai/chat/chat_testutil.hpp"
#include "ai/chat/chat_view_model.hpp"
#include "corvanta/chat_records.hpp"
#include "corvanta/storage_handle.hpp"
#include "data/data_testutil.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"

Q_DECLARE_METATYPE(std::optional<float>)

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// An account database in a scratch folder, connected for one user.
struct ChatTestAccount {
    QTemporaryDir dir;
    QUuid user = QUuid::fromString(QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
    LocalDataService service{optionsIn(dir)};
    ChatTestAccount() { service.connect(user); }

    static LocalDataService::Options optionsIn(const QTemporaryDir& folder) {
        LocalDataService::Options options;
        options.bootstrap.dataDirectory = folder.path() + QStringLiteral("/Data");
        options.bootstrap.resourceDirectories = {folder.path() + QStringLiteral("/resources")};
        return options;
    }
};

// A model that streams the given pieces, optionally waiting for `release` first, and records
// what it was asked.
class ChatClientTestEngine final : public ChatEngine {
  public:
    core::LlmResultOf<std::string> chat(const std::string& systemPrompt,
                                        const std::vector<core::ChatTurn>& turns,
                                        std::uint32_t maxTokens, double temperature,
                                        const std::shared_ptr<core::TokenSink>& sink,
                                        const std::shared_ptr<core::GenerationCancel>& cancel,
                                        const core::ChatCacheContext& cache) override {
        {
            std::lock_guard lock(mutex);
            seenSystem = systemPrompt;
            seenTurns = turns;
            seenMaxTokens = maxTokens;
            seenTemperature = temperature;
            seenCache = cache;
            seenCancel = cancel;
        }
        if (blocking) {
            release.acquire();
        }
        std::string text;
        for (const auto& piece : pieces) {
            if (cancel->is_cancelled()) {
                break;
            }
            sink->on_token(piece);
            text += piece;
        }
        return text;
    }
    void invalidateChatCache() override { ++invalidations; }

    std::vector<std::string> pieces{"Hel", "lo"};
    bool blocking = false;
    QSemaphore release;
    std::atomic<int> invalidations{0};
    std::mutex mutex;
    std::string seenSystem;
    std::vector<core::ChatTurn> seenTurns;
    std::uint32_t seenMaxTokens = 0;
    double seenTemperature = 0;
    core::ChatCacheContext seenCache;
    std::shared_ptr<core::GenerationCancel> seenCancel;
};

QDateTime chatClientTestTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

}  // namespace

class ChatClientTest : public QObject {
    Q_OBJECT

  private slots:
    // A source answers the question when the cross-encoder rates it highly, or when its
    // meaning is near the question's in other words ("the offsite" for "the company retreat").
    void theAnsweringSourcesAreRatedOrNearInMeaning_data() {
        QTest::addColumn<std::optional<float>>("relevance");
        QTest::addColumn<std::optional<float>>("similarity");
        QTest::addColumn<bool>("answering");
        const std::optional<float> none;
        QTest::newRow("rated by the cross-encoder") << std::optional(1.0F) << none << true;
        QTest::newRow("near in meaning") << std::optional(-6.0F) << std::optional(0.5F) << true;
        // Another matter in near words: a pricing mail for the cost of a hotel.
        QTest::newRow("only loosely near") << std::optional(-2.0F) << std::optional(0.47F) << false;
        QTest::newRow("neither") << std::optional(0.9F) << std::optional(0.44F) << false;
        QTest::newRow("not found by meaning, not rated") << none << none << false;
    }
    void theAnsweringSourcesAreRatedOrNearInMeaning() {
        QFETCH(std::optional<float>, relevance);
        QFETCH(std::optional<float>, similarity);
        QFETCH(bool, answering);
        const std::vector<corvanta_core::Citation> cited = {
            {.marker = "[M1]", .relevance = relevance, .similarity = similarity},
            {.marker = "[M2]", .relevance = -11.0F, .similarity = 0.2F}};
        QCOMPARE(chatAnsweringMarkers(cited),
                 answering ? QSet<QString>{QStringLiteral("M1")} : QSet<QString>{});
    }
    // The sources rated as stating the answer, best first; nearness in meaning alone, or a
    // rating below the bar, is not enough.
    void theStatingSourcesAreRatedHighestFirst() {
        const std::vector<corvanta_core::Citation> cited = {
            {.marker = "[M1]", .relevance = 3.2F, .similarity = 0.7F},
            {.marker = "[M2]", .relevance = 6.5F},
            {.marker = "[M3]", .relevance = 2.9F, .similarity = 0.8F},
            {.marker = "[M4]", .similarity = 0.9F},
            {.marker = "[M5]", .relevance = 3.0F}};
        QCOMPARE(chatStatingMarkers(cited),
                 (QStringList{QStringLiteral("M2"), QStringLiteral("M1"), QStringLiteral("M5")}));
    }
    void withoutStorageListsAreEmptyAndWritesRefused() {
        CorvantaChatCoreClient client({});
        auto sessions = QCoro::waitFor(client.listSessions());
        QVERIFY(sessions && sessions->isEmpty());
        auto messages = QCoro::waitFor(client.listMessages(QStringLiteral("s")));
        QVERIFY(messages && messages->isEmpty());
        auto renamed = QCoro::waitFor(
            client.renameSession(QStringLiteral("s"), QStringLiteral("t"), chatClientTestTime(5)));
        QVERIFY(!renamed);
        QCOMPARE(renamed.error().description(),
                 QStringLiteral("Your local Corvanta data is not ready yet."));
        auto context = QCoro::waitFor(client.retrieveContext(QStringLiteral("q"), 480));
        QVERIFY(!context);
        QCOMPARE(context.error().kind, CorvantaChatErrorKind::storageUnavailable);
    }

    void messagesRoundTripThroughTheAccountDatabase() {
        ChatTestAccount account;
        LocalDataService& service = account.service;
        QVERIFY(service.core() != nullptr);
        auto fake = std::make_shared<FakeChatSources>();
        fake->account = &service;
        CorvantaChatCoreClient client(FakeChatSources::over(fake));

        const CorvantaChatSessionItem older{"s-old", "Older", chatClientTestTime(1'000),
                                            chatClientTestTime(1'000)};
        const CorvantaChatSessionItem session{"s-1", "Budget", chatClientTestTime(2'000),
                                              chatClientTestTime(2'000)};
        QVERIFY(QCoro::waitFor(client.createSession(older)));
        QVERIFY(QCoro::waitFor(client.createSession(session)));

        const CorvantaChatMessageItem question{"m-1",
                                               CorvantaChatRole::user,
                                               "What is due?",
                                               chatClientTestTime(2'001'250),
                                               std::nullopt,
                                               {},
                                               {}};
        const CorvantaChatMessageItem answer{
            "m-2",
            CorvantaChatRole::assistant,
            "The <b>budget</b> [M1]",
            chatClientTestTime(2'002'500),
            QStringLiteral("model-1b"),
            {{"[M1]", "thread", "t1", "Budget & <i>plans</i>"}},
            {{CorvantaChatActionKind::draftReply, "thread", "t1", "Review draft reply"},
             {CorvantaChatActionKind::snooze, "thread", "t1", "Snooze"}}};
        QVERIFY(QCoro::waitFor(client.appendMessage(question, session.id)));
        QVERIFY(QCoro::waitFor(client.appendMessage(answer, session.id)));

        auto messages = QCoro::waitFor(client.listMessages(session.id));
        QVERIFY(messages);
        QCOMPARE(*messages, (QList<CorvantaChatMessageItem>{question, answer}));

        // The last activity moved the session to the front.
        auto sessions = QCoro::waitFor(client.listSessions());
        QVERIFY(sessions && sessions->size() == 2);
        QCOMPARE(sessions->at(0).id, session.id);
        QCOMPARE(sessions->at(0).createdAt, session.createdAt);

        // A user message after an unanswered one is the core's refusal, passed on as its text.
        const CorvantaChatMessageItem again{"m-3",
                                            CorvantaChatRole::user,
                                            "Again?",
                                            chatClientTestTime(2'003'000),
                                            std::nullopt,
                                            {},
                                            {}};
        QVERIFY(QCoro::waitFor(client.appendMessage(again, session.id)));
        const CorvantaChatMessageItem twice{"m-4",
                                            CorvantaChatRole::user,
                                            "Twice?",
                                            chatClientTestTime(2'004'000),
                                            std::nullopt,
                                            {},
                                            {}};
        auto refused = QCoro::waitFor(client.appendMessage(twice, session.id));
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, CorvantaChatErrorKind::core);
        QVERIFY2(refused.error().description().contains(QStringLiteral("expected assistant")),
                 qPrintable(refused.error().description()));

        auto blank = QCoro::waitFor(
            client.renameSession(session.id, QStringLiteral("  "), chatClientTestTime(3'000)));
        QVERIFY(!blank);
        QCOMPARE(blank.error().kind, CorvantaChatErrorKind::core);
        QVERIFY(QCoro::waitFor(client.deleteSession(older.id)));
        sessions = QCoro::waitFor(client.listSessions());
        QVERIFY(sessions && sessions->size() == 1);
    }

    // A retrieval that meets damage in the full-text index tells the search of it (which has
    // the index checked and rebuilt); the turn fails as before.
    void aRetrievalThatMeetsIndexDamageTellsTheSearch() {
        ChatTestAccount account;
        LocalDataService& service = account.service;
        const QUuid user = account.user;
        QVERIFY(service.core() != nullptr);
        auto fake = std::make_shared<FakeChatSources>();
        fake->account = &service;
        CorvantaChatCoreClient client(FakeChatSources::over(fake));
        QVERIFY(QCoro::waitFor(client.retrieveContext(QStringLiteral("budget"), 480)));
        {
            testing::RawDatabase raw(service.databasePath(user),
                                     testing::RawDatabase::Extension::none);
            QVERIFY(raw.exec(QStringLiteral(
                "UPDATE search_index_data SET block = X'0102030405060708' WHERE id = 10")));
        }
        QVERIFY(!QCoro::waitFor(client.retrieveContext(QStringLiteral("budget"), 480)));
        const QStringList told = fake->searchFailures();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.front().contains(QLatin1String("database disk image is malformed")),
                 qPrintable(told.front()));
    }

    void theRerankSourceOrdersAndCutsTheRetrievedSources() {
        ChatTestAccount account;
        LocalDataService& service = account.service;
        QVERIFY(service.core() != nullptr);
        for (const auto& [id, title, preview] :
             {std::tuple{"m1", "Budget review", "The budget review is on Friday."},
              std::tuple{"m2", "Budget lunch", "Lunch is at Rosa's Trattoria."}}) {
            core::Message m;
            m.id = id;
            m.thread_id = id;
            m.title = title;
            m.preview = preview;
            m.timestamp = 1'700'000'000;
            QVERIFY(service.core()->upsert_message(m));
        }
        std::mutex mutex;
        std::vector<std::string> read;
        float lunch = 4.0F;
        auto fake = std::make_shared<FakeChatSources>();
        fake->account = &service;
        ChatClientSources sources = FakeChatSources::over(fake);
        sources.rerank = [&](std::string_view, const std::vector<std::string>& passages) {
            std::lock_guard lock(mutex);
            std::vector<float> scores;
            for (const std::string& p : passages) {
                read.push_back(p);
                scores.push_back(p.find("Rosa") != std::string::npos ? lunch : -11.0F);
            }
            return std::optional(scores);
        };
        CorvantaChatCoreClient client(sources);
        auto context = QCoro::waitFor(client.retrieveContext(QStringLiteral("budget"), 480));
        QVERIFY(context);
        QCOMPARE(context->citations.size(), 1);
        QCOMPARE(context->citations[0].entityId, QStringLiteral("m2"));
        QVERIFY2(context->context.contains(QStringLiteral("Lunch is at Rosa's Trattoria.")),
                 qPrintable(context->context));
        // Nothing the scorer finds worth reading: no source, so the chat says it has nothing.
        lunch = -11.0F;
        context = QCoro::waitFor(client.retrieveContext(QStringLiteral("budget"), 480));
        QVERIFY(context);
        QVERIFY(context->citations.isEmpty());
        std::lock_guard lock(mutex);
        QVERIFY(!read.empty());
    }

    void turnsThroughTheCoreOnAScratchAccount() {
        ChatTestAccount account;
        LocalDataService& service = account.service;
        QVERIFY(service.core() != nullptr);
        CorvantaChatViewModel::Dependencies deps;
        auto fake = std::make_shared<FakeChatSources>();
        fake->account = &service;
        deps.sources = FakeChatSources::over(fake);
        CorvantaChatViewModel vm(std::move(deps));

        vm.setInput(QStringLiteral("Where is the <b>budget</b>?"));
        vm.send();
        QTRY_VERIFY(!vm.isGenerating());
        QCOMPARE(vm.errorMessage(), std::nullopt);
        QCOMPARE(vm.messages().size(), 2);
        QCOMPARE(vm.messages()[1].content, QStringLiteral("I don’t have anything on that."));
        QCOMPARE(vm.connectionSuggestions().size(), 3);

        // A fresh view model finds the stored conversation as the turn left it.
        CorvantaChatViewModel::Dependencies again;
        again.sources = FakeChatSources::over(fake);
        CorvantaChatViewModel reopened(std::move(again));
        QCoro::waitFor(reopened.loadSessions());
        QCOMPARE(reopened.sessions().size(), 1);
        QCOMPARE(reopened.sessions()[0].title, QStringLiteral("Where is the <b>budget</b>?"));
        QTRY_COMPARE(reopened.messages(), vm.messages());

        // Without the database the turn fails with the turn's own sentence.
        service.disconnect();
        vm.startNewChat();
        vm.setInput(QStringLiteral("Anything?"));
        vm.send();
        QTRY_VERIFY(!vm.isGenerating());
        QCOMPARE(vm.errorMessage(),
                 std::optional(QStringLiteral("I couldn’t finish that answer. Your question is "
                                              "saved — retry when you’re ready.")));
    }

    void undecodableStoredJsonEmptiesOnlyThatList() {
        ChatTestAccount account;
        LocalDataService& service = account.service;
        QVERIFY(service.core() != nullptr);
        const auto& db = *service.core();
        QVERIFY(db.create_chat_session({"s", "T", 1, 1, "active"}));
        QVERIFY(db.append_chat_message({"q", "s", "user", "Q", 2, std::nullopt, "[]", "[]"}));
        QVERIFY(db.append_chat_message(
            {"a", "s", "assistant", "A", 3, std::nullopt,
             R"([{"marker":"[M1]","entityType":"task","entityId":"k","title":"T"}])",
             R"([{"kind":"archive","entityType":"task","entityId":"k","title":"Archive"}])"}));
        QVERIFY(db.append_chat_message(
            {"q2", "s", "user", "Q2", 4, std::nullopt, R"([{"marker":"[M1]"}])", "[]"}));

        auto fake = std::make_shared<FakeChatSources>();
        fake->account = &service;
        CorvantaChatCoreClient client(FakeChatSources::over(fake));
        auto messages = QCoro::waitFor(client.listMessages(QStringLiteral("s")));
        QVERIFY(messages && messages->size() == 3);
        QCOMPARE(messages->at(1).citations.size(), 1);
        QVERIFY(messages->at(1).actions.isEmpty());
        QCOMPARE(messages->at(1).content, QStringLiteral("A"));
        QVERIFY(messages->at(2).citations.isEmpty());
    }

    void generationStreamsOnTheGuiThreadWithTheActiveModelsSlug() {
        auto engine = std::make_shared<ChatClientTestEngine>();
        auto fake = std::make_shared<FakeChatSources>();
        fake->runningEngine = engine;
        fake->active = ChatModelEntry{"model-1b", "One B", 30, true};
        CorvantaChatCoreClient client(FakeChatSources::over(fake));
        QStringList pieces;
        QThread* const gui = QThread::currentThread();
        bool offThread = false;
        auto text = QCoro::waitFor(client.generate(
            QStringLiteral("sys"), {{CorvantaChatRole::user, QStringLiteral("Hi")}}, 220,
            core::ChatCacheContext{"local", "s-1", "caller-slug"}, [&](QString piece) {
                offThread = offThread || QThread::currentThread() != gui;
                pieces.append(piece);
            }));
        QVERIFY(text);
        QCOMPARE(*text, QStringLiteral("Hello"));
        QTRY_COMPARE(pieces, (QStringList{"Hel", "lo"}));
        QVERIFY(!offThread);
        QCOMPARE(engine->seenCache.model_slug, std::string("model-1b"));
        QCOMPARE(engine->seenCache.account_id, std::string("local"));
        QCOMPARE(engine->seenCache.session_id, std::string("s-1"));
        QCOMPARE(engine->seenMaxTokens, 220u);
        QCOMPARE(engine->seenTemperature, 0.2);
        QCOMPARE(engine->seenTurns.size(), 1u);
        QCOMPARE(engine->seenTurns[0].role, std::string("user"));
        QVERIFY(!client.holdsGeneration());

        // Without an active model the caller's slug reaches the engine.
        fake->active.reset();
        CorvantaChatCoreClient bare(FakeChatSources::over(fake));
        QVERIFY(QCoro::waitFor(bare.generate({}, {}, 500, {"a", "s", "caller-slug"}, {})));
        QCOMPARE(engine->seenCache.model_slug, std::string("caller-slug"));
    }

    void aNewerGenerationKeepsItsCancelAndStopReachesTheEngine() {
        auto engine = std::make_shared<ChatClientTestEngine>();
        engine->blocking = true;
        // Two generations at once, as the application's generation pool runs them also on a
        // machine of one processor (where Qt's shared pool has a single thread).
        QThreadPool generations;
        generations.setMaxThreadCount(2);
        auto fake = std::make_shared<FakeChatSources>();
        fake->runningEngine = engine;
        ChatClientSources sources = FakeChatSources::over(fake);
        sources.generations = &generations;
        CorvantaChatCoreClient client(sources);

        QCoro::Task<ChatResult<QString>> first = client.generate({}, {}, 500, {}, {});
        QTRY_VERIFY(engine->seenCancel != nullptr);
        auto firstCancel = engine->seenCancel;
        QCoro::Task<ChatResult<QString>> second = client.generate({}, {}, 500, {}, {});
        QTRY_VERIFY(engine->seenCancel != firstCancel);
        auto secondCancel = engine->seenCancel;

        // No engine: refused before the held generation is touched.
        fake->runningEngine = nullptr;
        auto refused = QCoro::waitFor(client.generate({}, {}, 500, {}, {}));
        QVERIFY(!refused);
        QCOMPARE(refused.error().description(),
                 QStringLiteral("The on-device model is not available."));
        QVERIFY(client.holdsGeneration());
        fake->runningEngine = engine;

        engine->release.release();
        QVERIFY(QCoro::waitFor(std::move(first)));
        QVERIFY(client.holdsGeneration());
        QVERIFY(!firstCancel->is_cancelled());

        client.cancelActiveGeneration();
        QVERIFY(secondCancel->is_cancelled());
        QVERIFY(!client.holdsGeneration());
        QCOMPARE(engine->invalidations.load(), 1);
        engine->release.release();
        QVERIFY(QCoro::waitFor(std::move(second)));

        // Also with nothing running, the chat cache is forgotten.
        client.cancelActiveGeneration();
        QCOMPARE(engine->invalidations.load(), 2);
    }

    void modelStatusFollowsTheActiveModel_data() {
        QTest::addColumn<QString>("activeId");
        QTest::addColumn<int>("tier");
        QTest::newRow("360m and 1b") << "smol-360m-1b" << int(CorvantaChatModelTier::fast);
        QTest::newRow("1b only") << "llama-1b-instruct" << int(CorvantaChatModelTier::balanced);
        QTest::newRow("decimal size") << "qwen-1.5b" << int(CorvantaChatModelTier::best);
        QTest::newRow("upper case is not matched")
            << "model-360M" << int(CorvantaChatModelTier::best);
    }
    void modelStatusFollowsTheActiveModel() {
        QFETCH(QString, activeId);
        QFETCH(int, tier);
        auto engine = std::make_shared<ChatClientTestEngine>();
        auto fake = std::make_shared<FakeChatSources>();
        fake->runningEngine = engine;
        fake->active = ChatModelEntry{activeId, "Active", 20, true};
        fake->available = {{"lower", "Lower", 10, true},
                           {"downloading", "Downloading", 90, false},
                           {"first", "First", 50, true},
                           {"second", "Second", 50, true}};
        CorvantaChatCoreClient client(FakeChatSources::over(fake));
        const CorvantaChatModelStatus status = client.currentModelStatus();
        QVERIFY(status.isAvailable);
        QCOMPARE(status.slug, std::optional(activeId));
        QCOMPARE(status.name, QStringLiteral("Active"));
        QCOMPARE(int(status.tier), tier);
        QCOMPARE(status.strongerModelName, std::optional(QStringLiteral("First")));
    }

    void modelStatusWithoutModelOrEngineIsRetrieval() {
        auto engine = std::make_shared<ChatClientTestEngine>();
        auto fake = std::make_shared<FakeChatSources>();
        fake->runningEngine = engine;
        QCOMPARE(CorvantaChatCoreClient(FakeChatSources::over(fake)).currentModelStatus(),
                 CorvantaChatModelStatus::withoutModel());
        fake->runningEngine = nullptr;
        fake->active = ChatModelEntry{"m-1b", "M", 1, true};
        QCOMPARE(CorvantaChatCoreClient(FakeChatSources::over(fake)).currentModelStatus(),
                 CorvantaChatModelStatus::withoutModel());
        QCOMPARE(CorvantaChatCoreClient(ChatClientSources{}).currentModelStatus(),
                 CorvantaChatModelStatus::withoutModel());
    }

    void suggestionsLeaveOutConnectedKinds_data() {
        QTest::addColumn<QString>("capability");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("ids");
        const QStringList all{"email", "calendar", "contacts"};
        QTest::newRow("no channel") << "" << false << "" << all;
        QTest::newRow("email in other case, active")
            << "Email" << true << "active" << QStringList{"calendar", "contacts"};
        QTest::newRow("status absent counts as active")
            << "calendar" << true << "(none)" << QStringList{"email", "contacts"};
        QTest::newRow("inactive connection") << "email" << true << "error" << all;
        QTest::newRow("disabled channel") << "email" << false << "active" << all;
    }
    void suggestionsLeaveOutConnectedKinds() {
        QFETCH(QString, capability);
        QFETCH(bool, enabled);
        QFETCH(QString, status);
        QFETCH(QStringList, ids);
        auto fake = std::make_shared<FakeChatSources>();
        fake->connectionFacts = {
            {"c1", status == QStringLiteral("(none)") ? std::nullopt : std::optional(status)}};
        if (!capability.isEmpty()) {
            fake->channelFacts = {{capability, enabled, "c1"}};
        }
        const auto suggestions =
            CorvantaChatCoreClient(FakeChatSources::over(fake)).currentConnectionSuggestions();
        QStringList got;
        for (const auto& s : suggestions) {
            got.append(s.id);
        }
        QCOMPARE(got, ids);
        if (ids.size() == 3) {
            QCOMPARE(suggestions[0], (CorvantaChatConnectionSuggestion{
                                         "email", "Connect messages",
                                         "Search decisions and conversations", "envelope"}));
            QCOMPARE(suggestions[2].symbol, QStringLiteral("person.2"));
        }
    }
};

QTEST_GUILESS_MAIN(ChatClientTest)
#include "chat_client_test.moc"
