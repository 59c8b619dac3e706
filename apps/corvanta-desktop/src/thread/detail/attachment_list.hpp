#pragma once
// The file attachments under an expanded message card: one row per attachment (icon, name,
// size), the preview window on a click, "Open in Default App" from the row's menu. Bytes are
// fetched only on such an action, into the attachment cache; while a fetch runs its row shows
// progress and takes no clicks, and a failure shows in one line under the list.

#include <QAbstractListModel>
#include <QFuture>
#include <QSet>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>

#include "models/message.hpp"

namespace corvanta::desktop {

class AttachmentCache;
class AttachmentPreview;
class InlineImageContent;

// The cached file of an attachment, or the text of why there is none.
using AttachmentFileResult = std::expected<QUrl, QString>;

struct AttachmentActions {
    // The attachment's file in the cache, downloaded when missing.
    std::function<QFuture<AttachmentFileResult>(const MessageFileAttachment&, const QUuid&)> fileOf;
    // Opens a file in its default application; whether it did.
    std::function<bool(const QUrl&)> openFile;
    // The preview window's state.
    AttachmentPreview* preview = nullptr;
};

// `fileOf` over the attachment cache.
std::function<QFuture<AttachmentFileResult>(const MessageFileAttachment&, const QUuid&)>
attachmentFilesOf(std::shared_ptr<AttachmentCache> cache);

// The body-image operations of the attachment cache over the mail renderer's.
std::shared_ptr<InlineImageContent> mailInlineImageContent();

// The symbol of a MIME type (case-sensitive, as given): "doc.richtext" for exactly
// "application/pdf", "photo", "waveform" and "film" for image, audio and video types, else
// "doc".
QString attachmentIconName(const QString& mimeType);

// The size text: decimal units, as file sizes are shown.
QString attachmentSizeText(qint64 bytes);

// Whether handing the file to the desktop could run a program rather than show a document: a
// launcher (".desktop"), a script, an AppImage, an ELF or Windows program, a Java archive or
// an installer package, told by the file name, the attachment's MIME type, the type the
// system's MIME database sees in the file, and the file's first bytes.
bool attachmentMayRunCode(const QString& path, const QString& mimeType);

class MessageAttachmentList : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

  public:
    enum Role {
        AttachmentIdRole = Qt::UserRole + 1,
        FileNameRole,
        SizeTextRole,
        IconRole,
        DownloadingRole,
        ToolTipRole,
    };
    MessageAttachmentList(AttachmentActions actions, QUuid messageId,
                          QList<MessageFileAttachment> attachments, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The attachments listed change (the body took or gave back an image); fetches running
    // and the error line stay.
    void setAttachments(QList<MessageFileAttachment> attachments);
    [[nodiscard]] const QList<MessageFileAttachment>& attachments() const { return attachments_; }

    // The row's click and "Quick Look": the preview window over the whole list, at this one.
    Q_INVOKABLE void quickLook(const QString& attachmentId);
    // "Open in Default App"; refused for a file that could run a program.
    Q_INVOKABLE void openInDefaultApp(const QString& attachmentId);
    // The preview's answer about the attachment it was opened at.
    void quickLookFinished(const QString& attachmentId, const AttachmentFileResult& result);

    [[nodiscard]] QString errorMessage() const { return error_; }
    [[nodiscard]] int count() const { return int(attachments_.size()); }
    [[nodiscard]] bool isDownloading(const QString& attachmentId) const {
        return downloading_.contains(attachmentId);
    }

  signals:
    void errorMessageChanged();
    void countChanged();

  private:
    [[nodiscard]] const MessageFileAttachment* find(const QString& attachmentId) const;
    void setDownloading(const QString& attachmentId, bool on);
    void setError(const QString& text);

    AttachmentActions actions_;
    QUuid messageId_;
    QList<MessageFileAttachment> attachments_;
    QSet<QString> downloading_;
    QString error_;
};

}  // namespace corvanta::desktop
