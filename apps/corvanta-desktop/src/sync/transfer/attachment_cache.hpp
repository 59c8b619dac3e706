#pragma once

// Attachment bytes on demand: each fetched attachment is kept as a file in a per-message cache
// folder, a message's images are embedded into its body as data URLs, and the attachment list
// of a message stored before that list was kept is fetched again. Fetching needs the provider
// engine; without one these operations fail with `syncUnavailable`.
//
// The cache: <user cache folder>/Corvanta/Attachments/<message id, upper case>/<attachment id,
// sanitized>/<file name, sanitized>. Every folder from "Corvanta" down is private (0700), every
// file 0600; only a regular file is ever handed out. The engine's calls block for a provider
// request, so every operation runs on a pool of its own and answers through a future.

#include <QFuture>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "corvanta/attachment_records.hpp"
#include "corvanta/provider_sync_engine.hpp"
#include "models/message.hpp"

class QThreadPool;

namespace corvanta::desktop {

enum class AttachmentAccessErrorKind {
    syncUnavailable,
    invalidMetadata,
    cacheUnavailable,
    // The provider engine's failure, its text unchanged.
    provider,
    // Writing or reading a cached file failed.
    file,
    // The attachment list is not a list of attachments.
    decoding,
};
[[nodiscard]] corvanta_base::error::Format error_format(AttachmentAccessErrorKind kind) noexcept;

// The first three kinds carry their fixed user-facing text as the message.
struct AttachmentAccessError : corvanta_base::error::Error<AttachmentAccessErrorKind> {
    static AttachmentAccessError syncUnavailable();
    static AttachmentAccessError invalidMetadata();
    static AttachmentAccessError cacheUnavailable();
};

// What the attachment operations use of the provider engine; both calls block.
class AttachmentEngine {
  public:
    virtual ~AttachmentEngine() = default;
    [[nodiscard]] virtual std::expected<corvanta_core::DownloadedAttachment,
                                        corvanta_core::AttachmentError>
    download_attachment(const std::string& message_id, const std::string& attachment_id) = 0;
    [[nodiscard]] virtual std::expected<corvanta_core::AttachmentMetadataResult,
                                        corvanta_core::AttachmentError>
    refresh_message_attachments(const std::string& message_id) = 0;
};

// The core's provider engine behind that interface; none for none.
std::shared_ptr<AttachmentEngine> makeProviderAttachmentEngine(
    std::shared_ptr<corvanta_core::ProviderSyncEngine> engine);

// The provider engine the sync service holds now; none while sync is stopped. Asked on the
// calling thread when an operation starts.
using AttachmentEngineGetter = std::function<std::shared_ptr<AttachmentEngine>()>;

// One image shown below the body rather than in place of a reference.
struct ImagePreview {
    QString attachmentId;
    QString filename;
    QString dataUrl;
};

// The message-rendering operations the body images use.
class InlineImageContent {
  public:
    virtual ~InlineImageContent() = default;
    // The ids of the image attachments the body refers to inline.
    virtual QSet<QString> referencedInlineImages(const QList<MessageFileAttachment>& attachments,
                                                 const QString& messageData) = 0;
    // The ids of the other image attachments.
    virtual QSet<QString> unreferencedImageAttachments(
        const QList<MessageFileAttachment>& attachments, const QSet<QString>& excluding) = 0;
    // The body with each referenced content id replaced by its data URL; none when unchanged.
    virtual std::optional<QString> replacingInlineImages(
        const QString& messageData, const QHash<QString, QString>& replacements) = 0;
    // The body with the previews added; none when nothing was added.
    virtual std::optional<QString> appendingImagePreviews(const QList<ImagePreview>& previews,
                                                          const QString& messageData) = 0;
};

struct ResolvedBodyImages {
    Message message;
    // The attachments the rewritten body shows.
    QSet<QString> shownAttachmentIds;
};

class AttachmentCache {
  public:
    // One image at most, and all images of one message at most, embedded into a body.
    static constexpr qint64 kImageLimit = 10 * 1024 * 1024;
    static constexpr qint64 kMessageImageLimit = 25 * 1024 * 1024;

    struct Options {
        AttachmentEngineGetter engine;
        std::shared_ptr<InlineImageContent> inlineContent;
        // The user's cache folder; QStandardPaths' GenericCacheLocation when empty.
        QString cacheDirectory;
    };

    static std::shared_ptr<AttachmentCache> create(Options options);
    explicit AttachmentCache(Options options);
    AttachmentCache(const AttachmentCache&) = delete;
    AttachmentCache& operator=(const AttachmentCache&) = delete;
    // Waits for the operations in flight.
    ~AttachmentCache();

    // The cached file of the attachment, downloaded first when missing.
    QFuture<std::expected<QUrl, AttachmentAccessError>> attachmentFileURL(
        const MessageFileAttachment& attachment, const QUuid& messageId);
    // The message with its images embedded; never fails (each failure is logged).
    QFuture<ResolvedBodyImages> resolveBodyImages(const Message& message);
    // The message's attachment list as the provider builds it now.
    QFuture<std::expected<QList<MessageFileAttachment>, AttachmentAccessError>>
    refreshAttachmentMetadata(const QUuid& messageId);

    // The attachment's folder name: letters, marks, numbers, "-" and "_" kept, every other
    // character "_", at most 80 characters; never empty.
    static QString sanitizedAttachmentId(const QString& id);
    // The file name: the last path component, "/" and ":" as "-", trimmed, cut to what a file
    // name can hold; "Attachment" for what would be empty, "." or "..".
    static QString sanitizedFileName(const QString& filename);

  private:
    Options options_;
    std::unique_ptr<QThreadPool> pool_;
};

}  // namespace corvanta::desktop
