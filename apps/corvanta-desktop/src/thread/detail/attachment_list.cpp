/*
 * Lists a message's attachments as model rows and carries out the two row actions, preview and
 * opening in the default application. Both actions follow one path: look the id up, mark it as
 * downloading, clear the error line, get the file through actions_.fileOf, then unmark it and
 * report a failure. Preview hands the whole list to AttachmentPreview and hears back through
 * quickLookFinished(). Opening fetches one file and passes it to openFile once
 * attachmentMayRunCode() has found nothing runnable in its name, types or first bytes. Progress is
 * kept by attachment id, not by row, so it survives a change of the list.
 */
#include "thread/detail/attachment_list.hpp"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QPointer>
#include <corvanta/html_text.hpp>

#include "data/deliver_when_done.hpp"
#include "sync/transfer/attachment_cache.hpp"
#include "thread/detail/attachment_preview.hpp"

namespace corvanta::desktop {

namespace {

// File name suffixes the desktop runs, installs or hands to an interpreter.
const QSet<QString>& runnableSuffixes() {
    // Entries are lower case and without a dot, because they are compared with the lower-cased
    // pieces of a file name split at its dots. A new entry in another form would not match.
    static const QSet<QString> suffixes{
        QStringLiteral("desktop"),    QStringLiteral("appimage"), QStringLiteral("sh"),
        QStringLiteral("bash"),       QStringLiteral("zsh"),      QStringLiteral("csh"),
        QStringLiteral("ksh"),        QStringLiteral("fish"),     QStringLiteral("command"),
        QStringLiteral("run"),        QStringLiteral("bin"),      QStringLiteral("elf"),
        QStringLiteral("out"),        QStringLiteral("so"),       QStringLiteral("py"),
        QStringLiteral("pyw"),        QStringLiteral("pl"),       QStringLiteral("rb"),
        QStringLiteral("php"),        QStringLiteral("lua"),      QStringLiteral("tcl"),
        QStringLiteral("js"),         QStringLiteral("mjs"),      QStringLiteral("jar"),
        QStringLiteral("jnlp"),       QStringLiteral("exe"),      QStringLiteral("com"),
        QStringLiteral("msi"),        QStringLiteral("bat"),      QStringLiteral("cmd"),
        QStringLiteral("ps1"),        QStringLiteral("vbs"),      QStringLiteral("wsf"),
        QStringLiteral("deb"),        QStringLiteral("rpm"),      QStringLiteral("flatpak"),
        QStringLiteral("flatpakref"), QStringLiteral("snap"),     QStringLiteral("kwinscript"),
        QStringLiteral("plasmoid"),
    };
    return suffixes;
}

// MIME types of the same, and the types they derive from.
const QStringList& runnableTypes() {
    // Used in two ways: compared with the lower-cased type the mail gave, and passed to
    // QMimeType::inherits(). Entries therefore have to be lower case and without parameters.
    static const QStringList types{
        QStringLiteral("application/x-executable"),
        QStringLiteral("application/x-pie-executable"),
        QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-elf"),
        QStringLiteral("application/x-desktop"),
        QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-sh"),
        QStringLiteral("text/x-shellscript"),
        QStringLiteral("text/x-python"),
        QStringLiteral("text/x-python3"),
        QStringLiteral("application/x-python"),
        QStringLiteral("application/x-perl"),
        QStringLiteral("text/x-perl"),
        QStringLiteral("application/x-ruby"),
        QStringLiteral("application/javascript"),
        QStringLiteral("text/javascript"),
        QStringLiteral("application/java-archive"),
        QStringLiteral("application/x-java-archive"),
        QStringLiteral("application/x-java-jnlp-file"),
        QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-appimage"),
        QStringLiteral("application/x-msdownload"),
        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdos-program"),
        QStringLiteral("application/x-msi"),
        QStringLiteral("application/vnd.debian.binary-package"),
        QStringLiteral("application/x-rpm"),
        QStringLiteral("application/vnd.flatpak"),
        QStringLiteral("application/vnd.flatpak.ref"),
        QStringLiteral("application/vnd.snap"),
    };
    return types;
}

// An invalid type, which the database returns for a name it does not know, counts as not running.
// attachmentMayRunCode() therefore also looks the given name up in the list directly.
bool typeRuns(const QMimeType& type) {
    if (!type.isValid()) {
        return false;
    }
    for (const QString& name : runnableTypes()) {
        // inherits() is true for the type itself as well as for its ancestors, so a more specific
        // type that derives from a listed one is caught without an entry of its own.
        if (type.inherits(name)) {
            return true;
        }
    }
    return false;
}

// The first bytes of a program or launcher: ELF (AppImages too), a Windows program, a script's
// "#!", a launcher's group header on one of its first lines.
bool bytesRun(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    // A bounded read keeps the check cheap for large files; the signatures sit at the very start,
    // and the launcher header is looked for within the same 4096 bytes.
    const QByteArray head = file.read(4096);
    // The literal is split because E is a hexadecimal digit: written in one piece, the escape
    // would take it in as well and no longer mean the single byte 0x7f.
    if (head.startsWith("\x7f"
                        "ELF") ||
        head.startsWith("MZ") || head.startsWith("#!")) {
        return true;
    }
    for (const QByteArray& line : head.split('\n')) {
        // Trimming lets the header match with a carriage return at the line's end or blanks around
        // it. Comments or empty lines may come before it, so it is not expected at byte 0.
        if (line.trimmed() == "[Desktop Entry]") {
            return true;
        }
    }
    return false;
}

// The name as drawn: on one line, bidi overrides removed ("report<RLO>lmth.txt" would read
// "reporttxt.html").
QString shownName(const QString& filename) {
    return QString::fromStdString(corvanta_core::single_line_display_text(filename.toStdString()));
}

QString displayName(const MessageFileAttachment& a) {
    return a.filename.isEmpty() ? QStringLiteral("Attachment") : shownName(a.filename);
}

}  // namespace

std::function<QFuture<AttachmentFileResult>(const MessageFileAttachment&, const QUuid&)>
attachmentFilesOf(std::shared_ptr<AttachmentCache> cache) {
    // The returned function shares ownership of the cache, which stays alive as long as a copy of
    // the function does. The continuation has no context object and may run on the thread that
    // finishes the future, so it works on its argument alone and turns the cache's error into
    // display text.
    return [cache = std::move(cache)](const MessageFileAttachment& attachment,
                                      const QUuid& messageId) {
        return cache->attachmentFileURL(attachment, messageId)
            .then([](const std::expected<QUrl, AttachmentAccessError>& r) -> AttachmentFileResult {
                if (!r) {
                    return std::unexpected(QString::fromStdString(r.error().display()));
                }
                return *r;
            });
    };
}

QString attachmentIconName(const QString& mimeType) {
    if (mimeType == QLatin1String("application/pdf")) {
        return QStringLiteral("doc.richtext");
    }
    if (mimeType.startsWith(QLatin1String("image/"))) {
        return QStringLiteral("photo");
    }
    if (mimeType.startsWith(QLatin1String("audio/"))) {
        return QStringLiteral("waveform");
    }
    if (mimeType.startsWith(QLatin1String("video/"))) {
        return QStringLiteral("film");
    }
    return QStringLiteral("doc");
}

// Below 1000 the count is written out so that one reads "1 byte" and 999 reads "999 bytes". From
// 1000 on, units are powers of ten with one decimal: 1500 gives "1.5 kB" in an English locale.
QString attachmentSizeText(qint64 bytes) {
    if (bytes < 1000) {
        return QLocale().toString(bytes) +
               (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// The checks run from cheap to costly and the first hit decides: name, given type, type seen by
// the database, raw bytes. The file must already be on disk, since the last two read it. Each
// check can only add a refusal, so a harmless given type does not outweigh a runnable name.
bool attachmentMayRunCode(const QString& path, const QString& mimeType) {
    const QFileInfo info(path);
    // "archive.tar.sh" runs as a script: every suffix counts, not only the last.
    const QStringList parts = info.fileName().toLower().split(QLatin1Char('.'));
    // Part 0 is the text before the first dot and is skipped, so a file named just "sh" does not
    // match here. A name like ".desktop" splits into an empty part and "desktop", and does match.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (runnableSuffixes().contains(parts.at(i).trimmed())) {
            return true;
        }
    }
    const QMimeDatabase mimes;
    // Parameters are cut off before comparing: "Text/X-Python; charset=utf-8" becomes
    // "text/x-python".
    const QString given = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (runnableTypes().contains(given) || typeRuns(mimes.mimeTypeForName(given))) {
        return true;
    }
    // The default mode takes the name into account, so a script named "notes.txt" may pass as
    // plain text. The second lookup goes by content alone and is not swayed by the name.
    if (typeRuns(mimes.mimeTypeForFile(path, QMimeDatabase::MatchDefault)) ||
        typeRuns(mimes.mimeTypeForFile(path, QMimeDatabase::MatchContent))) {
        return true;
    }
    return bytesRun(path);
}

MessageAttachmentList::MessageAttachmentList(AttachmentActions actions, QUuid messageId,
                                             QList<MessageFileAttachment> attachments,
                                             QObject* parent)
    : QAbstractListModel(parent),
      actions_(std::move(actions)),
      messageId_(messageId),
      attachments_(std::move(attachments)) {}

int MessageAttachmentList::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(attachments_.size());
}

QHash<int, QByteArray> MessageAttachmentList::roleNames() const {
    // Views bind to these names, so a change here has to be made in them too.
    return {{AttachmentIdRole, "attachmentId"}, {FileNameRole, "fileName"},
            {SizeTextRole, "sizeText"},         {IconRole, "iconName"},
            {DownloadingRole, "downloading"},   {ToolTipRole, "toolTip"}};
}

QVariant MessageAttachmentList::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const MessageFileAttachment& a = attachments_.at(index.row());
    switch (role) {
        case AttachmentIdRole:
            return a.id;
        case FileNameRole:
            return displayName(a);
        case SizeTextRole:
            // The size is optional; an unknown one gives an empty text rather than "0 bytes".
            return a.size ? attachmentSizeText(*a.size) : QString();
        case IconRole:
            return attachmentIconName(a.mimeType);
        case DownloadingRole:
            return downloading_.contains(a.id);
        case ToolTipRole:
            return QStringLiteral("Quick Look ") + shownName(a.filename);
        default:
            return {};
    }
}

// An equal list returns early, which spares the views a reset. Since a reset may rebuild every
// row, this matters when the caller syncs often without a real change.
void MessageAttachmentList::setAttachments(QList<MessageFileAttachment> attachments) {
    if (attachments == attachments_) {
        return;
    }
    // Compared before the move below replaces the old list; the signal goes out after the reset,
    // so listeners read the new count.
    const bool countChanges = attachments.size() != attachments_.size();
    beginResetModel();
    attachments_ = std::move(attachments);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
}

// The pointer leads into attachments_ and holds only until setAttachments() replaces the list.
// Callers that wait for a fetch copy the attachment or look it up again by id.
const MessageFileAttachment* MessageAttachmentList::find(const QString& attachmentId) const {
    for (const MessageFileAttachment& a : attachments_) {
        if (a.id == attachmentId) {
            return &a;
        }
    }
    return nullptr;
}

void MessageAttachmentList::setDownloading(const QString& attachmentId, bool on) {
    // True only when the state really changes, so repeated calls emit nothing. The id may have
    // left the list meanwhile; the set is then updated without any row being announced.
    if (on ? !downloading_.contains(attachmentId) : downloading_.contains(attachmentId)) {
        if (on) {
            downloading_.insert(attachmentId);
        } else {
            downloading_.remove(attachmentId);
        }
        for (int i = 0; i < attachments_.size(); ++i) {
            if (attachments_.at(i).id == attachmentId) {
                emit dataChanged(index(i), index(i), {DownloadingRole});
            }
        }
    }
}

void MessageAttachmentList::setError(const QString& text) {
    if (text != error_) {
        error_ = text;
        emit errorMessageChanged();
    }
}

// A row already fetching ignores the click, so one attachment has at most one action running. The
// mark set here is taken off by quickLookFinished(), which every answer goes through.
void MessageAttachmentList::quickLook(const QString& attachmentId) {
    const MessageFileAttachment* found = find(attachmentId);
    if (found == nullptr || downloading_.contains(attachmentId)) {
        return;
    }
    setDownloading(attachmentId, true);
    setError({});
    int start = 0;
    for (int i = 0; i < attachments_.size(); ++i) {
        if (attachments_.at(i).id == attachmentId) {
            start = i;
            break;
        }
    }
    // The preview may answer after this list is gone, because it reports the first attachment even
    // when another presentation has taken over. The guarded pointer turns that late answer into
    // nothing.
    const QPointer<MessageAttachmentList> self(this);
    const auto finished = [self, attachmentId](const AttachmentFileResult& result) {
        if (self) {
            self->quickLookFinished(attachmentId, result);
        }
    };
    // Without a preview or a fetcher the failure is reported at once through the same route, so
    // the row does not stay marked as downloading.
    if (actions_.preview == nullptr || !actions_.fileOf) {
        finished(std::unexpected(QString()));
        return;
    }
    actions_.preview->present(
        attachments_, start,
        [fileOf = actions_.fileOf, messageId = messageId_](const MessageFileAttachment& a) {
            return fileOf(a, messageId);
        },
        finished);
}

void MessageAttachmentList::quickLookFinished(const QString& attachmentId,
                                              const AttachmentFileResult& result) {
    setDownloading(attachmentId, false);
    if (!result) {
        // Looked up again because the list may have changed during the load; an attachment that
        // left it, or has no name, reads "Couldn't open attachment". The error text in the result
        // is not shown.
        const MessageFileAttachment* found = find(attachmentId);
        const QString name = found != nullptr && !found->filename.isEmpty()
                                 ? shownName(found->filename)
                                 : QStringLiteral("attachment");
        setError(QStringLiteral("Couldn't open ") + name);
    }
}

void MessageAttachmentList::openInDefaultApp(const QString& attachmentId) {
    const MessageFileAttachment* found = find(attachmentId);
    if (found == nullptr || downloading_.contains(attachmentId)) {
        return;
    }
    // A copy, since the pointer from find() would dangle if setAttachments() ran before the fetch
    // ends.
    const MessageFileAttachment attachment = *found;
    setDownloading(attachmentId, true);
    setError({});
    if (!actions_.fileOf) {
        setError(QStringLiteral("Attachment downloads are unavailable while sync is stopped."));
        setDownloading(attachmentId, false);
        return;
    }
    thenOn(
        this, actions_.fileOf(attachment, messageId_),
        [this, attachment](const AttachmentFileResult& file) {
            // The order matters: the file exists only on success, and it has to be judged before
            // openFile gets it. A missing openFile is reported like a failed opening.
            if (!file) {
                setError(file.error());
            } else if (attachmentMayRunCode(file->toLocalFile(), attachment.mimeType)) {
                // Opening it could start a program from a stranger's mail: the preview
                // shows it instead.
                setError(QStringLiteral("“%1” could run a program, so it isn't opened. Use Quick "
                                        "Look to see it.")
                             .arg(displayName(attachment)));
            } else if (!actions_.openFile || !actions_.openFile(*file)) {
                setError(QStringLiteral("The file couldn’t be opened."));
            }
            // Reached on every branch, so the row takes clicks again whatever the outcome.
            setDownloading(attachment.id, false);
        });
}

}  // namespace corvanta::desktop

#include "moc_attachment_list.cpp"
