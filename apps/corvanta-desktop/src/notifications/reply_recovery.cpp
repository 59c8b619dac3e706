/*
 * Preserves the draft of a reply that was not sent, both in a notification's user info and as one
 * JSON file per message. QuickReplyRecovery builds the notification and reads it back, while
 * ReplyRecoveryStore saves, removes and lists the files. Names derive from the message's
 * identifier, so a later save for the same message replaces the earlier draft. loadAll also
 * deletes temporary and unreadable files, so it must not run while a save into the same folder is
 * under way.
 */
#include "notifications/reply_recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "models/uuid_text.hpp"
#include "notifications/notification_scheme.hpp"
#include "notifications/notifications_log.hpp"

namespace corvanta::desktop {

namespace {

// A draft larger than this is not ours: it is deleted unread.
constexpr qint64 kRecoveryFileLimit = 1 << 20;

// Tests the stored type instead of converting, so a number is not taken for text and a missing key
// stays distinct from an empty string, which is accepted.
std::optional<QString> recoveryText(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString) {
        return std::nullopt;
    }
    return v.toString();
}

// One write may take only part of the bytes: if 600 of 1000 are accepted, the next round starts at
// offset 600 with 400 left.
std::expected<void, QString> recoveryWriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A signal interrupted the call before anything was written, so the same range is
            // tried again.
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
        }
        done += n;
    }
    // The contents must reach the disk before save renames the file; otherwise a crash could leave
    // the final name on incomplete data.
    if (::fsync(fd) != 0) {
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

}  // namespace

std::optional<QuickReplyRecovery> QuickReplyRecovery::fromUserInfo(const QVariantMap& userInfo) {
    namespace s = notification_scheme;
    const auto type = recoveryText(userInfo, s::kType);
    const auto messageId = recoveryText(userInfo, s::kMessageId);
    const auto draft = recoveryText(userInfo, s::kDraftText);
    const auto failure = recoveryText(userInfo, s::kFailure);
    // All four entries are required, but the draft and the failure may be empty texts.
    if (!type || *type != s::kTypeReplyRecovery || !messageId || !draft || !failure) {
        return std::nullopt;
    }
    const auto id = parseUuid(*messageId);
    if (!id) {
        return std::nullopt;
    }
    return QuickReplyRecovery{*id, *draft, *failure};
}

QString QuickReplyRecovery::requestIdentifier() const {
    return notification_scheme::kReplyRecoveryPrefix + uuidUpper(messageId);
}

NotificationRequest QuickReplyRecovery::request() const {
    namespace s = notification_scheme;
    NotificationRequest r;
    r.identifier = requestIdentifier();
    r.title = QStringLiteral("Reply not sent");
    r.body = QStringLiteral("Tap to reopen your draft in Corvanta.");
    // These are the four keys fromUserInfo insists on; leaving one out would make the notification
    // impossible to turn back into a draft.
    r.userInfo = {{s::kType, s::kTypeReplyRecovery},
                  {s::kMessageId, uuidUpper(messageId)},
                  {s::kDraftText, draftText},
                  {s::kFailure, failure}};
    return r;
}

ReplyRecoveryStore::ReplyRecoveryStore(QString folder) : folder_(std::move(folder)) {}

QString ReplyRecoveryStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/ReplyDrafts");
}

QString ReplyRecoveryStore::filePath(const QUuid& messageId) const {
    return folder_ + u'/' + uuidUpper(messageId) + QStringLiteral(".json");
}

std::expected<void, QString> ReplyRecoveryStore::save(const QuickReplyRecovery& recovery) const {
    // mkpath also succeeds when the folder already exists, so each save can call it.
    if (!QDir().mkpath(folder_)) {
        return std::unexpected(QStringLiteral("cannot create the folder"));
    }
    ::chmod(QFile::encodeName(folder_).constData(), 0700);
    // loadAll reads these same three keys, and the identifier must be written in the form used for
    // the file name, because the two are compared there.
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{QStringLiteral("messageId"), uuidUpper(recovery.messageId)},
                                  {QStringLiteral("draftText"), recovery.draftText},
                                  {QStringLiteral("failure"), recovery.failure}})
            .toJson(QJsonDocument::Compact);
    const QByteArray target = QFile::encodeName(filePath(recovery.messageId));
    // The temporary file sits beside its target, so the rename stays within one file system and
    // replaces the old draft in a single step. Its ending keeps it out of the "*.json" listing in
    // loadAll.
    const QByteArray temp = target + ".tmp";
    // O_TRUNC discards what an unfinished earlier save left behind. The mode given here applies
    // only to a newly created file, hence the fchmod that follows.
    const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::fchmod(fd, 0600);
    // The result is held until the descriptor is closed, so success and failure both release it.
    auto written = recoveryWriteAll(fd, bytes);
    ::close(fd);
    if (!written) {
        ::unlink(temp.constData());
        return written;
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        // The reason is taken before unlink, which could overwrite errno.
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        ::unlink(temp.constData());
        return std::unexpected(why);
    }
    // Syncing the folder makes the rename itself durable. The draft is already in place by now, so
    // failing to open the folder does not fail the save.
    const int dir =
        ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void ReplyRecoveryStore::remove(const QUuid& messageId) const {
    // The outcome is ignored, so removing a draft that has no file does nothing.
    QFile::remove(filePath(messageId));
}

QList<QuickReplyRecovery> ReplyRecoveryStore::loadAll() const {
    QList<QuickReplyRecovery> out;
    const QDir dir(folder_);
    // A temporary file left by a write that never finished; its draft's file, if any, stands.
    for (const auto& stale : dir.entryInfoList({QStringLiteral("*.json.tmp")}, QDir::Files)) {
        QFile::remove(stale.absoluteFilePath());
    }
    for (const auto& info :
         dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile f(info.absoluteFilePath());
        std::optional<QuickReplyRecovery> r;
        // The size is checked before opening, so an oversized file is never read into memory; one
        // of exactly 1048576 bytes still passes.
        if (info.size() <= kRecoveryFileLimit && f.open(QIODevice::ReadOnly)) {
            // Malformed JSON yields an empty object, whose absent fields then fail the checks
            // below.
            const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
            const auto id = parseUuid(o.value(QStringLiteral("messageId")).toString());
            const QJsonValue draft = o.value(QStringLiteral("draftText"));
            const QJsonValue failure = o.value(QStringLiteral("failure"));
            // The name must match the identifier inside, because remove finds a file by that name
            // alone; a renamed copy would come back on every load.
            if (id && draft.isString() && failure.isString() &&
                info.completeBaseName() == uuidUpper(*id)) {
                r = QuickReplyRecovery{*id, draft.toString(), failure.toString()};
            }
        }
        if (r) {
            out.append(*r);
        } else {
            // Only the file name is logged, not the text of the draft.
            qCWarning(lcNotifications).noquote()
                << "[Notifications] dropped an unreadable reply draft:" << info.fileName();
            QFile::remove(info.absoluteFilePath());
        }
    }
    return out;
}

}  // namespace corvanta::desktop
