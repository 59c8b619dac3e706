/*
 * Reads a waiting send out of its queue entry and prepares it for the compose window. Control runs
 * from fromEntry, which filters and decodes the entry, to composeContext, which copies the fields
 * and, when there are attachments, has editFolder, reopenAttachment and writePrivateFile turn
 * their Base64 text into files in a folder named after the entry. Failures travel as std::expected
 * values, either as an unusable attachment or as a file-system text. The state shared between
 * calls is that folder on disk: reopening an entry with attachments replaces the files of its
 * previous reopening.
 */
#include "messages/scheduled_send.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <cerrno>
#include <corvanta/action_queue_records.hpp>
#include <corvanta/html_text.hpp>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "models/uuid_text.hpp"

namespace corvanta::desktop {

namespace {

const QString kEditFolderName = QStringLiteral("CorvantaScheduledEdit");
const QString kFallbackName = QStringLiteral("Attachment");

// threadingMetadata writes the same four names, so a key added or renamed there has to be changed
// here too, or fromEntry leaves it out.
const char* const kThreadingKeys[] = {"threadId", "inReplyTo", "references", "threadingIntent"};

ScheduledSendReopenError invalidAttachment() {
    return {ScheduledSendEditError::invalidAttachment, {}};
}

// The error number is a parameter because cleanup calls made before this one can overwrite errno.
ScheduledSendReopenError fileError(const QString& what, int error) {
    return {std::nullopt,
            what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error))};
}

// The array as texts, or empty when any element is not text.
QStringList scheduledTexts(const QJsonValue& value) {
    QStringList out;
    if (!value.isArray()) {
        return out;
    }
    for (const QJsonValue& v : value.toArray()) {
        if (!v.isString()) {
            return {};
        }
        out.push_back(v.toString());
    }
    return out;
}

// Creates `path` as a private folder when missing and checks what is there without following
// a link: a folder of this user that others may not write to (`privateOnly`: nor enter).
std::expected<void, QString> ownFolder(const QString& path, bool privateOnly) {
    const QByteArray native = QFile::encodeName(path);
    // An existing path is no failure yet: the checks below run alike on a folder just made and on
    // one that was found.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        return std::unexpected(fileError(path, errno).fileError);
    }
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0) {
        return std::unexpected(fileError(path, errno).fileError);
    }
    // The mask holds the permission bits that must be off. A folder with mode 0755 fails against
    // 0077 (0055 remains) but passes against 0022, while 0775 fails both because the group may
    // write.
    const mode_t refused = privateOnly ? 0077 : 0022;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & refused) != 0) {
        return std::unexpected(path + QStringLiteral(" is not a private folder of this user"));
    }
    return {};
}

std::expected<void, QString> privateFolder(const QString& path) {
    return ownFolder(path, true);
}

// "$XDG_RUNTIME_DIR/corvanta" (private), else the cache folder (ours, not writable by others).
std::optional<std::pair<QString, bool>> editFolderParent() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // A relative value is passed over in favour of the cache folder, since its meaning would
    // depend on the working directory.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime))) {
        return std::pair{QFile::decodeName(runtime) + QStringLiteral("/corvanta"), true};
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) {
        return std::nullopt;
    }
    return std::pair{cache, false};
}

// The last path component of a stored name; "", "." and ".." become "Attachment". Nothing for
// a name that holds NUL or is not valid Unicode text.
std::optional<QString> attachmentFileName(const QJsonValue& stored) {
    if (!stored.isString()) {
        return kFallbackName;
    }
    const QString text = stored.toString();
    if (text.contains(QChar(u'\0')) || !QStringView(text).isValidUtf16()) {
        return std::nullopt;
    }
    // The cut and the test for dots keep the result a single component inside the target folder:
    // "../../notes.txt" gives "notes.txt", while "docs/" and "docs/.." give "Attachment".
    const QString name = text.section(u'/', -1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return kFallbackName;
    }
    return name;
}

// Strict standard Base64: only the alphabet, with padding, no white space.
std::optional<QByteArray> strictBase64(const QJsonValue& value) {
    if (!value.isString()) {
        return std::nullopt;
    }
    const QByteArray text = value.toString().toLatin1();
    // A length that is not a multiple of four means that padding is missing: "QQ" has to be
    // written "QQ==" to pass.
    if (value.toString().size() != text.size() || text.size() % 4 != 0) {
        return std::nullopt;
    }
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Encoding the result again catches leftover bits before the padding: "QR==" decodes to the
    // same byte as "QQ==", so the texts differ and it is refused. An empty text passes and gives
    // an empty file.
    if (!decoded || decoded.decoded.toBase64() != text) {
        return std::nullopt;
    }
    return decoded.decoded;
}

// Writes the whole file under a temporary name (0600, never through a link) and renames it.
std::expected<void, ScheduledSendReopenError> writePrivateFile(const QString& path,
                                                               const QByteArray& bytes) {
    const QByteArray target = QFile::encodeName(path);
    const QByteArray partial = target + ".partial";
    // O_EXCL turns a leftover ".partial" file into an error instead of writing into it.
    // composeContext clears the entry's folder beforehand, so that leftovers of an earlier
    // reopening are not met here.
    const int fd =
        ::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(fileError(path, errno));
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered, so the loop goes on from `written`: if 4 of 10
        // bytes were taken, the next call offers 6 from offset 4. A call interrupted by a signal
        // is simply repeated.
        const ssize_t n =
            ::write(fd, bytes.constData() + written, static_cast<size_t>(bytes.size() - written));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved before the cleanup, because close and unlink may change errno.
            const int error = errno;
            ::close(fd);
            ::unlink(partial.constData());
            return std::unexpected(fileError(path, error));
        }
        written += n;
    }
    // The rename comes last and only after a successful close, so the final name appears once all
    // bytes have been written without an error.
    if (::close(fd) != 0 || ::rename(partial.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(partial.constData());
        return std::unexpected(fileError(path, error));
    }
    return {};
}

}  // namespace

QString ScheduledSendReopenError::description() const {
    return edit ? corvanta::desktop::description(*edit) : fileError;
}

std::optional<ScheduledSendSnapshot> ScheduledSendSnapshot::fromEntry(
    const corvanta_core::ActionQueueEntry& e) {
    if (e.action_type != "send" || e.status != "queued" || e.retries != 0 || !e.scheduled_for ||
        !e.channel_id || !parseUuid(std::string_view(e.id))) {
        return std::nullopt;
    }
    const std::optional<QUuid> channel = parseUuid(std::string_view(*e.channel_id));
    if (!channel) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(e.payload), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject payload = document.object();
    ScheduledSendSnapshot s;
    // The id keeps its stored spelling, because composeContext hands it back as the id of the
    // entry being edited; the UUID test above only validates it.
    s.entryId = QString::fromStdString(e.id);
    s.channelId = *channel;
    // From here on a missing or mistyped field no longer refuses the entry: it becomes an empty
    // list, an empty text or false.
    s.recipients = scheduledTexts(payload.value(u"recipients"));
    s.ccRecipients = scheduledTexts(payload.value(u"ccRecipients"));
    s.bccRecipients = scheduledTexts(payload.value(u"bccRecipients"));
    s.subject = payload.value(u"subject").toString();
    s.body = payload.value(u"body").toString();
    s.isHtml = payload.value(u"isHtml").toBool(false);
    if (const QJsonValue attachments = payload.value(u"attachments"); attachments.isArray()) {
        for (const QJsonValue& a : attachments.toArray()) {
            if (!a.isObject()) {
                s.attachmentPayloads.clear();
                break;
            }
            s.attachmentPayloads.push_back(a.toObject());
        }
    }
    for (const char* key : kThreadingKeys) {
        const QJsonValue v = payload.value(QLatin1String(key));
        if (v.isString()) {
            s.metadata.insert(QLatin1String(key), AnyCodable(v));
        }
    }
    s.scheduledFor = Instant{*e.scheduled_for};
    return s;
}

std::expected<QString, QString> ScheduledSendSnapshot::editFolder() {
    const auto parent = editFolderParent();
    if (!parent) {
        return std::unexpected(QStringLiteral("No private folder for scheduled edits"));
    }
    const auto& [path, privateOnly] = *parent;
    if (!privateOnly) {
        // ownFolder creates one level only, so missing folders above the cache folder are made
        // first. The cache folder itself is left to ownFolder, which creates it with mode 0700.
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    if (auto made = ownFolder(path, privateOnly); !made) {
        return std::unexpected(made.error());
    }
    const QString folder = path + u'/' + kEditFolderName;
    // The inner folder is held to the stricter rule even inside a cache folder that others may
    // read.
    if (auto made = privateFolder(folder); !made) {
        return std::unexpected(made.error());
    }
    return folder;
}

// Unlike editFolder this creates nothing: a missing parent fails the lstat and ends the call.
void ScheduledSendSnapshot::removeAllEditFolders() {
    const auto parent = editFolderParent();
    if (!parent) {
        return;
    }
    // A parent that is a link, or not ours, leads to nothing of ours.
    struct stat st {};
    if (::lstat(QFile::encodeName(parent->first).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid()) {
        return;
    }
    removeTreeWithoutFollowingLinks(parent->first + u'/' + kEditFolderName);
}

std::expected<MessageAttachment, ScheduledSendReopenError> ScheduledSendSnapshot::reopenAttachment(
    int index, const QJsonObject& payload, const QString& directory) {
    // Data and name are both checked before anything is written, so an invalid attachment leaves
    // no file of its own.
    const std::optional<QByteArray> bytes = strictBase64(payload.value(u"data"));
    if (!bytes) {
        return std::unexpected(invalidAttachment());
    }
    const std::optional<QString> name = attachmentFileName(payload.value(u"filename"));
    if (!name) {
        return std::unexpected(invalidAttachment());
    }
    // The index keeps attachments with the same name apart: two called "a.pdf" become "0-a.pdf"
    // and "1-a.pdf", while `filename` below stays "a.pdf" for both.
    const QString file = directory + u'/' + QString::number(index) + u'-' + *name;
    if (auto written = writePrivateFile(file, *bytes); !written) {
        return std::unexpected(written.error());
    }
    MessageAttachment a;
    // The id is new at each reopening, so it cannot be used to recognise an attachment across two
    // of them.
    a.id = QUuid::createUuid();
    a.filename = *name;
    a.url = QUrl::fromLocalFile(file);
    const QJsonValue mime = payload.value(u"mimeType");
    a.mimeType = mime.isString() ? mime.toString() : QStringLiteral("application/octet-stream");
    a.size = bytes->size();
    return a;
}

std::expected<ComposeContext, ScheduledSendReopenError> ScheduledSendSnapshot::composeContext(
    const Channel& channel, bool editing) const {
    ComposeContext context;
    context.channel = channel;
    // Without attachments the disk is not touched and no temporary folder is recorded in the
    // context.
    if (!attachmentPayloads.isEmpty()) {
        // The entry id names a folder: only the strict UUID form is ever joined to a path.
        if (!parseUuid(QStringView(entryId))) {
            return std::unexpected(invalidAttachment());
        }
        const auto base = editFolder();
        if (!base) {
            return std::unexpected(ScheduledSendReopenError{std::nullopt, base.error()});
        }
        const QString folder = *base + u'/' + entryId;
        // Clearing comes before creating, so files from an earlier reopening do not mix with the
        // new ones. A context still held from that reopening names the same path and loses its
        // files here.
        removeTreeWithoutFollowingLinks(folder);
        if (auto made = privateFolder(folder); !made) {
            return std::unexpected(ScheduledSendReopenError{std::nullopt, made.error()});
        }
        for (int i = 0; i < attachmentPayloads.size(); ++i) {
            auto reopened = reopenAttachment(i, attachmentPayloads.at(i), folder);
            if (!reopened) {
                // Attachments already written have to go as well: the context is dropped, so no
                // caller would learn the path to remove them later.
                removeTreeWithoutFollowingLinks(folder);
                return std::unexpected(reopened.error());
            }
            context.prefilledAttachments.push_back(*reopened);
        }
        context.temporaryAttachmentDirectory = folder;
    }
    context.prefilledRecipients = recipients;
    context.prefilledCcRecipients = ccRecipients;
    context.prefilledBccRecipients = bccRecipients;
    context.prefilledSubject = subject;
    // An HTML body is offered as plain text, with the stored markup kept beside it in
    // scheduledOriginalBody; prefilledIsHtml still describes the stored body.
    if (isHtml) {
        context.prefilledBody =
            QString::fromStdString(corvanta_core::html_to_plain_text(body.toStdString()));
        context.scheduledOriginalBody = body;
    } else {
        context.prefilledBody = body;
    }
    context.prefilledIsHtml = isHtml;
    context.prefilledMetadata = metadata;
    context.prefilledScheduledFor = scheduledFor;
    // The stored time is prefilled in both cases; only with `editing` does the context also point
    // back to the entry.
    if (editing) {
        context.editingScheduledSendId = entryId;
    }
    return context;
}

QStringList unreadableAttachmentNames(const MessageDraft& draft) {
    QStringList names;
    for (const MessageAttachment& a : draft.attachments) {
        QFile file(a.url.toLocalFile());
        // A URL that is not a local file is reported without trying to open anything.
        if (!a.url.isLocalFile() || !file.open(QIODevice::ReadOnly)) {
            names.push_back(a.filename);
            continue;
        }
        // A file can open and still fail while being read, so it is read to the end. readAll
        // reports no failure itself, which is why error() is asked afterwards.
        file.readAll();
        if (file.error() != QFileDevice::NoError) {
            names.push_back(a.filename);
        }
    }
    return names;
}

}  // namespace corvanta::desktop
