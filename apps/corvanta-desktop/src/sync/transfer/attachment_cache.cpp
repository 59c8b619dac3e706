/*
 * Fetches attachments through an engine into a disk cache, embeds a message's images into its body
 * and reads attachment lists anew. Each asynchronous operation asks for the engine on the calling
 * thread, then queues one blocking function on the cache's own pool and returns a future. Those
 * tasks work on copies and shared pointers instead of the cache object, and the destructor waits
 * for them. Image embedding goes through the same fetch as a single file, so both fill and use the
 * same folders. Single-file and list failures come back as values, while a failed image is logged
 * and left out.
 */
#include "sync/transfer/attachment_cache.hpp"

#include <re2/re2.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPromise>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QThreadPool>
#include <utility>

#include "models/json_fields.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/core_bootstrap.hpp"
#include "sync/transfer/transfer_log.hpp"

namespace corvanta::desktop {

// `provider` is plain because its message is already the engine's complete display text.
// `decoding` gets its opening words here, so the places that create it pass only the parser's or
// reader's own text.
corvanta_base::error::Format error_format(AttachmentAccessErrorKind kind) noexcept {
    switch (kind) {
        case AttachmentAccessErrorKind::syncUnavailable:
        case AttachmentAccessErrorKind::invalidMetadata:
        case AttachmentAccessErrorKind::cacheUnavailable:
        case AttachmentAccessErrorKind::provider:
            return corvanta_base::error::kPlain;
        case AttachmentAccessErrorKind::file:
            return corvanta_base::error::with_cause("", ": ");
        case AttachmentAccessErrorKind::decoding:
            return corvanta_base::error::prefixed("The attachment list could not be decoded: ");
    }
    return corvanta_base::error::kPlain;
}

AttachmentAccessError AttachmentAccessError::syncUnavailable() {
    return {{AttachmentAccessErrorKind::syncUnavailable,
             "Attachment downloads are unavailable while sync is stopped.",
             {}}};
}

AttachmentAccessError AttachmentAccessError::invalidMetadata() {
    return {
        {AttachmentAccessErrorKind::invalidMetadata, "The attachment list could not be read.", {}}};
}

AttachmentAccessError AttachmentAccessError::cacheUnavailable() {
    return {{AttachmentAccessErrorKind::cacheUnavailable,
             "Corvanta could not create an attachment cache.",
             {}}};
}

namespace {

using FileUrlResult = std::expected<QUrl, AttachmentAccessError>;
using AttachmentListResult = std::expected<QList<MessageFileAttachment>, AttachmentAccessError>;

// Counted in code points, while the two limits below count UTF-8 bytes.
constexpr int kAttachmentIdLength = 80;
// Bytes a file name may take on the file systems we write to.
constexpr qsizetype kFileNameBytes = 255;
// A suffix longer than this is part of the name, not an extension to keep.
constexpr qsizetype kKeptSuffixBytes = 32;
const QString kBodyImagesTag = QStringLiteral("[BodyImages] ");

AttachmentAccessError attachmentFileError(const QString& what, const QString& cause) {
    return {{AttachmentAccessErrorKind::file, what.toStdString(), cause.toStdString()}};
}

// QPromise can only be moved, so a shared pointer holds it and the task stays copyable. The task
// is `mutable` because `work` is called as a non-const object, matching the `F&` in the result
// type.
template <class F>
auto attachmentRunOnPool(QThreadPool& pool, F work) -> QFuture<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    auto promise = std::make_shared<QPromise<R>>();
    // Started on the calling thread, so the future already counts as running while its task still
    // waits in the queue.
    promise->start();
    QFuture<R> future = promise->future();
    pool.start([promise, work = std::move(work)]() mutable {
        // The result has to be added before finish(), since a finished future takes no more
        // results.
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// Only an image type made of the characters a type may hold reaches a data URL: anything else
// could break out of the attribute the URL is written into.
bool embeddableImageType(const QString& lowerMimeType) {
    // Built once, on first use, and then shared by the pool's threads. FullMatch ties the pattern
    // to both ends: "image/svg+xml" passes, "image/png;x" does not. Upper case fails too, so
    // callers lower the type first.
    static const RE2 pattern("image/[a-z0-9.+-]+");
    // Held in a variable because the StringPiece only points into these bytes and must not outlive
    // them.
    const QByteArray utf8 = lowerMimeType.toUtf8();
    return RE2::FullMatch(re2::StringPiece(utf8.constData(), static_cast<size_t>(utf8.size())),
                          pattern);
}

// Takes a whole code point, so a letter outside the basic plane is classified as one character and
// not as two surrogates. Dots, slashes and spaces reach the default branch, so an id cannot form a
// path: "../x" becomes "___x".
bool attachmentKeptIdCharacter(char32_t c) {
    if (c == U'-' || c == U'_') {
        return true;
    }
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase:
        case QChar::Letter_Modifier:
        case QChar::Letter_Other:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Number_DecimalDigit:
        case QChar::Number_Letter:
        case QChar::Number_Other:
            return true;
        default:
            return false;
    }
}

// `text` cut at a grapheme boundary to at most `bytes` bytes of UTF-8.
QString attachmentCutToBytes(const QString& text, qsizetype bytes) {
    // `fits` is an index in UTF-16 units, while `used` counts UTF-8 bytes. With "éé" (two bytes
    // each) and a limit of 3, the first step gives used 2 and fits 1, the second gives used 4 and
    // stops, so "é" is returned. The finder answers -1 past the end, which ends the loop.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype fits = 0;
    qsizetype used = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        used += QStringView(text).mid(fits, at - fits).toUtf8().size();
        if (used > bytes) {
            break;
        }
        fits = at;
    }
    return text.left(fits);
}

// Folders from "Corvanta" down, each made private; false when one cannot be.
bool attachmentEnsureFolders(const QString& cacheRoot, const QStringList& levels) {
    // The root itself is not passed to ensurePrivateDirectory, only the levels below it. They go
    // from the top down, so a parent is in place before its child.
    QString folder = cacheRoot;
    for (const QString& level : levels) {
        folder += QLatin1Char('/') + level;
        if (!CorvantaCoreBootstrap::ensurePrivateDirectory(folder)) {
            return false;
        }
    }
    return true;
}

// A regular file, not a link to one.
bool attachmentIsRegularFile(const QString& path) {
    // isFile() follows links and is true for a link to a file, so the isSymLink() test is what
    // keeps links out.
    const QFileInfo info(path);
    return info.exists() && !info.isSymLink() && info.isFile();
}

// The blocking body of `attachmentFileURL`, run on the pool.
FileUrlResult attachmentFetchFile(const std::shared_ptr<AttachmentEngine>& engine,
                                  const QString& cacheRoot, const MessageFileAttachment& attachment,
                                  const QUuid& messageId) {
    // Tested before the cache lookup, so without an engine even a file that is already cached is
    // not returned.
    if (engine == nullptr) {
        return std::unexpected(AttachmentAccessError::syncUnavailable());
    }
    // With an empty root the path below would begin at "/Corvanta", the top of the file system.
    if (cacheRoot.isEmpty()) {
        return std::unexpected(AttachmentAccessError::cacheUnavailable());
    }
    // The same list builds the path and later creates the folders, so the two cannot drift apart.
    // The folder uses the upper-case message id, while the engine is asked with the lower-case
    // one.
    const QStringList levels{QStringLiteral("Corvanta"), QStringLiteral("Attachments"),
                             uuidUpper(messageId),
                             AttachmentCache::sanitizedAttachmentId(attachment.id)};
    const QString folder = cacheRoot + QLatin1Char('/') + levels.join(QLatin1Char('/'));
    const QString path =
        folder + QLatin1Char('/') + AttachmentCache::sanitizedFileName(attachment.filename);
    // A regular file at this path is enough for a hit; its size is not compared with the
    // attachment's. That relies on the write below never leaving a partial file under this name.
    if (attachmentIsRegularFile(path)) {
        return QUrl::fromLocalFile(path);
    }

    auto downloaded = engine->download_attachment(uuidLower(messageId).toStdString(),
                                                  attachment.id.toStdString());
    if (!downloaded) {
        return std::unexpected(AttachmentAccessError{
            {AttachmentAccessErrorKind::provider, downloaded.error().display(), {}}});
    }
    // Folders are made only after the download has succeeded, so a failed request leaves no empty
    // ones behind.
    if (!attachmentEnsureFolders(cacheRoot, levels)) {
        return std::unexpected(AttachmentAccessError::cacheUnavailable());
    }
    // A link in the file's place would be written through: it goes first.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        return std::unexpected(
            attachmentFileError(QStringLiteral("Could not replace the cached file"), path));
    }
    // QSaveFile writes to a temporary file and renames it over `path` in commit(). On an early
    // return the temporary file is discarded, so another task looking at `path` sees no
    // half-written attachment.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return std::unexpected(attachmentFileError(QStringLiteral("Could not write the attachment"),
                                                   file.errorString()));
    }
    // Set before the first byte is written, so the content is not on disk under wider permissions
    // in the meantime.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const auto& bytes = downloaded->data;
    const auto size = static_cast<qint64>(bytes.size());
    // A failed write gives -1 and a short one a smaller count; both differ from `size`, and
    // commit() is then not reached.
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size || !file.commit()) {
        return std::unexpected(attachmentFileError(QStringLiteral("Could not write the attachment"),
                                                   file.errorString()));
    }
    // The test used for a cache hit is repeated on what commit() left, so both successful returns
    // give the same guarantee.
    if (!attachmentIsRegularFile(path)) {
        return std::unexpected(
            attachmentFileError(QStringLiteral("The cached attachment is not a file"), path));
    }
    return QUrl::fromLocalFile(path);
}

// The blocking body of `resolveBodyImages`, run on the pool.
ResolvedBodyImages attachmentResolveImages(const std::shared_ptr<AttachmentEngine>& engine,
                                           const std::shared_ptr<InlineImageContent>& content,
                                           const QString& cacheRoot, Message message) {
    // Nothing can be embedded here, so the message goes back as it came, with an empty set of
    // shown ids.
    if (!message.attachments || content == nullptr) {
        return {std::move(message), {}};
    }
    // This refers into `message`, so the message may be moved only in the return statements.
    const QList<MessageFileAttachment>& attachments = *message.attachments;
    const QString original = message.data.value_or(QString());
    const QString messageText = uuidLower(message.id);

    // The referenced ids are found first because the second call excludes them, which keeps an
    // inline image from being offered as a preview as well.
    const QSet<QString> referenced = content->referencedInlineImages(attachments, original);
    const QSet<QString> previewable =
        content->unreferencedImageAttachments(attachments, referenced);
    const QSet<QString> wanted = referenced | previewable;
    if (!wanted.isEmpty()) {
        transferLog(kBodyImagesTag + QStringLiteral("resolving message=%1 cid=%2 previews=%3")
                                         .arg(messageText)
                                         .arg(referenced.size())
                                         .arg(previewable.size()));
    }

    // Counts raw image bytes, not the longer base64 text, and grows only once an image has been
    // read completely. An image that does not fit is skipped without ending the loop: at 20 MiB,
    // one of 6 MiB is passed over, but a later one of 4 MiB still fits under the 25 MiB limit.
    qint64 total = 0;
    QHash<QString, QString> replacements;
    QList<ImagePreview> previews;
    for (const MessageFileAttachment& attachment : attachments) {
        // The lowered type serves both the check and the data URL; the log shows the type as it
        // was given.
        const QString mimeType = attachment.mimeType.toLower();
        if (!wanted.contains(attachment.id) || !embeddableImageType(mimeType)) {
            continue;
        }
        // The declared size can spare a download, but it may be absent, so the length on disk is
        // checked again after the fetch.
        if (attachment.size && (*attachment.size > AttachmentCache::kImageLimit ||
                                total + *attachment.size > AttachmentCache::kMessageImageLimit)) {
            continue;
        }
        const auto logFailure = [&](const QString& description) {
            transferLog(kBodyImagesTag + QStringLiteral("failed message=") + messageText +
                        QStringLiteral(" mime=") + attachment.mimeType + QStringLiteral(": ") +
                        description);
        };
        // Called directly because this code is already on the pool. Waiting here for a future from
        // the same pool could block its threads on work that is still queued.
        const FileUrlResult url = attachmentFetchFile(engine, cacheRoot, attachment, message.id);
        if (!url) {
            logFailure(QString::fromStdString(url.error().display()));
            continue;
        }
        // Measured before reading, so a file far over the limit is never read whole.
        QFile file(url->toLocalFile());
        const qint64 length = file.size();
        if (length > AttachmentCache::kImageLimit ||
            total + length > AttachmentCache::kMessageImageLimit) {
            continue;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            logFailure(file.errorString());
            continue;
        }
        const QByteArray bytes = file.readAll();
        // readAll() returns whatever it got when reading fails, so a length that differs from the
        // measured one is how the failure shows.
        if (bytes.size() != length) {
            logFailure(QStringLiteral("Could not read the cached attachment"));
            continue;
        }
        total += length;
        const QString dataUrl = QStringLiteral("data:") + mimeType + QStringLiteral(";base64,") +
                                QString::fromLatin1(bytes.toBase64());
        // Replacements are keyed by content id, so a referenced image without one cannot be put in
        // place and becomes a preview instead. If two attachments share a content id, the later
        // one wins.
        if (referenced.contains(attachment.id) && attachment.contentId &&
            !attachment.contentId->isEmpty()) {
            replacements.insert(*attachment.contentId, dataUrl);
        } else {
            previews.push_back({attachment.id, attachment.filename, dataUrl});
        }
    }

    // Previews are appended to the text that already has its replacements, so the order of these
    // two steps matters. An empty optional from either step leaves `text` as it was.
    QString text = original;
    if (auto replaced = content->replacingInlineImages(text, replacements)) {
        text = *replaced;
    }
    QSet<QString> shown = referenced;
    // Preview ids join the shown set only when appending really changed the body.
    if (auto appended = content->appendingImagePreviews(previews, text)) {
        text = *appended;
        for (const ImagePreview& preview : previews) {
            shown.insert(preview.attachmentId);
        }
    }
    // The untouched message is returned here, so one that had no body keeps none instead of
    // gaining an empty string.
    if (text == original) {
        return {std::move(message), shown};
    }
    transferLog(kBodyImagesTag + QStringLiteral("resolved message=%1 cid=%2 previews=%3")
                                     .arg(messageText)
                                     .arg(replacements.size())
                                     .arg(previews.size()));
    message.data = text;
    return {std::move(message), shown};
}

// Runs on the pool and touches no cached file. Bytes that are not valid UTF-8 give
// `invalidMetadata`; text that is not valid JSON, or whose entries cannot be read, gives
// `decoding` with the reason.
AttachmentListResult attachmentRefreshList(const std::shared_ptr<AttachmentEngine>& engine,
                                           const QUuid& messageId) {
    if (engine == nullptr) {
        return std::unexpected(AttachmentAccessError::syncUnavailable());
    }
    auto refreshed = engine->refresh_message_attachments(uuidLower(messageId).toStdString());
    if (!refreshed) {
        return std::unexpected(AttachmentAccessError{
            {AttachmentAccessErrorKind::provider, refreshed.error().display(), {}}});
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder's call returns only a proxy, and the decoding happens in the conversion to
    // QString. The type must therefore stay spelled out, and hasError() tells something only after
    // this line.
    const QString text = utf8(QByteArrayView(refreshed->attachments_json));
    if (utf8.hasError()) {
        return std::unexpected(AttachmentAccessError::invalidMetadata());
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(AttachmentAccessError{
            {AttachmentAccessErrorKind::decoding, parseError.errorString().toStdString(), {}}});
    }
    // Whichever shape the document has is passed on, and an error from readArray supplies the text
    // of the `decoding` failure.
    QJsonValue list =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    auto attachments = readArray<MessageFileAttachment>(list, [](const QJsonValue& v) {
        return readMessageFileAttachment(v, Conversions::storedDocumentCoder());
    });
    if (!attachments) {
        return std::unexpected(AttachmentAccessError{
            {AttachmentAccessErrorKind::decoding, attachments.error().message.toStdString(), {}}});
    }
    return *attachments;
}

// Forwards both calls unchanged. A running task holds this object, and through it the core engine,
// so the engine stays alive until the request ends even if its other owners let go.
class ProviderAttachmentEngine final : public AttachmentEngine {
  public:
    explicit ProviderAttachmentEngine(std::shared_ptr<corvanta_core::ProviderSyncEngine> engine)
        : engine_(std::move(engine)) {}
    std::expected<corvanta_core::DownloadedAttachment, corvanta_core::AttachmentError>
    download_attachment(const std::string& message_id, const std::string& attachment_id) override {
        return engine_->download_attachment(message_id, attachment_id);
    }
    std::expected<corvanta_core::AttachmentMetadataResult, corvanta_core::AttachmentError>
    refresh_message_attachments(const std::string& message_id) override {
        return engine_->refresh_message_attachments(message_id);
    }

  private:
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine_;
};

}  // namespace

std::shared_ptr<AttachmentEngine> makeProviderAttachmentEngine(
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine) {
    // Null stays null so that the pool functions can recognise a missing engine. A wrapper around
    // a null pointer would pass their check and then be dereferenced in the first call.
    if (engine == nullptr) {
        return nullptr;
    }
    return std::make_shared<ProviderAttachmentEngine>(std::move(engine));
}

std::shared_ptr<AttachmentCache> AttachmentCache::create(Options options) {
    return std::make_shared<AttachmentCache>(std::move(options));
}

AttachmentCache::AttachmentCache(Options options)
    : options_(std::move(options)), pool_(std::make_unique<QThreadPool>()) {
    // writableLocation() can itself return an empty string; attachmentFetchFile then reports
    // `cacheUnavailable`.
    if (options_.cacheDirectory.isEmpty()) {
        options_.cacheDirectory =
            QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    }
    pool_->setObjectName(QStringLiteral("corvanta-attachments"));
}

AttachmentCache::~AttachmentCache() {
    // Covers queued tasks as well as running ones, so destruction can take as long as the provider
    // requests still ahead. Futures already handed out are completed before the pool goes away.
    pool_->waitForDone();
}

QFuture<std::expected<QUrl, AttachmentAccessError>> AttachmentCache::attachmentFileURL(
    const MessageFileAttachment& attachment, const QUuid& messageId) {
    // Calling an empty std::function throws, hence the test; a missing getter counts as no engine.
    // The engine is fixed at this moment, so a later change in the sync service does not affect
    // this operation.
    std::shared_ptr<AttachmentEngine> engine = options_.engine ? options_.engine() : nullptr;
    // Everything is captured by value, because the caller's references may be gone by the time the
    // task runs.
    return attachmentRunOnPool(*pool_,
                               [engine, root = options_.cacheDirectory, attachment, messageId] {
                                   return attachmentFetchFile(engine, root, attachment, messageId);
                               });
}

// The message is copied into the task and once more into attachmentResolveImages, which can then
// rewrite its copy and move it out. The caller's message does not change.
QFuture<ResolvedBodyImages> AttachmentCache::resolveBodyImages(const Message& message) {
    std::shared_ptr<AttachmentEngine> engine = options_.engine ? options_.engine() : nullptr;
    return attachmentRunOnPool(
        *pool_, [engine, content = options_.inlineContent, root = options_.cacheDirectory,
                 message] { return attachmentResolveImages(engine, content, root, message); });
}

QFuture<std::expected<QList<MessageFileAttachment>, AttachmentAccessError>>
AttachmentCache::refreshAttachmentMetadata(const QUuid& messageId) {
    std::shared_ptr<AttachmentEngine> engine = options_.engine ? options_.engine() : nullptr;
    return attachmentRunOnPool(
        *pool_, [engine, messageId] { return attachmentRefreshList(engine, messageId); });
}

QString AttachmentCache::sanitizedAttachmentId(const QString& id) {
    QString out;
    int kept = 0;
    // Going by code points keeps surrogate pairs whole. Replaced characters count towards the
    // limit like kept ones, so "a/b.c" becomes "a_b_c" and uses five of the 80.
    for (const char32_t c : id.toUcs4()) {
        if (kept == kAttachmentIdLength) {
            break;
        }
        if (attachmentKeptIdCharacter(c)) {
            out += QString::fromUcs4(&c, 1);
        } else {
            out += QLatin1Char('_');
        }
        ++kept;
    }
    // An empty name would put the file into the message's own folder.
    return out.isEmpty() ? QStringLiteral("_") : out;
}

QString AttachmentCache::sanitizedFileName(const QString& filename) {
    // The last path component; a name of slashes alone is the root, "/".
    QString component = filename;
    // Trailing slashes go first, or the last component of "/tmp/a:b.txt/" would be empty; that
    // name ends up as "a-b.txt". The size test leaves one slash of "///", which the replacement
    // below turns into "-".
    while (component.size() > 1 && component.endsWith(QLatin1Char('/'))) {
        component.chop(1);
    }
    if (component != QStringLiteral("/")) {
        component = component.mid(component.lastIndexOf(QLatin1Char('/')) + 1);
    }
    component.replace(QLatin1Char('/'), QLatin1Char('-'));
    component.replace(QLatin1Char(':'), QLatin1Char('-'));
    // A NUL would end the name early where the system reads it.
    component.replace(QChar(u'\0'), QLatin1Char('-'));
    // Trimmed before the comparison, so " .. " is caught as well and cannot point to the parent
    // folder.
    QString name = component.trimmed();
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..")) {
        return QStringLiteral("Attachment");
    }
    // Measured in UTF-8 bytes, not characters: 200 letters of two bytes each are already too long.
    if (name.toUtf8().size() <= kFileNameBytes) {
        return name;
    }
    // Too long for a file name: the stem is cut, an extension of sensible length is kept.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString suffix;
    // A dot at position 0 starts a hidden name and not an extension, so it is not split off.
    if (dot > 0 && name.mid(dot).toUtf8().size() <= kKeptSuffixBytes) {
        suffix = name.mid(dot);
    }
    const QString stem = suffix.isEmpty() ? name : name.left(dot);
    // The suffix's bytes are set aside first. For 300 letters "a" followed by ".pdf", the stem is
    // cut to 251 bytes and the whole name comes to exactly 255.
    QString cut = attachmentCutToBytes(stem, kFileNameBytes - suffix.toUtf8().size()) + suffix;
    // The cut can come out empty when there is no suffix and the first grapheme alone, such as a
    // letter with hundreds of combining marks, exceeds the limit.
    return cut.trimmed().isEmpty() ? QStringLiteral("Attachment") : cut;
}

}  // namespace corvanta::desktop
