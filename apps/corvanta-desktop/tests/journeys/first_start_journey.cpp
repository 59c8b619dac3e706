// Journey 1, the first start: a new user signs in with the development account, gives a name,
// keeps the recovery code, connects Demo Mail, picks its channels and lands in an inbox that
// fills; meanwhile the application downloads the search model from the public model hub, with
// its progress shown until it is done, while the development cloud's catalogue does not list its
// language model's digest yet (as catalogues did before they had digests), so that model waits;
// then the catalogue lists the digest, and the application quits, starts again within the week
// the catalogue is kept, is signed in with the same data and no onboarding, fetches the
// catalogue again and downloads the language model with its progress shown, its chat answers
// a question the mail answers, and a reply drafted from the Assistant's deck greets the person
// waiting for it and is signed with the name given at sign-up. The program first runs the
// journey helpers' own tests (harness_test.hpp).

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMenu>
#include <QTest>

#include "harness_test.hpp"
#include "journey_support.hpp"

#ifdef CORVANTA_JOURNEY_APP
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>

#include "journey_steps.hpp"
#include "key_tour.hpp"
#include "sync/background_activity.hpp"
#endif

using namespace corvanta::desktop::journey;

#ifdef CORVANTA_JOURNEY_APP

using corvanta::desktop::BackgroundActivity;
using corvanta::desktop::BackgroundActivityCenter;
using corvanta::desktop::BackgroundActivityKind;

namespace {

constexpr const char* kRestartPhase = "restart";
const QString kFirstName = QStringLiteral("Robin");
const QString kLastName = QStringLiteral("Vale");
// A question the demo mailbox answers, and the fact its mail states.
const QString kChatQuestion = QStringLiteral("What score did the web app get for accessibility?");
const QString kChatFact = QStringLiteral("71 out of 100");
// The subject of the conversation that states it.
const QString kChatSource = QStringLiteral("Accessibility audit");

// A follow-up that only the first question makes clear, and the word its answer must give.
const QString kChatFollowUp = QStringLiteral("Which screens are the worst?");
const QString kChatFollowUpFact = QStringLiteral("checkout");
// A question near the mail (the flights to Lisbon are in it) that the mail does not answer.
const QString kChatUnanswerable = QStringLiteral("When is my flight to Tokyo?");

// The start of an assist card's text that names who waits for the user's reply.
const QString kWaitingOnYou = QStringLiteral(" is waiting on your reply");
// The log lines that end a reply draft's run, one for each way it ends.
const QString kDraftWritten = QStringLiteral("[InlineReply] Draft written");
// The ending of a run whose text held nothing of the user's own.
const QString kDraftNothingOfItsOwn =
    QStringLiteral("[InlineReply] No draft: the model wrote back what it was given");
const QStringList kDraftEndings = {kDraftWritten, QStringLiteral("[InlineReply] Draft removed"),
                                   QStringLiteral("[InlineReply] No draft"),
                                   QStringLiteral("[InlineReply] The draft failed")};

// The text parts of a demo provider's message payload, decoded, in order.
void plainTextsOf(const QJsonObject& part, QStringList& out) {
    const QString data =
        part.value(QStringLiteral("body")).toObject().value(QStringLiteral("data")).toString();
    if (part.value(QStringLiteral("mimeType")).toString() == u"text/plain" && !data.isEmpty()) {
        out << QString::fromUtf8(
            QByteArray::fromBase64(data.toLatin1(), QByteArray::Base64UrlEncoding));
    }
    for (const QJsonValue& child : part.value(QStringLiteral("parts")).toArray()) {
        plainTextsOf(child.toObject(), out);
    }
}

// What the demo provider holds of a conversation: each message's headers and text.
QString providerConversation(const QString& file, const QString& threadId) {
    QStringList texts;
    for (const QString& doc :
         readColumn(file,
                    QStringLiteral("SELECT doc FROM message WHERE json_extract(doc, '$.threadId') "
                                   "= ?1"),
                    {threadId})) {
        const QJsonObject payload = QJsonDocument::fromJson(doc.toUtf8())
                                        .object()
                                        .value(QStringLiteral("payload"))
                                        .toObject();
        for (const QJsonValue& h : payload.value(QStringLiteral("headers")).toArray()) {
            texts << h.toObject().value(QStringLiteral("value")).toString();
        }
        plainTextsOf(payload, texts);
    }
    return texts.join(u'\n');
}

// The names (capitalised words inside a sentence, "I" apart) and numbers of `draft` that
// `conversation` does not hold, nor the user's own name.
QStringList mentionedBeyond(const QString& draft, const QString& conversation) {
    const QString known = conversation + u' ' + kFirstName + u' ' + kLastName;
    QSet<QString> words;
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    for (auto it = word.globalMatch(known); it.hasNext();) {
        words.insert(it.next().captured().toCaseFolded());
    }
    QStringList beyond;
    static const QRegularExpression mention(
        QStringLiteral("(^|[.!?:\\n]\\s*)?\\b(\\p{Lu}[\\p{L}]*|\\p{N}+)"));
    for (auto it = mention.globalMatch(draft); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString w = m.captured(2);
        const bool number = w.front().isDigit();
        // A capitalised word that opens a line or a sentence is not a name by its capital.
        if ((!number && m.capturedStart(1) >= 0) || w == u"I" || words.contains(w.toCaseFolded())) {
            continue;
        }
        if (!beyond.contains(w)) {
            beyond << w;
        }
    }
    return beyond;
}

// The first sentence of `draft` of six words or more that `conversation` already holds.
std::optional<QString> copiedSentence(const QString& draft, const QString& conversation) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    const auto wordsOf = [](const QString& text) {
        QStringList out;
        for (auto it = word.globalMatch(text); it.hasNext();) {
            out << it.next().captured().toCaseFolded();
        }
        return out;
    };
    const QString heard = u' ' + wordsOf(conversation).join(u' ') + u' ';
    static const QRegularExpression sentence(QStringLiteral("[^.!?\\n]+[.!?]?"));
    for (auto it = sentence.globalMatch(draft); it.hasNext();) {
        const QString s = it.next().captured().trimmed();
        const QStringList words = wordsOf(s);
        if (words.size() >= 6 && heard.contains(u' ' + words.join(u' ') + u' ')) {
            return s;
        }
    }
    return std::nullopt;
}

// A label of the conversation the model was given that `draft` carries: a line opening with a
// speaker's name and a colon, or the person's own mark, "(me)".
std::optional<QString> promptLabel(const QString& draft, const QStringList& speakers) {
    if (draft.contains(QStringLiteral("(me)"))) {
        return QStringLiteral("(me)");
    }
    for (const QString& line : draft.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0) {
            continue;
        }
        const QString label = line.left(colon);
        for (const QString& speaker : speakers) {
            if (label.contains(speaker)) {
                return label + u':';
            }
        }
    }
    return std::nullopt;
}

// What the first phase saw in the inbox, for the second to find again.
QString inboxFile() {
    return folders().root + QStringLiteral("/inbox-seen.txt");
}

// The inbox rows' texts without their times: a row's "1 hr. ago" reads "2 hr. ago" once the
// hour turns, which it may between the two starts.
QStringList inboxTextsWithoutTimes() {
    QStringList texts;
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        QStringList shown = textsShown(row);
        if (const QQuickItem* time = findItemIn(row, QStringLiteral("inbox.row.time"))) {
            shown.removeOne(textOf(time));
        }
        texts << shown;
    }
    return texts;
}

// The tray menu's first unread conversation (the entry after the "Unread Threads" header), or
// null while the menu lists none.
QAction* trayUnreadEntry() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* menu = qobject_cast<QMenu*>(widget);
        if (menu == nullptr) {
            continue;
        }
        bool listed = false;
        for (QAction* action : menu->actions()) {
            if (!listed) {
                listed = action->text() == QLatin1String("Unread Threads");
            } else if (!action->isSeparator() && action->isEnabled()) {
                return action;
            }
        }
    }
    return nullptr;
}

// The language models the development cloud serves (their folder and SHA256SUMS), made from the
// model hub's files by the test fixture inference_smollm.
constexpr const char* kCloudModelsVariable = "CORVANTA_JOURNEY_CLOUD_MODELS";

// The folder the development cloud serves the language models from in this run: the fixture's
// files, linked, with the fixture's SHA256SUMS only once `listDigests` put it there.
QString servedModels() {
    return folders().root + QStringLiteral("/cloud-models");
}

bool serveModelsWithoutDigests(const QString& from) {
    const QDir source(from);
    for (const QString& id : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = servedModels() + u'/' + id;
        if (!QDir().mkpath(folder)) {
            return false;
        }
        for (const QFileInfo& file : QDir(source.filePath(id)).entryInfoList(QDir::Files)) {
            if (!QFile::link(file.absoluteFilePath(), folder + u'/' + file.fileName())) {
                return false;
            }
        }
    }
    return true;
}

bool listDigests(const QString& from) {
    return QFile::copy(from + QStringLiteral("/SHA256SUMS"),
                       servedModels() + QStringLiteral("/SHA256SUMS"));
}

// What the screens showed of the model downloads as they ran: every download's label with the
// whole percentages it reached, and each line the sidebar's status showed with a percentage.
// The background activities are looked at on each of their changes, so no step is missed.
class DownloadWatch : public QObject {
  public:
    void start() {
        connect(&BackgroundActivityCenter::shared(), &BackgroundActivityCenter::activitiesChanged,
                this, &DownloadWatch::look);
        look();
    }
    [[nodiscard]] bool downloading() const {
        const auto& now = BackgroundActivityCenter::shared().activities();
        return std::any_of(now.cbegin(), now.cend(), [](const BackgroundActivity& a) {
            return a.kind.kind == BackgroundActivityKind::Case::aiModelDownload;
        });
    }
    // Label → percentages, in the order seen.
    QMap<QString, QList<int>> percents;
    QStringList sidebarLines;

    [[nodiscard]] QString described() const {
        QStringList out;
        for (auto it = percents.cbegin(); it != percents.cend(); ++it) {
            QStringList steps;
            for (const int p : it.value()) {
                steps << QString::number(p);
            }
            out << it.key() + QStringLiteral(" (") + steps.join(u',') + QStringLiteral("%)");
        }
        return (out.isEmpty() ? QStringLiteral("no download") : out.join(QStringLiteral("; "))) +
               QStringLiteral("; the sidebar read: ") +
               (sidebarLines.isEmpty() ? QStringLiteral("nothing of them")
                                       : sidebarLines.join(QStringLiteral(" | ")));
    }

  private:
    void look() {
        for (const BackgroundActivity& a : BackgroundActivityCenter::shared().activities()) {
            if (a.kind.kind != BackgroundActivityKind::Case::aiModelDownload ||
                !a.progress.fraction) {
                continue;
            }
            QList<int>& seen = percents[a.label];
            const int percent = static_cast<int>(*a.progress.fraction * 100);
            if (seen.isEmpty() || seen.last() != percent) {
                seen << percent;
            }
        }
        // The sidebar's line is bound to the same list, already redrawn for this change.
        const QString percent = textOf(findItem(QStringLiteral("syncStatus.percent")));
        const QString text = textOf(findItem(QStringLiteral("syncStatus.text")));
        if (isShown(findItem(QStringLiteral("syncStatus.percent"))) && !percent.isEmpty()) {
            const QString line = text + u' ' + percent;
            if (sidebarLines.isEmpty() || sidebarLines.last() != line) {
                sidebarLines << line;
            }
        }
    }
};

}  // namespace

class FirstStartJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    DownloadWatch downloads_;
    // Whether onboarding offered Demo Mail to connect.
    bool connected_ = false;
    // The fixture's language models.
    QString models_;

  private slots:
    void initTestCase() {
        // The development cloud lists the language model with its digest and serves it.
        const QString models = qEnvironmentVariable(kCloudModelsVariable);
        QVERIFY2(!models.isEmpty() && QFileInfo::exists(models + QStringLiteral("/SHA256SUMS")),
                 qPrintable(QStringLiteral("%1 (\"%2\") is no folder of language models with "
                                           "their SHA256SUMS: the fixture inference_smollm makes "
                                           "it, from the model hub%3")
                                .arg(QLatin1String(kCloudModelsVariable), models,
                                     QFileInfo::exists(
                                         models + QStringLiteral("/smollm2-360m-q8/UNREACHABLE"))
                                         ? QStringLiteral(", which it could not reach")
                                         : QString())));
        models_ = models;
        QVERIFY(serveModelsWithoutDigests(models));
        const auto started = journey_.cloud().start({QStringLiteral("--models"), servedModels()});
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        // As on a person's first start, the search model is not there yet.
        journey_.downloadSearchModel();
        downloads_.start();
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void theSplashWindowAsksForTheAddress() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("auth.email")) != nullptr,
                     QStringLiteral("the first start shows no sign-in form"));
        JOURNEY_VERIFY(journey_.isWindowShown(kSplash),
                       QStringLiteral("the splash window is not shown"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window shows before anyone signed in"));
    }

    void signsInWithTheDevelopmentAccount() {
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
    }

    void givesANameTheCloudKeeps() {
        journey_.saveProfile(kFirstName, kLastName);
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto token =
            journey_.cloud().signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                                    QString::fromLatin1(DevCloud::kDevelopmentPassword));
        JOURNEY_VERIFY(token.has_value(), token ? QString() : token.error());
        const auto me = journey_.cloud().request("GET", QStringLiteral("/account/me"), *token);
        JOURNEY_VERIFY(me.has_value(), me ? QString() : me.error());
        JOURNEY_VERIFY(me->status == 200, QStringLiteral("GET /account/me: %1").arg(me->status));
        const QJsonObject profile = me->object();
        JOURNEY_VERIFY(profile.value(QStringLiteral("first_name")).toString() == kFirstName &&
                           profile.value(QStringLiteral("last_name")).toString() == kLastName,
                       QStringLiteral("the cloud holds the name %1 %2")
                           .arg(profile.value(QStringLiteral("first_name")).toString(),
                                profile.value(QStringLiteral("last_name")).toString()));
    }

    // The account's key before anything is connected: a new recovery code to keep.
    void keepsTheRecoveryCode() {
        journey_.confirmRecoveryCode();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opened before onboarding ended"));
    }

    // Then the catalogue of providers, which can be skipped.
    void isOfferedAccountsToConnect() {
        connected_ = journey_.waitForConnectStep();
        JOURNEY_VERIFY(connected_, QStringLiteral("onboarding offers no Demo Mail to connect"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Skip for Now")),
                       QStringLiteral("the connect step cannot be skipped"));
        JOURNEY_VERIFY(!journey_.isWindowShown(kMain),
                       QStringLiteral("the main window opened before onboarding ended"));
    }

    void connectsDemoMailThroughItsConsentPage() {
        journey_.connectDemoMail();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) != nullptr,
                     QStringLiteral("after the consent the channels are not offered"));
    }

    void picksTheChannelsToSync() {
        QString why;
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Choose what to sync")),
                       QStringLiteral("the channel step has no title"));
        JOURNEY_WAIT(!findItems(QStringLiteral("pickChannels.switch")).isEmpty(),
                     QStringLiteral("Demo Mail's channels are not listed"));
        // Demo Mail's one mailbox is the development account's.
        JOURNEY_VERIFY(textsShown(findItem(QStringLiteral("pickChannels.list")))
                           .contains(QString::fromLatin1(DevCloud::kDevelopmentEmail)),
                       QStringLiteral("the channels are not Demo Mail's: %1")
                           .arg(textsShown(findItem(QStringLiteral("pickChannels.list")))
                                    .join(QStringLiteral(" | "))));
        for (QQuickItem* toggle : findItems(QStringLiteral("pickChannels.switch"))) {
            JOURNEY_VERIFY(toggle->property("checked").toBool(),
                           QStringLiteral("a channel starts switched off"));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pickChannels.continue")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("onboarding.pickChannels")) == nullptr,
                     QStringLiteral("the channel step stays; it says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("pickChannels.error")))));
    }

    // The welcome names the connection and can be left at once; the first sync runs once
    // start-up is ready, after it.
    void isWelcomedWithTheConnection() {
        QString why;
        JOURNEY_VERIFY(waitForItem(QStringLiteral("onboarding.welcome")) != nullptr,
                       QStringLiteral("no welcome screen"));
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("welcome.headline"))) ==
                           QLatin1String("Your inbox is live."),
                       QStringLiteral("the welcome says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("welcome.headline")))));
        JOURNEY_VERIFY(textOf(findItem(QStringLiteral("welcome.connectedLine")))
                           .contains(QStringLiteral("Demo Mail")),
                       QStringLiteral("the welcome screen does not name Demo Mail"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("welcome.button")), &why), why);
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not open"));
        JOURNEY_WAIT(!journey_.isWindowShown(kSplash),
                     QStringLiteral("the splash window stays after onboarding"));
    }

    void theInboxFills() {
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile seen(inboxFile());
        QVERIFY(seen.open(QIODevice::WriteOnly | QIODevice::Truncate));
        seen.write(inboxTextsWithoutTimes().join(u'\n').toUtf8());
    }

    // Both models come down with their progress shown, each checked against its digest: the
    // search model from the model hub, the language model from the development cloud. Once
    // they are in, the status line shows no download, its details say the on-device AI is
    // ready with the model, and search has its embedder.
    // The search model comes; the language model, without a digest in the catalogue, waits.
    // The search's cross-encoder is asked for once the embedder is attached and comes after the
    // search model, under the same label: the downloads are over once both are in, not in the
    // moment between the two, before the second has shown.
    void theSearchModelDownloadsAndTheLanguageModelWaitsForItsDigest() {
        const auto said = [](const QString& text) { return logLineSince(0, text).has_value(); };
        const auto ready = [&said] {
            const QString in = QStringLiteral("[EmbedModelStore] Embed model ready at ");
            return said(in + searchModelFolder()) && said(in + rerankModelFolder()) &&
                   said(QStringLiteral("[SearchService] Embedder attached")) &&
                   said(QStringLiteral("No valid SHA256 checksum for the model"));
        };
        const auto failures = [] {
            QStringList out;
            for (const QString& line : logLinesSince(0)) {
                if (line.contains(QStringLiteral("download failed"), Qt::CaseInsensitive) ||
                    line.contains(QStringLiteral("Embed model unavailable")) ||
                    line.contains(QStringLiteral("mismatch"))) {
                    out << line;
                }
            }
            return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(" | "));
        };
        JOURNEY_VERIFY(waitUntil([&] { return ready() && !downloads_.downloading(); }, 300000),
                       QStringLiteral("the models are not in after five minutes: %1; failures: %2")
                           .arg(downloads_.described(), failures()));
        const auto reached = [this](const QString& label) {
            const QList<int> seen = downloads_.percents.value(label);
            return seen.size() >= 2 && seen.last() >= 99;
        };
        JOURNEY_VERIFY(reached(QStringLiteral("Downloading search model")),
                       QStringLiteral("a download did not show its progress to the end: %1")
                           .arg(downloads_.described()));
        JOURNEY_VERIFY(!said(QStringLiteral("[AIService] Engine configured for ")),
                       QStringLiteral("a language model ran without its digest"));
        qInfo().noquote() << "Shown of the model downloads: " + downloads_.described();
        for (const QString& folder : {searchModelFolder(), rerankModelFolder()}) {
            for (const char* name : {"model.safetensors", "tokenizer.json", "config.json"}) {
                JOURNEY_VERIFY(QFileInfo(folder + u'/' + QLatin1String(name)).isFile(),
                               QStringLiteral("the search model's %1 is not in %2")
                                   .arg(QLatin1String(name), folder));
            }
        }
        QString why;
        JOURNEY_WAIT(!textOf(findItem(QStringLiteral("syncStatus.text")))
                          .contains(QStringLiteral("Downloading")),
                     QStringLiteral("the status line still says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("syncStatus.text")))));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("syncStatus.row")), &why), why);
        JOURNEY_WAIT(isShown(findItem(QStringLiteral("syncStatus.ai"))),
                     QStringLiteral("the status line's details do not open"));
        const auto aiLine = [] {
            return textsShown(findItem(QStringLiteral("syncStatus.ai"))).join(u' ');
        };
        JOURNEY_VERIFY(aiLine().contains(QStringLiteral("AI model not downloaded")),
                       QStringLiteral("the details say \"%1\"").arg(aiLine()));
        JOURNEY_VERIFY(!isShown(findItem(QStringLiteral("syncStatus.activities"))) ||
                           !textsShown(findItem(QStringLiteral("syncStatus.activities")))
                                .join(u' ')
                                .contains(QStringLiteral("Downloading")),
                       QStringLiteral("the details still list a download"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("syncStatus.row")), &why), why);
        JOURNEY_WAIT(!isShown(findItem(QStringLiteral("syncStatus.ai"))),
                     QStringLiteral("a second click leaves the details open"));
    }

    // Once the mailbox's first pass is over, the sidebar's status line says when it synced,
    // and Settings → Account lists this device as this device.
    void saysSyncedAndListsThisDevice() {
        const auto status = [] {
            return textsShown(findItem(QStringLiteral("sidebar.syncStatus"))).join(u' ');
        };
        const bool synced =
            waitUntil([&status] { return status().contains(QStringLiteral("Last synced")); },
                      kFirstSyncTimeoutMs);
        JOURNEY_VERIFY(synced, QStringLiteral("the status line says \"%1\"").arg(status()));
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(isShown(findItem(QStringLiteral("settings.devices.row.current"))),
                     QStringLiteral("Settings → Account lists no device as this one: \"%1\"")
                         .arg(textsShown(findItem(QStringLiteral("settings.devices"))).join(u' ')));
    }

    // The tray menu lists the unread conversations; choosing one opens that conversation in
    // the main window.
    void theTrayOpensAnUnreadConversation() {
        QAction* entry = nullptr;
        JOURNEY_WAIT((entry = trayUnreadEntry()) != nullptr,
                     QStringLiteral("the tray menu lists no unread conversation"));
        // "Participants: Subject", shortened to 47 characters and "..." when long.
        const QString title = entry->text();
        const qsizetype colon = title.indexOf(QStringLiteral(": "));
        QString subject = colon < 0 ? title : title.mid(colon + 2);
        const bool shortened = subject.endsWith(QStringLiteral("..."));
        if (shortened) {
            subject.chop(3);
        }
        entry->trigger();
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("choosing a conversation in the tray opens no main window"));
        const auto opened = [&subject, shortened] {
            const QString shown = textOf(findItem(QStringLiteral("thread.header.subject")));
            return !shown.isEmpty() && (shortened ? shown.startsWith(subject) : shown == subject);
        };
        JOURNEY_WAIT(opened(),
                     QStringLiteral("choosing \"%1\" in the tray does not open that conversation")
                         .arg(title));
    }

    // Save Draft in a new message: the sheet closes with "Draft saved", and nothing asks to
    // discard what was kept.
    void savesADraftOfANewMessage() {
        QString why;
        QQuickItem* inbox = waitForItem(QStringLiteral("sidebar.inbox"));
        JOURNEY_VERIFY(click(inbox, &why), why);
        QQuickItem* compose = waitForItem(QStringLiteral("inbox.compose"));
        JOURNEY_VERIFY(click(compose, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("compose.window")) != nullptr,
                       QStringLiteral("the inbox's compose button opens no compose window"));
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")),
                                QStringLiteral("Plans for Friday"), &why),
                       why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")),
                                QStringLiteral("Shall we meet at noon?"), &why),
                       why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.saveDraft")), &why), why);
        JOURNEY_WAIT(isTextShown(QStringLiteral("Draft saved")),
                     QStringLiteral("Save Draft shows no \"Draft saved\""));
        JOURNEY_WAIT(findItem(QStringLiteral("compose.window")) == nullptr,
                     QStringLiteral("the compose window stays open after Save Draft"));
        JOURNEY_VERIFY(!isTextShown(QStringLiteral("Discard Draft?")),
                       QStringLiteral("a saved draft still asks to be discarded"));
    }

    // A second provider from the workspace: Connections → Add Connection, Demo Calendar's
    // consent page, and it is listed beside Demo Mail.
    void connectsDemoCalendarFromConnections() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Connections")), &why), why);
        // The new connection's channels were shown after the consent: Done goes to the list.
        if (QQuickItem* done = waitForItem(QStringLiteral("channels.done"), 3000)) {
            JOURNEY_WAIT(done->isEnabled() && done->isVisible(),
                         QStringLiteral("the channels' Done stays disabled"));
            JOURNEY_VERIFY(click(done, &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("channels.done")) == nullptr,
                         QStringLiteral("Done leaves the new connection's channels shown"));
        }
        JOURNEY_WAIT(!findItemsStartingWith(QStringLiteral("connection.row.")).isEmpty(),
                     QStringLiteral("Connections does not list Demo Mail"));
        QQuickItem* add = waitForItem(QStringLiteral("connections.add.header"));
        JOURNEY_VERIFY(add != nullptr, QStringLiteral("Connections offers no Add Connection"));
        JOURNEY_VERIFY(click(add, &why), why);
        JOURNEY_WAIT(AppJourney::providerRow(QStringLiteral("Demo Calendar")) != nullptr,
                     QStringLiteral("the catalogue offers no Demo Calendar"));
        JOURNEY_VERIFY(journey_.chooseProvider(QStringLiteral("Demo Calendar")),
                       QStringLiteral("choosing Demo Calendar opened no consent page; the "
                                      "catalogue says \"%1\"")
                           .arg(textOf(findItem(QStringLiteral("catalogue.error")))));
        journey_.allowConsent();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Back from the catalogue (or from the channels the callback opens), both connections
        // are listed.
        JOURNEY_WAIT(
            [] {
                if (QQuickItem* back = findItem(QStringLiteral("catalogue.back"))) {
                    (void)click(back);
                }
                if (QQuickItem* done = findItem(QStringLiteral("channels.done"))) {
                    (void)click(done);
                }
                return findItemsStartingWith(QStringLiteral("connection.row.")).size() >= 2;
            }(),
            QStringLiteral("Connections does not list Demo Calendar beside Demo Mail"));
    }

    // Quit from the tray menu, then the same program as a child starts the application again
    // over the same folders and the same cloud.
    void startsAgainSignedInWithTheSameData() {
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window is not open before quitting"));
        journey_.quitFromTrayMenu();
        if (QTest::currentTestFailed()) {
            return;
        }
        // Meanwhile the cloud's catalogue has come to list the language model's digest.
        JOURNEY_VERIFY(listDigests(models_), QStringLiteral("the digests could not be listed"));
        // The second start downloads the language model and has it answer in the chat: more than
        // a phase's two minutes on a loaded machine.
        const auto second = runPhase(QString::fromLatin1(kRestartPhase), journey_.cloud(), 300000);
        JOURNEY_EXPECT_PHASE_PASSED(second, "the second start");
    }
};

// The second start, in a child process of the first.
class FirstStartAgain : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    KeyTour tour_{journey_};
    DownloadWatch downloads_;

  private slots:
    void initTestCase() {
        adoptParentCloud(journey_.cloud());
        QVERIFY(!journey_.cloud().apiUrl().isEmpty());
        downloads_.start();
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() { journey_.quitApplication(); }

    void opensSignedInWithoutOnboarding() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(journey_.isWindowShown(kMain),
                     QStringLiteral("the main window does not open on the second start"));
        JOURNEY_VERIFY(findItem(QStringLiteral("auth.screen")) == nullptr,
                       QStringLiteral("the second start asks to sign in again"));
        JOURNEY_VERIFY(findItemsStartingWith(QStringLiteral("onboarding.")).isEmpty(),
                       QStringLiteral("the second start shows onboarding again"));
    }

    // The catalogue the first start kept cannot serve the language model: it is fetched again,
    // now with the digest, and the model comes with its progress shown and runs.
    void theLanguageModelComesWithTheCataloguesDigest() {
        const auto said = [](const QString& text) { return logLineSince(0, text).has_value(); };
        JOURNEY_VERIFY(
            waitUntil(
                [&] {
                    return said(QStringLiteral("[AIService] Engine configured for SmolLM2 360M")) &&
                           !downloads_.downloading();
                },
                180000),
            QStringLiteral("the language model is not in after three minutes: %1; the service "
                           "said: %2")
                .arg(downloads_.described(),
                     logLinesSince(0).filter(QStringLiteral("[AIService]")).join(u'|')));
        const QList<int> seen =
            downloads_.percents.value(QStringLiteral("Downloading SmolLM2 360M"));
        JOURNEY_VERIFY(seen.size() >= 2 && seen.last() >= 99,
                       QStringLiteral("the download did not show its progress to the end: %1")
                           .arg(downloads_.described()));
        JOURNEY_VERIFY(!downloads_.sidebarLines.filter(QStringLiteral("Downloading")).isEmpty(),
                       QStringLiteral("the sidebar never showed the download with its progress: %1")
                           .arg(downloads_.described()));
        qInfo().noquote() << "Shown of the model downloads: " + downloads_.described();
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("syncStatus.row")), &why), why);
        JOURNEY_WAIT(isShown(findItem(QStringLiteral("syncStatus.ai"))),
                     QStringLiteral("the status line's details do not open"));
        const auto aiLine = [] {
            return textsShown(findItem(QStringLiteral("syncStatus.ai"))).join(u' ');
        };
        JOURNEY_WAIT(aiLine().contains(QStringLiteral("On-device AI ready")) &&
                         aiLine().contains(QStringLiteral("SmolLM2 360M")),
                     QStringLiteral("the details say \"%1\"").arg(aiLine()));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("syncStatus.row")), &why), why);
    }

    // The person opens the Assistant by its key and asks the chat a question the mail answers:
    // the answer streams in, ends, and states the fact the mail gives, as the mail writes it.
    // Then, in the same conversation, a follow-up that leans on the first question, and a
    // question the mail cannot answer, which the chat declines without naming a source.
    void theChatAnswersAQuestionFromTheMail() {
        pressOnMainWindow(journey_, boundSequence(corvanta::desktop::ShortcutAction::goToToday));
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* field = waitForItem(QStringLiteral("ask.input"));
        JOURNEY_VERIFY(field != nullptr, QStringLiteral("the Assistant shows no chat field"));
        struct Said {
            QString answer;
            QStringList sources;
        };
        // Asks in the open conversation and waits for the answer to end; empty on a failure.
        const auto ask = [&](const QString& question) -> std::optional<Said> {
            const qsizetype answered = findItems(QStringLiteral("ask.message.assistant")).size();
            QString why;
            if (!typeInto(field, question, &why)) {
                QTest::qFail(qPrintable(why), __FILE__, __LINE__);
                return std::nullopt;
            }
            pressKey(field, Qt::Key_Return);
            if (!waitUntil(
                    [&] {
                        return findItem(QStringLiteral("ask.stop")) != nullptr ||
                               findItems(QStringLiteral("ask.message.assistant")).size() > answered;
                    },
                    30000)) {
                QTest::qFail(
                    qPrintable(QStringLiteral("the chat does not take \"%1\"").arg(question)),
                    __FILE__, __LINE__);
                return std::nullopt;
            }
            // The model writes its answer on this machine: seconds, a minute or more on one
            // loaded core.
            if (!waitUntil(
                    [&] {
                        return findItem(QStringLiteral("ask.stop")) == nullptr &&
                               findItems(QStringLiteral("ask.message.assistant")).size() > answered;
                    },
                    120000)) {
                QTest::qFail(
                    qPrintable(
                        QStringLiteral("the chat's answer to \"%1\" does not end within "
                                       "two minutes; it shows \"%2\"")
                            .arg(question, textOf(findItem(QStringLiteral("ask.streamedText"))))),
                    __FILE__, __LINE__);
                return std::nullopt;
            }
            QQuickItem* item = findItems(QStringLiteral("ask.message.assistant")).constLast();
            Said said{textOf(item), {}};
            // The sources shown under the answer (its bubble's column holds their chips).
            QQuickItem* column =
                item->parentItem() != nullptr ? item->parentItem()->parentItem() : nullptr;
            QQuickItem* chips =
                column != nullptr ? findItemIn(column, QStringLiteral("ask.citations")) : nullptr;
            if (chips != nullptr && chips->isVisible()) {
                said.sources = textsShown(chips);
            }
            said.sources.removeDuplicates();
            qInfo().noquote() << "The chat answered \"" + question + "\": " + said.answer +
                                     " (sources: " + said.sources.join(QStringLiteral(" | ")) +
                                     u')';
            return said;
        };
        const auto noLink = [](const QString& answer) {
            return !answer.contains(QStringLiteral("http"), Qt::CaseInsensitive) &&
                   !answer.contains(QStringLiteral("www."), Qt::CaseInsensitive);
        };

        const std::optional<Said> first = ask(kChatQuestion);
        if (!first) {
            return;
        }
        JOURNEY_VERIFY(!first->answer.trimmed().isEmpty(),
                       QStringLiteral("the chat's answer is empty"));
        // What the chat finds does not hang on how far the search's upkeep has got on this
        // machine: the conversation that states the fact is among the sources it shows.
        JOURNEY_VERIFY(
            first->sources.contains(kChatSource),
            QStringLiteral("the chat's answer to \"%1\" does not show \"%2\" among "
                           "its sources: \"%3\"")
                .arg(kChatQuestion, kChatSource, first->sources.join(QStringLiteral("\", \""))));
        JOURNEY_VERIFY(first->answer.contains(kChatFact, Qt::CaseInsensitive),
                       QStringLiteral("the chat's answer to \"%1\" does not say \"%2\": \"%3\" "
                                      "(sources: \"%4\")")
                           .arg(kChatQuestion, kChatFact, first->answer,
                                first->sources.join(QStringLiteral("\", \""))));

        // The follow-up names neither the audit nor the app: the conversation carries them. The
        // small model may decline it; it never answers it with something the mail does not say.
        const std::optional<Said> followUp = ask(kChatFollowUp);
        if (!followUp) {
            return;
        }
        const bool declined = followUp->answer == QStringLiteral("I don’t have anything on that.");
        JOURNEY_VERIFY(declined ? followUp->sources.isEmpty()
                                : followUp->answer.contains(kChatFollowUpFact, Qt::CaseInsensitive),
                       QStringLiteral("the chat's answer to the follow-up \"%1\" neither says "
                                      "\"%2\" nor declines: \"%3\" (sources: \"%4\")")
                           .arg(kChatFollowUp, kChatFollowUpFact, followUp->answer,
                                followUp->sources.join(QStringLiteral("\", \""))));

        const std::optional<Said> unanswerable = ask(kChatUnanswerable);
        if (!unanswerable) {
            return;
        }
        JOURNEY_VERIFY(unanswerable->answer == QStringLiteral("I don’t have anything on that."),
                       QStringLiteral("the chat answers \"%1\", which no mail answers: \"%2\"")
                           .arg(kChatUnanswerable, unanswerable->answer));
        JOURNEY_VERIFY(
            unanswerable->sources.isEmpty(),
            QStringLiteral("the chat declines \"%1\" but names sources: \"%2\"")
                .arg(kChatUnanswerable, unanswerable->sources.join(QStringLiteral("\", \""))));
        for (const Said& said : {*first, *followUp, *unanswerable}) {
            JOURNEY_VERIFY(noLink(said.answer),
                           QStringLiteral("the chat gives a link: \"%1\"").arg(said.answer));
        }
    }

    // From the Assistant's deck, a conversation that waits for the user's reply: its "Draft
    // reply" opens the conversation with a reply the model writes. The draft greets the person
    // the card names, is signed with the name given at sign-up and not the person's, carries
    // no label of what the model read, copies no sentence of the conversation, and names and
    // numbers nothing the conversation (as the demo provider holds it) does not.
    void draftsAReplyToAConversationFromTheDeck() {
        QQuickItem* tile = nullptr;
        QQuickItem* draft = nullptr;
        JOURNEY_WAIT(
            [&] {
                for (QQuickItem* t :
                     findItemsStartingWith(QStringLiteral("today.tile.awaitreply:"))) {
                    if (QQuickItem* b =
                            findItemIn(t, QStringLiteral("assist.tile.action.draftReply"))) {
                        tile = t;
                        draft = b;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the deck shows no conversation waiting for a reply with \"Draft "
                           "reply\""));
        // "awaitreply:<channel>:<conversation>:<seconds>"
        const QString threadId = tile->objectName().section(u':', 2, 2);
        QString person;
        for (const QString& text : textsShown(tile)) {
            if (text.contains(kWaitingOnYou)) {
                person = text.left(text.indexOf(kWaitingOnYou)).section(u' ', 0, 0);
            }
        }
        JOURNEY_VERIFY(
            !person.isEmpty(),
            QStringLiteral("the card does not say who waits: %1").arg(textsShown(tile).join(u'|')));
        const QString conversation =
            providerConversation(journey_.cloud().demoProviderFile(), threadId);
        JOURNEY_VERIFY(conversation.contains(person),
                       QStringLiteral("the demo provider holds no conversation %1 with %2")
                           .arg(threadId, person));
        const qsizetype mark = logMark();
        QString why;
        JOURNEY_VERIFY(scrollIntoView(draft),
                       QStringLiteral("\"Draft reply\" cannot be scrolled to"));
        JOURNEY_VERIFY(click(draft, &why), why);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(body != nullptr,
                       QStringLiteral("the conversation opens without a reply to draft into"));
        // The model writes on this machine: seconds, a minute or more on a loaded core. No
        // screen shows the end of its run; the application says it in its log.
        const auto ended = [&]() -> std::optional<QString> {
            for (const QString& ending : kDraftEndings) {
                if (auto line = logLineSince(mark, ending)) {
                    return line;
                }
            }
            return std::nullopt;
        };
        JOURNEY_VERIFY(waitUntil([&] { return ended().has_value(); }, 180000),
                       QStringLiteral("the draft does not end within three minutes; it shows "
                                      "\"%1\"")
                           .arg(textOf(body)));
        const QString text = textOf(findItem(QStringLiteral("inlineReply.body")));
        qInfo().noquote() << "The draft to " + person + ": " + text;
        const QString ending = *ended();
        if (ending.contains(kDraftNothingOfItsOwn)) {
            // The model wrote back the conversation: the panel shows no draft rather than a copy
            // (how often depends on the model's run, on one core or many). The reply closes
            // with nothing in it.
            JOURNEY_VERIFY(text.trimmed().isEmpty(),
                           QStringLiteral("the draft was refused (%1) but the body shows \"%2\"")
                               .arg(ending, text));
            JOURNEY_VERIFY(click(findItem(QStringLiteral("inlineReply.cancel")), &why), why);
            JOURNEY_WAIT(findItem(QStringLiteral("inlineReply.body")) == nullptr ||
                             findItem(QStringLiteral("inlineReply.discard")) != nullptr,
                         QStringLiteral("the refused reply stays open"));
            if (QQuickItem* discard = findItem(QStringLiteral("inlineReply.discard"))) {
                JOURNEY_VERIFY(click(discard, &why), why);
            }
            JOURNEY_WAIT(findItem(QStringLiteral("inlineReply.body")) == nullptr,
                         QStringLiteral("the refused reply stays open"));
            return;
        }
        JOURNEY_VERIFY(
            ending.contains(kDraftWritten),
            QStringLiteral("no draft was written (%1); the body shows \"%2\"").arg(ending, text));
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        const auto names = [](const QString& line, const QString& name) {
            return line.contains(QRegularExpression(
                QStringLiteral("\\b") + QRegularExpression::escape(name) + QStringLiteral("\\b")));
        };
        JOURNEY_VERIFY(!lines.isEmpty() && names(lines.first(), person),
                       QStringLiteral("the draft does not greet %1: \"%2\"").arg(person, text));
        JOURNEY_VERIFY(
            names(lines.last(), kFirstName) && !names(lines.last(), person),
            QStringLiteral("the draft is not signed %1 alone: \"%2\"").arg(kFirstName, text));
        const std::optional<QString> label =
            promptLabel(text, {person, kFirstName, kLastName, QStringLiteral("Them")});
        JOURNEY_VERIFY(!label,
                       QStringLiteral("the draft carries the label \"%1\" of what the model "
                                      "read: \"%2\"")
                           .arg(label.value_or(QString()), text));
        const std::optional<QString> copied = copiedSentence(text, conversation);
        JOURNEY_VERIFY(!copied,
                       QStringLiteral("the draft copies \"%1\" from the conversation: \"%2\"")
                           .arg(copied.value_or(QString()), text));
        const QStringList beyond = mentionedBeyond(text, conversation);
        JOURNEY_VERIFY(beyond.isEmpty(),
                       QStringLiteral("the draft mentions %1, which the conversation does not: "
                                      "\"%2\"")
                           .arg(beyond.join(QStringLiteral(", ")), text));
        // The draft is not sent: discarded, so that the keys pressed next go to no reply.
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inlineReply.cancel")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inlineReply.discard")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("inlineReply.body")) == nullptr,
                     QStringLiteral("the discarded reply stays open"));
    }

    // The keys that work anywhere, pressed as soon as the main window of a start already
    // signed in shows.
    void pressesTheTourKeys_data() { KeyTour::addRows(KeyTour::Scope::anywhere); }
    void pressesTheTourKeys() { tour_.press(); }

    void keepsTheName() {
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(
            textOf(findItem(QStringLiteral("settings.profile.firstName"))) == kFirstName &&
                textOf(findItem(QStringLiteral("settings.profile.lastName"))) == kLastName,
            QStringLiteral("the account page shows the name \"%1 %2\"")
                .arg(textOf(findItem(QStringLiteral("settings.profile.firstName"))),
                     textOf(findItem(QStringLiteral("settings.profile.lastName")))));
    }

    void showsTheSameInbox() {
        JOURNEY_VERIFY(QFile::exists(inboxFile()),
                       QStringLiteral("the first start saw no inbox to compare with"));
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        QFile seen(inboxFile());
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QStringList before = QString::fromUtf8(seen.readAll()).split(u'\n');
        texts = inboxTextsWithoutTimes();
        for (const QString& text : before) {
            JOURNEY_VERIFY(texts.contains(text),
                           QStringLiteral("\"%1\" was in the inbox before the restart").arg(text));
        }
    }
};

#endif

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("first_start"),
                             [](int c, char** v, const QString& phase) {
#ifdef CORVANTA_JOURNEY_APP
                                 if (phase == QLatin1String(kRestartPhase)) {
                                     FirstStartAgain again;
                                     return QTest::qExec(&again, c, v);
                                 }
#endif
                                 HarnessTest harness;
                                 int failed = QTest::qExec(&harness, c, v);
#ifdef CORVANTA_JOURNEY_APP
                                 FirstStartJourney journey;
                                 failed += QTest::qExec(&journey, c, v);
#endif
                                 (void)phase;
                                 return failed;
                             });
}

#include "first_start_journey.moc"

// The helpers' test object, compiled here rather than in a file of its own.
#include "moc_harness_test.cpp"
