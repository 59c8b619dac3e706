/*
 * Holds the state of the preview window: the items, the one shown, and what can be drawn of each.
 * present() replaces the items and starts loading them one after another, beginning with the one
 * clicked. Each answer fills in its item's URL, kind and text and emits itemsChanged(), which also
 * announces a change of the current item. A session number, raised by each presentation that has
 * items, makes answers meant for an earlier one leave the new items alone.
 */
#include "thread/detail/attachment_preview.hpp"

#include <corvanta/html_text.hpp>

#include <QFile>
#include <QMimeDatabase>
#include <QPointer>
#include <QStringDecoder>

#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

namespace {

// Image types the window draws itself.
bool drawnImageType(const QString& type) {
    static const QSet<QString> types{
        QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/jpg"),
        QStringLiteral("image/gif"), QStringLiteral("image/bmp"),  QStringLiteral("image/webp"),
    };
    return types.contains(type);
}

QString kindOfType(const QString& type) {
    if (drawnImageType(type)) {
        return QStringLiteral("image");
    }
    if (type == QLatin1String("application/pdf")) {
        return QStringLiteral("pdf");
    }
    return {};
}

QString readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.read(AttachmentPreview::kTextLimit);
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The limit can cut a multi-byte character in half; the decoder keeps the incomplete tail in
    // its state instead of putting a replacement character at the end.
    QString text = utf8(bytes);
    // Reached when the file goes on past the limit; one of exactly kTextLimit bytes gets no
    // ellipsis.
    if (!file.atEnd()) {
        text += QStringLiteral("\n…");
    }
    return text;
}

}  // namespace

// The mail's type is tried first, then the type seen in the file, so a PDF sent as
// "application/octet-stream" still gives "pdf". Text is tested last: a PDF labelled "text/plain"
// is then shown as a PDF and not as raw characters.
QString AttachmentPreview::previewKind(const QString& path, const QString& mimeType) {
    const QString given = mimeType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (QString kind = kindOfType(given); !kind.isEmpty()) {
        return kind;
    }
    const QMimeDatabase mimes;
    const QMimeType seen = mimes.mimeTypeForFile(path);
    if (QString kind = kindOfType(seen.name()); !kind.isEmpty()) {
        return kind;
    }
    if (given.startsWith(QLatin1String("text/")) || seen.inherits(QStringLiteral("text/plain"))) {
        return QStringLiteral("text");
    }
    return QStringLiteral("none");
}

// An empty list changes nothing and does not call the completion. An index outside the list is
// moved to its nearest end.
void AttachmentPreview::present(const QList<MessageFileAttachment>& attachments, int startIndex,
                                Loader loader, Completion completion) {
    if (attachments.isEmpty()) {
        return;
    }
    const quint64 session = ++session_;
    const int start = std::clamp(startIndex, 0, int(attachments.size()) - 1);
    items_.clear();
    for (const MessageFileAttachment& a : attachments) {
        items_.push_back(Item{a,
                              a.filename.isEmpty()
                                  ? QStringLiteral("Attachment")
                                  : QString::fromStdString(corvanta_core::single_line_display_text(
                                        a.filename.toStdString())),
                              {},
                              {},
                              {}});
        items_.last().kind = QStringLiteral("loading");
    }
    current_ = start;
    emit itemsChanged();
    setVisible(true);
    // The clicked item loads first: start 2 of four gives the order 2, 0, 1, 3.
    QList<int> order{start};
    for (int i = 0; i < attachments.size(); ++i) {
        if (i != start) {
            order << i;
        }
    }
    loadFrom(session, std::move(order), 0, std::move(loader), std::move(completion));
}

// Loads one item and, from its callback, the next, so a presentation has one fetch running at a
// time. The completion belongs to position 0 and is not passed on.
void AttachmentPreview::loadFrom(quint64 session, QList<int> order, int position, Loader loader,
                                 Completion completion) {
    const int index = order.at(position);
    const QPointer<AttachmentPreview> self(this);
    thenOn(this, loader(items_.at(index).attachment),
           [self, session, order, position, index, loader,
            completion](const AttachmentFileResult& result) {
               // The list that opened the window learns about its attachment even when a later
               // presentation has taken the window over; only the window's items wait for their
               // own session.
               if (position == 0 && completion) {
                   completion(result);
               }
               // Tested after the completion, which may itself have opened another presentation.
               // With the session unchanged, items_ is the same list and the index still fits.
               if (!self || self->session_ != session) {
                   return;
               }
               Item& item = self->items_[index];
               if (result) {
                   item.url = *result;
                   item.kind = previewKind(result->toLocalFile(), item.attachment.mimeType);
                   if (item.kind == QLatin1String("text")) {
                       item.text = readText(result->toLocalFile());
                   }
               } else {
                   item.kind = QStringLiteral("failed");
                   item.text = result.error();
               }
               emit self->itemsChanged();
               // A failed item does not end the chain; the others still load.
               if (position + 1 < order.size()) {
                   self->loadFrom(session, order, position + 1, loader, nullptr);
               }
           });
}

void AttachmentPreview::setVisible(bool visible) {
    if (visible != visible_) {
        visible_ = visible;
        emit visibleChanged();
    }
}

void AttachmentPreview::setCurrentIndex(int index) {
    // The ends do not wrap: at the last item showNext() asks for an index past the list and
    // nothing happens.
    if (index < 0 || index >= items_.size() || index == current_) {
        return;
    }
    current_ = index;
    emit itemsChanged();
}

void AttachmentPreview::showNext() {
    setCurrentIndex(current_ + 1);
}

void AttachmentPreview::showPrevious() {
    setCurrentIndex(current_ - 1);
}

QString AttachmentPreview::title() const {
    // With items present current_ is in range, since present() clamps it and setCurrentIndex()
    // checks it; only the empty list needs a test.
    return items_.isEmpty() ? QString() : items_.at(current_).title;
}

QUrl AttachmentPreview::fileUrl() const {
    // Empty while the item is loading and after a failure.
    return items_.isEmpty() ? QUrl() : items_.at(current_).url.value_or(QUrl());
}

QString AttachmentPreview::kind() const {
    return kindAt(current_);
}

QString AttachmentPreview::kindAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index).kind : QString();
}

QString AttachmentPreview::text() const {
    // The file's content for kind "text", the error for kind "failed", otherwise empty.
    return items_.isEmpty() ? QString() : items_.at(current_).text;
}

}  // namespace corvanta::desktop

#include "moc_attachment_preview.cpp"
