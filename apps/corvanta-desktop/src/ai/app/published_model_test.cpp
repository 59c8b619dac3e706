// The application's AI services, composed as the application composes them, over a scratch
// account and the published SmolLM2 360M Instruct (fetched from the model hub and converted into
// our GGUF by the test run's fixture), placed where a finished download puts it: the daily digest,
// an activity's enrichment and a reply draft, each from the services' own prompts, come back as
// text a person can read that speaks of the seeded mail.

#include <qcoro/qcorotask.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "ai/app/ai_app_services.hpp"
#include "ai/app/enrichment_data_hosts.hpp"
#include "ai/grounding.hpp"
#include "compose/inline/inline_reply_controller.hpp"
#include "data/data_testutil.hpp"

#ifndef CORVANTA_HUB_SMOLLM_DIR
#define CORVANTA_HUB_SMOLLM_DIR ""
#endif
#ifndef CORVANTA_HUB_SMOLLM_FILE
#define CORVANTA_HUB_SMOLLM_FILE ""
#endif
#ifndef CORVANTA_HUB_SMOLLM_SHA256
#define CORVANTA_HUB_SMOLLM_SHA256 ""
#endif

using namespace corvanta::desktop;
namespace t = corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

constexpr auto kModelId = "smollm2-360m-q8";
constexpr int kEvent = 70;
constexpr int kOverdue = 71;
constexpr int kOrigin = 72;

// Mostly letters, with at least `words` words, and none of the chat format's markers.
void expectReadable(const QString& text, qsizetype words) {
    std::printf("%s\n---\n", qPrintable(text));
    QVERIFY2(!text.trimmed().isEmpty(), "empty text");
    qsizetype plain = 0;
    qsizetype letters = 0;
    qsizetype visible = 0;
    for (const QChar c : text) {
        plain += c.isLetterOrNumber() || c.isSpace() || c.isPunct() || c.isSymbol() ? 1 : 0;
        letters += c.isLetter() ? 1 : 0;
        visible += c.isSpace() ? 0 : 1;
    }
    QVERIFY2(plain >= text.size() * 97 / 100, qPrintable(text));
    QVERIFY2(letters >= visible * 7 / 10, qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("<|")) && !text.contains(QStringLiteral("|>")),
             qPrintable(text));
    const QStringList tokens =
        text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const auto counted = std::count_if(tokens.begin(), tokens.end(), [](const QString& token) {
        return std::any_of(token.begin(), token.end(), [](QChar c) { return c.isLetter(); });
    });
    QVERIFY2(counted >= words, qPrintable(text));
}

bool mentionsAny(const QString& text, const QStringList& nouns) {
    return std::any_of(nouns.begin(), nouns.end(), [&](const QString& noun) {
        return text.contains(noun, Qt::CaseInsensitive);
    });
}

// The account: one unread request for the conference budget (the origin of a pending task
// titled with its subject, as tracking a message leaves it), an event under way and a task
// overdue since yesterday.
void seedConferenceAccount(const core::StorageHandle& db, double now) {
    t::seedAccount(db);
    auto request = t::messageRow(t::kMessage1, t::kChannelA, now - 1800);
    request.title = "Revised budget for the spring conference";
    request.sender = "Maria Lopez <maria@example.com>";
    request.preview = "Could you send me the revised budget for the spring conference by Friday?";
    request.data =
        "{\"text\":\"Hi Daniel,\\n\\nCould you send me the revised budget for the spring "
        "conference by Friday? The venue costs went up, so please include the new catering "
        "quote and the speakers' travel.\\n\\nThanks,\\nMaria\"}";
    auto other = t::messageRow(t::kMessage2, t::kChannelA, now - 5400);
    other.title = "Printer proofs for the conference programme";
    QVERIFY(db.upsert_messages({request, other}).has_value());

    core::Activity task;
    task.id = t::coreId(t::kActivity);
    task.title = request.title;
    task.description = "Could you send me the revised budget for the spring conference by Friday?";
    task.channel_id = t::coreId(t::kChannelA);
    task.start_time = now - 1700;
    task.end_time = now - 1700 + 86400;
    task.mode = "background";
    task.created_at = now - 1700;
    task.updated_at = now - 1700;
    QVERIFY(db.upsert_activity(task).has_value());
    core::ActivityResource origin;
    origin.id = t::coreId(kOrigin);
    origin.activity_id = task.id;
    origin.resource_type = "message";
    origin.resource_id = request.id;
    origin.title = request.title;
    origin.created_at = now - 1700;
    origin.updated_at = now - 1700;
    QVERIFY(db.upsert_activity_resource(origin).has_value());

    core::Activity meeting;
    meeting.id = t::coreId(kEvent);
    meeting.type = "event";
    meeting.status = "ready";
    meeting.title = "Budget review with Maria";
    meeting.start_time = now - 600;
    meeting.end_time = now + 3000;
    meeting.created_at = now - 86400;
    meeting.updated_at = now - 86400;
    core::Activity late;
    late.id = t::coreId(kOverdue);
    late.status = "ready";
    late.title = "Book the speakers' travel";
    late.start_time = now - 90000;
    late.end_time = now - 86400;
    late.created_at = now - 172800;
    late.updated_at = now - 172800;
    for (const core::Activity& row : {meeting, late}) {
        QVERIFY(db.upsert_activity(row).has_value());
    }
}

}  // namespace

class PublishedModelAppTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<t::Account> account_;
    std::unique_ptr<AiAppServices> services_;
    QList<Action> queued_;

  private slots:
    void initTestCase() {
        const QString folder = QStringLiteral(CORVANTA_HUB_SMOLLM_DIR);
        if (folder.isEmpty()) {
            QSKIP("built without the model folder");
        }
        const QString model = folder + u'/' + QStringLiteral(CORVANTA_HUB_SMOLLM_FILE);
        if (!QFileInfo(model).isFile()) {
            QFile note(folder + QStringLiteral("/UNREACHABLE"));
            if (note.open(QIODevice::ReadOnly)) {
                QSKIP(note.readAll().constData());
            }
            QFAIL(qPrintable(QStringLiteral("no model at %1: run this test through ctest, whose "
                                            "fixture fetches and converts it")
                                 .arg(model)));
        }
        // Where a finished download leaves the file.
        const QString placed =
            appModelsRoot() + QStringLiteral("/llm/%1/").arg(QLatin1String(kModelId));
        QVERIFY(QDir().mkpath(placed));
        QFile::remove(placed + QStringLiteral(CORVANTA_HUB_SMOLLM_FILE));
        QVERIFY(QFile::link(model, placed + QStringLiteral(CORVANTA_HUB_SMOLLM_FILE)));

        dir_ = std::make_unique<QTemporaryDir>();
        account_ = std::make_unique<t::Account>(dir_->path());
        const double now = t::nowSeconds();
        account_->seed([now](const core::StorageHandle& db) {
            seedConferenceAccount(db, now);
            // The catalogue row as the cloud lists the model, but scored 20, the lowest score
            // background enrichment takes (the development cloud scores it 10), so that the one
            // model serves both the digest and the enrichment.
            core::AiModel row;
            row.slug = kModelId;
            row.name = "SmolLM2 360M";
            row.size = "0.4 GB";
            row.filename = CORVANTA_HUB_SMOLLM_FILE;
            row.download_url = std::string("https://huggingface.co/models/") + kModelId + "/" +
                               CORVANTA_HUB_SMOLLM_FILE;
            row.sha256_checksum = CORVANTA_HUB_SMOLLM_SHA256;
            row.quality_score = 20;
            row.updated_at = now;
            QVERIFY(db.upsert_ai_model(row).has_value());
        });
        const auto opening = account_->dm->connectDatabase(t::kUser);
        QVERIFY(QTest::qWaitFor([&] { return opening.isFinished(); }, 60000));
        t::settle(*account_->dm);

        AiAppDependencies deps;
        deps.data = account_->dm.get();
        deps.messages = account_->messages;
        deps.threads = account_->threads;
        deps.messageGroups = account_->messageGroups;
        deps.userId = [] { return std::optional<QUuid>(t::kUser); };
        deps.ensureBackgroundAction = [this](const Action& action) { queued_.append(action); };
        services_ = std::make_unique<AiAppServices>(std::move(deps));
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(services_->startup());
        // The file is hashed again before its first load after a start.
        QTRY_VERIFY_WITH_TIMEOUT(!services_->ai().isCheckingModelFile(), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(services_->ai().isModelResident(), 60000);
        QCOMPARE(services_->ai().activeModel()->id, QString::fromLatin1(kModelId));
        std::printf("services started, engine configured in %lld ms\n",
                    static_cast<long long>(clock.elapsed()));
    }

    void cleanupTestCase() {
        services_.reset();
        account_.reset();
    }

    // The digest of the seeded morning, streamed into the card as it is written.
    void dailyDigest() {
        DailyDigestService& digest = services_->digest();
        int pieces = 0;
        connect(&digest, &DailyDigestService::streamingSummaryChanged, this,
                [&pieces, &digest] { pieces += digest.streamingSummary().isEmpty() ? 0 : 1; });
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(digest.generate(Instant{t::nowSeconds()})));
        std::printf("digest in %lld ms, %d streamed pieces\n",
                    static_cast<long long>(clock.elapsed()), pieces);
        QVERIFY2(digest.hasDigest(), qPrintable(digest.lastErrorText()));
        const QString summary = digest.summary();
        expectReadable(summary, 12);
        QVERIFY2(mentionsAny(summary, {QStringLiteral("budget"), QStringLiteral("conference"),
                                       QStringLiteral("travel"), QStringLiteral("programme"),
                                       QStringLiteral("Maria")}),
                 qPrintable(summary));
        QVERIFY(pieces > 2);
    }

    // The pending task made from the request, enriched from its source conversation on the
    // background lane as the runner asks for it.
    void activityEnrichment() {
        const QUuid id = t::idOf(t::kActivity);
        QVERIFY(std::any_of(queued_.begin(), queued_.end(),
                            [&](const Action& action) { return action.entityId == id; }));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(QCoro::waitFor(services_->enrichment().runEnrichment(id)));
        std::printf("enrichment in %lld ms\n", static_cast<long long>(clock.elapsed()));
        t::settle(*account_->dm);
        const auto activity = account_->dm->activity(id);
        QVERIFY(activity);
        QCOMPARE(activity->status, Activity::Status::ready);
        expectReadable(activity->title, 2);
        const QString description = activity->cleanDescription();
        expectReadable(description, 5);
        QVERIFY2(mentionsAny(activity->title + u' ' + description, {QStringLiteral("budget")}),
                 qPrintable(activity->title + u'\n' + description));
        const auto host = enrichmentHostOver(*account_->dm, account_->messages, {});
        QStringList steps;
        for (const ActivityItem& item : host->activityItems(id)) {
            steps.append(item.title);
        }
        std::printf("checklist: %s\n", qPrintable(steps.join(QStringLiteral(" | "))));
        for (const QString& step : steps) {
            expectReadable(step, 1);
        }
    }

    // A reply to the request, asked as the composer asks it: written as the person (Daniel) to
    // Maria, it greets Maria, signs with Daniel and names nothing the conversation does not.
    void replyDraft() {
        const QString conversation = draftReplyConversation(
            QStringLiteral("Maria Lopez: Hi Daniel,\n\nCould you send me the revised budget for "
                           "the spring conference by Friday? The venue costs went up, so please "
                           "include the new catering quote and the speakers' travel.\n\nThanks,"
                           "\nMaria"),
            QStringLiteral("Maria Lopez <maria@example.com>"), QStringLiteral("Daniel Brooks"));
        QElapsedTimer clock;
        clock.start();
        const AIResult<QString> draft = QCoro::waitFor(services_->ai().streamDraftReply(
            conversation, std::make_shared<AIStreamCancellation>(), [](QString) {}));
        std::printf("draft in %lld ms\n", static_cast<long long>(clock.elapsed()));
        QVERIFY2(draft.has_value(), draft ? "" : qPrintable(draft.error().description()));
        expectReadable(*draft, 8);
        const QStringList lines = draft->trimmed().split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.first().contains(QStringLiteral("Maria")), qPrintable(*draft));
        QVERIFY2(lines.last().contains(QStringLiteral("Daniel")), qPrintable(*draft));
        QCOMPARE(ungroundedMentions(*draft, conversation), QStringList{});
    }
};

QTEST_GUILESS_MAIN(PublishedModelAppTest)
#include "published_model_test.moc"
