// The attachment cache over a fake provider engine in a scratch cache folder: where files land
// and with which modes, what is handed out, the body images' budget and type check, and the
// attachment list fetched again.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "models/uuid_text.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "sync/transfer/transfer_testutil.hpp"

using namespace corvanta::desktop;
using corvanta::desktop::testing::FakeAttachmentEngine;

namespace {

// Dereferenced at once, so this text has to parse. The tests expect its upper-case form in folder
// names and its lower-case form in provider requests and log lines.
const QUuid kAttachmentMessage = *parseUuid(QStringLiteral("3e4f5a6b-7c8d-4e9f-a0b1-c2d3e4f5a6b7"));
constexpr qint64 kMiB = 1024 * 1024;

// Files are filled with one repeated byte, so a test can tell by content which attachment it got.
std::vector<std::uint8_t> attachmentBytes(qint64 size, char fill) {
    return std::vector<std::uint8_t>(static_cast<size_t>(size), static_cast<std::uint8_t>(fill));
}

// References are "cid:<content id>" in the body; every inline image counts as referenced.
// Previews are appended as <img data-preview="id" src="url">.
class FakeInlineImageContent final : public InlineImageContent {
  public:
    // An attachment counts when its type is an image and it is either flagged inline or cited by
    // content id. An inline image without a content id is therefore returned too, although no text
    // in the body can be replaced for it.
    QSet<QString> referencedInlineImages(const QList<MessageFileAttachment>& attachments,
                                         const QString& messageData) override {
        QSet<QString> ids;
        for (const auto& a : attachments) {
            const bool cited =
                a.contentId && messageData.contains(QStringLiteral("cid:") + *a.contentId);
            if (isImage(a) && (a.isInline || cited)) {
                ids.insert(a.id);
            }
        }
        return ids;
    }
    // Works from the set the caller passes and not from the body, so an image is left to preview
    // unless its id is in `excluding`.
    QSet<QString> unreferencedImageAttachments(const QList<MessageFileAttachment>& attachments,
                                               const QSet<QString>& excluding) override {
        QSet<QString> ids;
        for (const auto& a : attachments) {
            if (isImage(a) && !excluding.contains(a.id)) {
                ids.insert(a.id);
            }
        }
        return ids;
    }
    // Keys are content ids without the "cid:" prefix and values are the text to put in their
    // place. An unchanged body gives nullopt, which tells the caller that nothing was replaced.
    std::optional<QString> replacingInlineImages(
        const QString& messageData, const QHash<QString, QString>& replacements) override {
        QString out = messageData;
        for (auto it = replacements.begin(); it != replacements.end(); ++it) {
            out.replace(QStringLiteral("cid:") + it.key(), it.value());
        }
        return out == messageData ? std::nullopt : std::optional(out);
    }
    // Previews follow the order of the list, which the budget test relies on when it looks at the
    // start and the end of the body.
    std::optional<QString> appendingImagePreviews(const QList<ImagePreview>& previews,
                                                  const QString& messageData) override {
        if (previews.isEmpty()) {
            return std::nullopt;
        }
        QString out = messageData;
        for (const auto& p : previews) {
            // The two-argument arg() fills both places in one pass, so a percent sign in an id or
            // a URL is not taken for another placeholder.
            out += QStringLiteral("<img data-preview=\"%1\" src=\"%2\">")
                       .arg(p.attachmentId, p.dataUrl);
        }
        return out;
    }

  private:
    // Looks only at the start of the type, in any letter case. A malformed type such as image/png
    // followed by a quote passes here, which leaves the stricter check to the cache under test.
    static bool isImage(const MessageFileAttachment& a) {
        return a.mimeType.toLower().startsWith(QStringLiteral("image/"));
    }
};

// A size of nullopt stands for an attachment whose size the provider did not declare. The file
// name is the id plus ".bin", so "f" is expected on disk as f/f.bin unless a test sets another
// name.
MessageFileAttachment attachmentOf(const QString& id, const QString& mimeType,
                                   std::optional<qint64> size,
                                   std::optional<QString> contentId = std::nullopt,
                                   bool isInline = false) {
    MessageFileAttachment a;
    a.id = id;
    a.filename = id + QStringLiteral(".bin");
    a.mimeType = mimeType;
    a.size = size;
    a.contentId = std::move(contentId);
    a.isInline = isInline;
    return a;
}

// Always sets both the body and the list, even when they are empty. A test that needs a message
// without a list resets that field itself.
Message messageWith(const QList<MessageFileAttachment>& attachments, const QString& body) {
    Message m;
    m.id = kAttachmentMessage;
    m.data = body;
    m.attachments = attachments;
    return m;
}

// Uses lstat so that a link is reported as itself and not as its target. The mask keeps the
// setuid, setgid and sticky bits, so a stray one also fails a comparison with 0600 or 0700. A
// missing path gives -1, which no mode can equal.
int fileMode(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

// Blocks the test thread without running its event loop, so it suits only futures that finish
// without events delivered to this thread.
template <class T>
T awaitResult(QFuture<T> future) {
    future.waitForFinished();
    return future.result();
}

}  // namespace

// Each test works on its own scratch folder, fake engine and cache. Tests steer the outcome
// through the engine's files, failure and metadata and through syncRunning_, then look at the
// result, the disk and the engine's records.
class AttachmentCacheTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init and cleanup around each test function, and around each row of a
    // data-driven one, so nothing cached by one row can answer the next.
    void init();
    void cleanup();

    void placesFilesUnderSanitizedNames_data();
    void placesFilesUnderSanitizedNames();
    void answersFromTheCacheOnlyWhileSyncRuns();
    void handsOutOnlyRegularFiles();
    void passesDownloadAndCacheFailuresOn();

    void embedsImagesWithinTheBudget();
    void skipsAnUndeclaredImageThatIsTooLarge();
    void embedsOnlyPlainImageTypes();
    void replacesReferencesAndPreviewsTheRest();
    void leavesMessagesWithoutImagesAlone();
    void logsEachImageWhileSyncIsStopped();

    void refreshesTheAttachmentList_data();
    void refreshesTheAttachmentList();
    void passesTheCoreEnginesFailureOn();

  private:
    // Lies one level below the scratch folder, which leaves room for files beside the cache such
    // as outside.txt.
    QString cacheRoot() const { return dir_->path() + QStringLiteral("/cache"); }
    QString messageFolder() const {
        return cacheRoot() + QStringLiteral("/Corvanta/Attachments/") +
               uuidUpper(kAttachmentMessage);
    }

    // Owns the scratch folder: releasing it removes the folder with all that the test put there.
    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<FakeAttachmentEngine> engine_;
    // Read by the engine callback at the time of each call, so a test can stop sync after the
    // cache was made.
    bool syncRunning_ = true;
    std::shared_ptr<AttachmentCache> cache_;
};

void AttachmentCacheTest::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    engine_ = std::make_shared<FakeAttachmentEngine>();
    syncRunning_ = true;
    // The callback captures this object and returns null for stopped sync. The cache is given the
    // callback and not an engine, so it has to ask again for later requests.
    cache_ = AttachmentCache::create(
        {[this]() -> std::shared_ptr<AttachmentEngine> { return syncRunning_ ? engine_ : nullptr; },
         std::make_shared<FakeInlineImageContent>(), cacheRoot()});
}

void AttachmentCacheTest::cleanup() {
    // The cache goes first, ahead of the engine its callback reads and the folder it writes to.
    cache_.reset();
    engine_.reset();
    dir_.reset();
}

// Each row gives an attachment id and file name as the provider sends them, then the folder and
// file name expected on disk.
void AttachmentCacheTest::placesFilesUnderSanitizedNames_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // One code point that takes four bytes in UTF-8. In the wide row 62 of them plus ".png" make
    // 62 * 4 + 4 = 252 bytes; a 63rd would make 256, one over the limit of 255.
    const QString emoji = QStringLiteral("\U0001F600");
    // Ids and file names follow different rules: in an id the slash and the colon become "_",
    // while a file name that is just a slash becomes "-" and does not fall back to "Attachment".
    QTest::newRow("slash and colon") << QStringLiteral("a/b:c") << QStringLiteral("/")
                                     << QStringLiteral("a_b_c") << QStringLiteral("-");
    // A dot in an id becomes "_". The file name loses its outer blanks and line break, keeps only
    // the part after the last slash, and has its colon turned into "-".
    QTest::newRow("relative path")
        << QStringLiteral("att.1") << QStringLiteral("  docs/2024:Q1 report.pdf \n")
        << QStringLiteral("att_1") << QStringLiteral("2024-Q1 report.pdf");
    // An empty id still needs a folder of its own level, so it becomes "_"; an empty file name
    // becomes "Attachment".
    QTest::newRow("empty") << QString() << QString() << QStringLiteral("_")
                           << QStringLiteral("Attachment");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral(".") << QStringLiteral("_")
                         << QStringLiteral("Attachment");
    // Left as they are, these two would lead out of the message's folder. The id keeps its length
    // as "__", and the name is replaced whole.
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("..") << QStringLiteral("__")
                             << QStringLiteral("Attachment");
    // The name is judged after the folders are cut off: "a/b/.." leaves "..", which is refused
    // like a bare one.
    QTest::newRow("parent at the end") << QStringLiteral("p") << QStringLiteral("a/b/..")
                                       << QStringLiteral("p") << QStringLiteral("Attachment");
    QTest::newRow("blanks") << QStringLiteral("b") << QStringLiteral(" \t ") << QStringLiteral("b")
                            << QStringLiteral("Attachment");
    // The id is cut from 100 characters to 80, while the file name, 96 + 4 = 100 characters, stays
    // whole.
    QTest::newRow("100 characters")
        << QString(100, u'x') << QString(96, u'n') + QStringLiteral(".txt") << QString(80, u'x')
        << QString(96, u'n') + QStringLiteral(".txt");
    // Marks stay as they are, unnormalised, in the folder and the file name.
    QTest::newRow("combining marks")
        << QStringLiteral("e\u0301\u20DD-9") << QStringLiteral("Cafe\u0301 \u1EA1\u0323.pdf")
        << QStringLiteral("e\u0301\u20DD-9") << QStringLiteral("Cafe\u0301 \u1EA1\u0323.pdf");
    // 100 four-byte characters do not fit a file name: cut to 255 bytes, extension kept.
    QTest::newRow("100 wide characters")
        << QStringLiteral("w") << emoji.repeated(100) + QStringLiteral(".png")
        << QStringLiteral("w") << emoji.repeated(62) + QStringLiteral(".png");
    // Left in place, the NUL would end the name at "a" in a C file call; it is expected as "-".
    QTest::newRow("nul") << QStringLiteral("n")
                         << QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b.txt")
                         << QStringLiteral("n") << QStringLiteral("a-b.txt");
}

void AttachmentCacheTest::placesFilesUnderSanitizedNames() {
    QFETCH(QString, id);
    QFETCH(QString, filename);
    QFETCH(QString, folder);
    QFETCH(QString, name);

    // The engine is keyed by the raw id, so a download succeeds only if the cache asks for that
    // and not for the sanitized folder name.
    engine_->files[id.toStdString()] = attachmentBytes(3, 'z');
    MessageFileAttachment a = attachmentOf(id, QStringLiteral("application/pdf"), 3);
    a.filename = filename;
    const auto url = awaitResult(cache_->attachmentFileURL(a, kAttachmentMessage));
    QVERIFY2(url.has_value(), url ? "" : url.error().display().c_str());

    const QString path = messageFolder() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
    QCOMPARE(url->toLocalFile(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("zzz"));
    QCOMPARE(fileMode(path), 0600);
    // Walks the levels below the cache root that the cache had to make. Each must be open to its
    // owner alone, since a wider one would let other users list attachment names.
    for (const QString& level : {cacheRoot() + QStringLiteral("/Corvanta"),
                                 cacheRoot() + QStringLiteral("/Corvanta/Attachments"),
                                 messageFolder(), messageFolder() + QLatin1Char('/') + folder}) {
        QCOMPARE(fileMode(level), 0700);
    }
    // One request, made of the lower-case message id, a bar and the unchanged attachment id.
    QCOMPARE(engine_->downloadsMade(),
             QStringList{uuidLower(kAttachmentMessage) + QLatin1Char('|') + id});
}

void AttachmentCacheTest::answersFromTheCacheOnlyWhileSyncRuns() {
    engine_->files["a1"] = attachmentBytes(4, 'q');
    const MessageFileAttachment a =
        attachmentOf(QStringLiteral("a1"), QStringLiteral("text/plain"), 4);
    const auto first = awaitResult(cache_->attachmentFileURL(a, kAttachmentMessage));
    QVERIFY(first.has_value());
    const auto second = awaitResult(cache_->attachmentFileURL(a, kAttachmentMessage));
    // The second answer must equal the first while the download count stays at one, so it came
    // from the file already on disk.
    QCOMPARE(second, first);
    QCOMPARE(engine_->downloadsMade().size(), 1);

    // The file is still in the cache, yet the request must fail: the engine is asked for before
    // the cached file is handed out. The count afterwards shows that no download was tried either.
    syncRunning_ = false;
    const auto stopped = awaitResult(cache_->attachmentFileURL(a, kAttachmentMessage));
    QVERIFY(!stopped.has_value());
    QCOMPARE(stopped.error().kind, AttachmentAccessErrorKind::syncUnavailable);
    QCOMPARE(stopped.error().display(),
             std::string("Attachment downloads are unavailable while sync is stopped."));
    QCOMPARE(engine_->downloadsMade().size(), 1);
}

void AttachmentCacheTest::handsOutOnlyRegularFiles() {
    engine_->files["f"] = attachmentBytes(2, 'f');
    engine_->files["l"] = attachmentBytes(2, 'l');
    const MessageFileAttachment inFolder =
        attachmentOf(QStringLiteral("f"), QStringLiteral("text/plain"), 2);
    const MessageFileAttachment linked =
        attachmentOf(QStringLiteral("l"), QStringLiteral("text/plain"), 2);

    // A folder where the file belongs is never answered as the attachment.
    const QString folderPath = messageFolder() + QStringLiteral("/f/f.bin");
    // Makes a folder whose name is exactly the expected file name, f.bin, so a check for mere
    // existence would wrongly find the attachment.
    QVERIFY(QDir().mkpath(folderPath));
    const auto folderResult = awaitResult(cache_->attachmentFileURL(inFolder, kAttachmentMessage));
    QVERIFY(!folderResult.has_value());
    QCOMPARE(folderResult.error().kind, AttachmentAccessErrorKind::file);

    // A link in the file's place is replaced, and what it pointed at is left alone.
    const QString outside = dir_->path() + QStringLiteral("/outside.txt");
    {
        // The inner scope closes the file, so "keep" is on disk before the cache runs.
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    const QString linkPath = messageFolder() + QStringLiteral("/l/l.bin");
    QVERIFY(QDir().mkpath(messageFolder() + QStringLiteral("/l")));
    // The target exists and is a regular file, so a check that follows links would accept it as a
    // cached attachment.
    QVERIFY(QFile::link(outside, linkPath));
    const auto linkResult = awaitResult(cache_->attachmentFileURL(linked, kAttachmentMessage));
    QVERIFY(linkResult.has_value());
    // Both this and fileMode look at the entry itself: it must now be a file with the cache's own
    // mode.
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    QCOMPARE(fileMode(linkPath), 0600);
    QFile outsideFile(outside);
    // Reading "keep" back shows that the download was not written through the link.
    QVERIFY(outsideFile.open(QIODevice::ReadOnly));
    QCOMPARE(outsideFile.readAll(), QByteArray("keep"));
}

void AttachmentCacheTest::passesDownloadAndCacheFailuresOn() {
    const MessageFileAttachment a =
        attachmentOf(QStringLiteral("x"), QStringLiteral("text/plain"), 1);
    // The engine's text must reach the user-facing message unchanged behind the prefix "attachment
    // error: ".
    engine_->failure = "HTTP 404 from the provider";
    const auto failed = awaitResult(cache_->attachmentFileURL(a, kAttachmentMessage));
    QVERIFY(!failed.has_value());
    QCOMPARE(failed.error().display(), std::string("attachment error: HTTP 404 from the provider"));
    // A failed download must leave no empty folder for the message behind.
    QVERIFY(!QFileInfo::exists(messageFolder()));

    // A cache folder that cannot be made: its parent is a file.
    engine_->failure.reset();
    // With the failure cleared and the file on offer, the cache folder is the only thing left that
    // can fail.
    engine_->files["x"] = attachmentBytes(1, 'x');
    const QString blocked = dir_->path() + QStringLiteral("/blocked");
    {
        QFile f(blocked);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A second cache, because the root is fixed at creation and the one from init() has a usable
    // folder.
    auto cache = AttachmentCache::create(
        {[this] { return std::static_pointer_cast<AttachmentEngine>(engine_); },
         std::make_shared<FakeInlineImageContent>(), blocked});
    const auto unavailable = awaitResult(cache->attachmentFileURL(a, kAttachmentMessage));
    QVERIFY(!unavailable.has_value());
    QCOMPARE(unavailable.error().display(),
             std::string("Corvanta could not create an attachment cache."));
}

void AttachmentCacheTest::embedsImagesWithinTheBudget() {
    // Must exist before the call whose log lines it is to collect.
    testing::TransferLogCapture capture;
    QList<MessageFileAttachment> attachments;
    for (const char* id : {"i1", "i2", "i3"}) {
        // These have no content id and are not inline, so all of them take the preview path, which
        // is why the log shows cid=0.
        attachments.push_back(
            attachmentOf(QString::fromLatin1(id), QStringLiteral("image/png"), 9 * kMiB));
        engine_->files[id] = attachmentBytes(9 * kMiB, id[1]);
    }
    attachments.push_back(attachmentOf(QStringLiteral("i4"), QStringLiteral("image/gif"), 3));
    engine_->files["i4"] = {'G', 'I', 'F'};

    const auto resolved = awaitResult(
        cache_->resolveBodyImages(messageWith(attachments, QStringLiteral("<p>hi</p>"))));
    // The third no longer fits the 25 MiB of one message; the walk goes on to the fourth.
    QCOMPARE(resolved.shownAttachmentIds,
             (QSet<QString>{QStringLiteral("i1"), QStringLiteral("i2"), QStringLiteral("i4")}));
    // Three downloads for four images: i1 and i2 use 18 MiB, i3 would make 27 and is turned down
    // by its declared size without being fetched, and the 3 bytes of i4 still fit.
    QCOMPARE(engine_->downloadsMade().size(), 3);
    const QString body = *resolved.message.data;
    QVERIFY(body.startsWith(
        QStringLiteral("<p>hi</p><img data-preview=\"i1\" src=\"data:image/png;base64,")));
    QVERIFY(body.contains(QStringLiteral("data-preview=\"i2\"")));
    QVERIFY(!body.contains(QStringLiteral("data-preview=\"i3\"")));
    // The bytes G, I, F encode to R0lG. This being the end of the body shows that i4 was added
    // after the others.
    QVERIFY(body.endsWith(
        QStringLiteral("<img data-preview=\"i4\" src=\"data:image/gif;base64,R0lG\">")));
    const QString id = uuidLower(kAttachmentMessage);
    // The first line counts the candidates and the second those really embedded. Going over the
    // budget is no failure, so i3 gets no line of its own.
    QCOMPARE(
        capture.lines(),
        (QStringList{QStringLiteral("[BodyImages] resolving message=%1 cid=0 previews=4").arg(id),
                     QStringLiteral("[BodyImages] resolved message=%1 cid=0 previews=3").arg(id)}));
}

void AttachmentCacheTest::skipsAnUndeclaredImageThatIsTooLarge() {
    // One byte over 10 MiB is well inside the 25 MiB of a message, so a separate limit for one
    // image has to refuse it. The images of 9 MiB in the budget test pass.
    engine_->files["big"] = attachmentBytes(10 * kMiB + 1, 'b');
    const Message message = messageWith(
        {attachmentOf(QStringLiteral("big"), QStringLiteral("image/jpeg"), std::nullopt)},
        QStringLiteral("body"));
    const auto resolved = awaitResult(cache_->resolveBodyImages(message));
    // Without a declared size the cache learns how large the image is only by fetching it, so one
    // download is expected before the refusal.
    QCOMPARE(engine_->downloadsMade().size(), 1);
    QCOMPARE(resolved.message, message);
    QVERIFY(resolved.shownAttachmentIds.isEmpty());
}

void AttachmentCacheTest::embedsOnlyPlainImageTypes() {
    // Copied into the data URL, the quote in this type would end the src attribute and add an
    // onerror attribute to the tag.
    const QString hostile = QStringLiteral("image/png\" onerror=\"alert(1)");
    engine_->files["evil"] = {'e'};
    engine_->files["caps"] = {'c'};
    engine_->files["params"] = {'s'};
    const auto resolved = awaitResult(cache_->resolveBodyImages(messageWith(
        {attachmentOf(QStringLiteral("evil"), hostile, 1),
         attachmentOf(QStringLiteral("params"), QStringLiteral("image/svg+xml;charset=utf-8"), 1),
         attachmentOf(QStringLiteral("caps"), QStringLiteral("IMAGE/PNG"), 1)},
        QString())));
    // Only the plain type is fetched, so types are checked before any download. A type with
    // parameters is refused along with the malformed one.
    QCOMPARE(engine_->downloadsMade(),
             QStringList{uuidLower(kAttachmentMessage) + QStringLiteral("|caps")});
    // The type is written in lower case whatever the provider sent, and the byte 'c' encodes to
    // "Yw==". The null body acts as an empty one, so the preview is the whole result.
    QCOMPARE(*resolved.message.data,
             QStringLiteral("<img data-preview=\"caps\" src=\"data:image/png;base64,Yw==\">"));
    QCOMPARE(resolved.shownAttachmentIds, QSet<QString>{QStringLiteral("caps")});
}

void AttachmentCacheTest::replacesReferencesAndPreviewsTheRest() {
    testing::TransferLogCapture capture;
    engine_->files["logo"] = {'L'};
    engine_->files["nocid"] = {'N'};
    // The fake reports both images as referenced because both are inline. Only "logo" has a
    // content id to replace; "nocid" has none and must come out as a preview, or it would not be
    // shown at all.
    const auto resolved = awaitResult(cache_->resolveBodyImages(messageWith(
        {attachmentOf(QStringLiteral("logo"), QStringLiteral("image/png"), 1,
                      QStringLiteral("logo@x"), true),
         attachmentOf(QStringLiteral("nocid"), QStringLiteral("image/png"), 1, std::nullopt, true)},
        QStringLiteral("<img src=\"cid:logo@x\">"))));
    // The reference is replaced in place inside the existing tag, and the preview follows after
    // the body. 'L' encodes to "TA==" and 'N' to "Tg==".
    QCOMPARE(*resolved.message.data,
             QStringLiteral("<img src=\"data:image/png;base64,TA==\">"
                            "<img data-preview=\"nocid\" src=\"data:image/png;base64,Tg==\">"));
    QCOMPARE(resolved.shownAttachmentIds,
             (QSet<QString>{QStringLiteral("logo"), QStringLiteral("nocid")}));
    QCOMPARE(capture.lines().last(),
             QStringLiteral("[BodyImages] resolved message=%1 cid=1 previews=1")
                 .arg(uuidLower(kAttachmentMessage)));
}

void AttachmentCacheTest::leavesMessagesWithoutImagesAlone() {
    testing::TransferLogCapture capture;
    engine_->files["doc"] = {'d'};
    const Message withDocument =
        messageWith({attachmentOf(QStringLiteral("doc"), QStringLiteral("application/pdf"), 1)},
                    QStringLiteral("text"));
    const auto resolved = awaitResult(cache_->resolveBodyImages(withDocument));
    QCOMPARE(resolved.message, withDocument);
    QVERIFY(resolved.shownAttachmentIds.isEmpty());

    Message withoutList = withDocument;
    // No list at all is a different state from an empty list, and the returned message has to keep
    // it.
    withoutList.attachments.reset();
    QCOMPARE(awaitResult(cache_->resolveBodyImages(withoutList)).message, withoutList);
    QVERIFY(engine_->downloadsMade().isEmpty());
    // With nothing to resolve, even the "resolving" line is left out, so ordinary messages do not
    // fill the log.
    QVERIFY(capture.lines().isEmpty());
}

void AttachmentCacheTest::logsEachImageWhileSyncIsStopped() {
    testing::TransferLogCapture capture;
    syncRunning_ = false;
    const Message message =
        messageWith({attachmentOf(QStringLiteral("p1"), QStringLiteral("image/png"), 1),
                     attachmentOf(QStringLiteral("p2"), QStringLiteral("image/webp"), 1)},
                    QStringLiteral("b"));
    // Images are resolved one by one, and a failure does not end the walk: p2 gets its own log
    // line after p1 failed. The message comes back unchanged.
    const auto resolved = awaitResult(cache_->resolveBodyImages(message));
    QCOMPARE(resolved.message, message);
    const QString id = uuidLower(kAttachmentMessage);
    const QString unavailable =
        QStringLiteral("Attachment downloads are unavailable while sync is stopped.");
    QCOMPARE(
        capture.lines(),
        (QStringList{QStringLiteral("[BodyImages] resolving message=%1 cid=0 previews=2").arg(id),
                     QStringLiteral("[BodyImages] failed message=%1 mime=image/png: %2")
                         .arg(id, unavailable),
                     QStringLiteral("[BodyImages] failed message=%1 mime=image/webp: %2")
                         .arg(id, unavailable)}));
}

// Expected kinds are passed as int so that -1 can stand for success. A null display means that the
// text is not compared, as in the decoding rows.
void AttachmentCacheTest::refreshesTheAttachmentList_data() {
    QTest::addColumn<bool>("running");
    QTest::addColumn<QByteArray>("metadata");
    QTest::addColumn<QString>("failure");  // null: none
    QTest::addColumn<int>("kind");         // -1: success
    QTest::addColumn<QString>("display");

    const int decoding = static_cast<int>(AttachmentAccessErrorKind::decoding);
    // The metadata is a valid empty list, so only the stopped sync can cause the error.
    QTest::newRow("sync stopped")
        << false << QByteArray("[]") << QString()
        << static_cast<int>(AttachmentAccessErrorKind::syncUnavailable)
        << QStringLiteral("Attachment downloads are unavailable while sync is stopped.");
    QTest::newRow("provider fails") << true << QByteArray() << QStringLiteral("timed out")
                                    << static_cast<int>(AttachmentAccessErrorKind::provider)
                                    << QStringLiteral("attachment error: timed out");
    // The byte 0xff never occurs in UTF-8, so this row fails as unreadable text and has a kind of
    // its own, apart from text that is readable but wrong JSON.
    QTest::newRow("not utf-8") << true << QByteArray("[\xff]") << QString()
                               << static_cast<int>(AttachmentAccessErrorKind::invalidMetadata)
                               << QStringLiteral("The attachment list could not be read.");
    QTest::newRow("not json") << true << QByteArray("[{") << QString() << decoding << QString();
    QTest::newRow("not a list") << true << QByteArray("{}") << QString() << decoding << QString();
    // Well-formed JSON with a required field missing: the entry fails the whole list and is not
    // skipped.
    QTest::newRow("entry without id")
        << true << QByteArray(R"([{"filename":"a","mime_type":"b","inline":false}])") << QString()
        << decoding << QString();
    // The first entry has no content_id and the second no size, so both fields must be accepted as
    // absent.
    QTest::newRow("list")
        << true
        << QByteArray(
               R"([{"id":"a1","filename":"r.pdf","mime_type":"application/pdf","size":12,"inline":false},)"
               R"({"id":"a2","filename":"i.png","mime_type":"image/png","content_id":"c","inline":true}])")
        << QString() << -1 << QString();
}

void AttachmentCacheTest::refreshesTheAttachmentList() {
    QFETCH(bool, running);
    QFETCH(QByteArray, metadata);
    QFETCH(QString, failure);
    QFETCH(int, kind);
    QFETCH(QString, display);

    syncRunning_ = running;
    engine_->metadata = metadata.toStdString();
    // Null and not empty is the test for "no failure", which is what QString() in the rows gives.
    if (!failure.isNull()) {
        engine_->failure = failure.toStdString();
    }
    const auto result = awaitResult(cache_->refreshAttachmentMetadata(kAttachmentMessage));
    // While sync is stopped no engine is handed out, so there is no request to check.
    if (running) {
        QCOMPARE(engine_->refreshedFor, uuidLower(kAttachmentMessage));
    }
    if (kind >= 0) {
        QVERIFY(!result.has_value());
        QCOMPARE(static_cast<int>(result.error().kind), kind);
        if (!display.isNull()) {
            QCOMPARE(QString::fromStdString(result.error().display()), display);
        }
        return;
    }
    QVERIFY2(result.has_value(), result ? "" : result.error().display().c_str());
    MessageFileAttachment pdf =
        attachmentOf(QStringLiteral("a1"), QStringLiteral("application/pdf"), 12);
    // Replaces the "a1.bin" that attachmentOf made up, as the whole attachments are compared
    // below.
    pdf.filename = QStringLiteral("r.pdf");
    MessageFileAttachment png = attachmentOf(QStringLiteral("a2"), QStringLiteral("image/png"),
                                             std::nullopt, QStringLiteral("c"), true);
    png.filename = QStringLiteral("i.png");
    QCOMPARE(*result, (QList<MessageFileAttachment>{pdf, png}));
}

void AttachmentCacheTest::passesTheCoreEnginesFailureOn() {
    // An engine without storage starts no processor and refuses every request.
    auto core = std::make_shared<corvanta_core::ProviderSyncEngine>(
        nullptr, std::vector<std::uint8_t>{}, nullptr, nullptr, nullptr, true);
    // The callback holds its own share of the core engine and wraps it anew each time the cache
    // asks.
    auto cache = AttachmentCache::create({[core] { return makeProviderAttachmentEngine(core); },
                                          std::make_shared<FakeInlineImageContent>(), cacheRoot()});
    const auto list = awaitResult(cache->refreshAttachmentMetadata(kAttachmentMessage));
    QVERIFY(!list.has_value());
    QCOMPARE(list.error().display(),
             std::string("attachment error: the provider sync engine did not start"));
    const auto file = awaitResult(cache->attachmentFileURL(
        attachmentOf(QStringLiteral("a"), QStringLiteral("text/plain"), 1), kAttachmentMessage));
    QVERIFY(!file.has_value());
    // An engine that exists but refuses is a provider error, not stopped sync.
    QCOMPARE(file.error().kind, AttachmentAccessErrorKind::provider);
    // A missing core gives a null engine, the same value that the callback in init() uses for
    // stopped sync.
    QVERIFY(makeProviderAttachmentEngine(nullptr) == nullptr);
}

// Runs the tests with a core application and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(AttachmentCacheTest)
#include "attachment_cache_test.moc"
