#pragma once
// The attachment preview window's state: the attachments of one message, each loaded into the
// cache one after the other (the one clicked first) and shown as an image, a PDF, text or a
// "no preview" page. Presenting again starts a new session; the loads of an earlier one write
// nothing.

#include <QFuture>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

#include "models/message.hpp"
#include "thread/detail/attachment_list.hpp"

namespace corvanta::desktop {

class AttachmentPreview : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(int count READ count NOTIFY itemsChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY itemsChanged)
    Q_PROPERTY(QString title READ title NOTIFY itemsChanged)
    Q_PROPERTY(QUrl fileUrl READ fileUrl NOTIFY itemsChanged)
    // "loading", "image", "pdf", "text", "none" (no preview for the type) or "failed".
    Q_PROPERTY(QString kind READ kind NOTIFY itemsChanged)
    Q_PROPERTY(QString text READ text NOTIFY itemsChanged)

  public:
    using Loader = std::function<QFuture<AttachmentFileResult>(const MessageFileAttachment&)>;
    using Completion = std::function<void(const AttachmentFileResult&)>;

    // Text files are shown up to this many bytes.
    static constexpr qint64 kTextLimit = 512 * 1024;

    explicit AttachmentPreview(QObject* parent = nullptr) : QObject(parent) {}

    // Shows the window over `attachments` at `startIndex` (clamped) and loads them, that one
    // first. `completion` is called once, when that one has loaded or failed, also when a later
    // presentation has replaced this one by then. Nothing for an empty list.
    void present(const QList<MessageFileAttachment>& attachments, int startIndex, Loader loader,
                 Completion completion);

    Q_INVOKABLE void showNext();
    Q_INVOKABLE void showPrevious();
    Q_INVOKABLE void close() { setVisible(false); }

    [[nodiscard]] bool isVisible() const { return visible_; }
    void setVisible(bool visible);
    [[nodiscard]] int count() const { return int(items_.size()); }
    [[nodiscard]] int currentIndex() const { return current_; }
    void setCurrentIndex(int index);
    [[nodiscard]] QString title() const;
    [[nodiscard]] QUrl fileUrl() const;
    [[nodiscard]] QString kind() const;
    [[nodiscard]] QString text() const;
    [[nodiscard]] quint64 session() const { return session_; }
    [[nodiscard]] QString kindAt(int index) const;

    // The preview kind of a loaded file: by the attachment's MIME type, else by the type the
    // MIME database sees in the file.
    static QString previewKind(const QString& path, const QString& mimeType);

  signals:
    void visibleChanged();
    void itemsChanged();

  private:
    struct Item {
        MessageFileAttachment attachment;
        QString title;
        std::optional<QUrl> url;
        QString kind = QStringLiteral("loading");
        QString text;
    };
    void loadFrom(quint64 session, QList<int> order, int position, Loader loader,
                  Completion completion);

    QList<Item> items_;
    int current_ = 0;
    bool visible_ = false;
    quint64 session_ = 0;
};

}  // namespace corvanta::desktop
