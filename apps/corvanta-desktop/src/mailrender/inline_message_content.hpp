#pragma once

// The images of a message made displayable: which image attachments the HTML body refers to
// by content id and which it does not, "cid:" references replaced by data URIs, and the other
// images appended to the body as figures. Pure functions; any thread.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "models/message.hpp"

namespace corvanta::desktop::InlineMessageContent {

struct EmbeddedImage {
    QString attachmentId;
    QString filename;
    // "data:<type>;base64,<bytes>"; refused by `figureHTML` unless of that form.
    QString dataURI;

    friend bool operator==(const EmbeddedImage&, const EmbeddedImage&) = default;
};

// Ids of the inline image attachments whose content id the HTML body names after "cid:".
QSet<QString> referencedInlineImages(const QList<MessageFileAttachment>& attachments,
                                     const std::optional<QString>& messageData);

// Ids of the image attachments not in `excluding`.
QSet<QString> unreferencedImageAttachments(const QList<MessageFileAttachment>& attachments,
                                           const QSet<QString>& excluding);

// The data text with every "cid:<id>" of the HTML body replaced by its data URI; nothing when
// nothing changed or the data is not a body dictionary.
std::optional<QString> embedInlineImages(const std::optional<QString>& messageData,
                                         const QHash<QString, QString>& dataURIsByContentId);

// Whether a data URI is safe inside a double-quoted attribute: "data:image/<subtype>;base64,"
// and strict Base64 after it.
bool isSafeImageDataURI(const QString& dataURI);

// One image as a figure with its file name (or "Attached image") as caption, both escaped;
// nothing for a data URI `isSafeImageDataURI` refuses.
std::optional<QString> figureHTML(const QString& filename, const QString& dataURI);

// The data text with the images appended as figures; nothing when there is nothing to append
// or the data is not a body dictionary.
std::optional<QString> appendImageFigures(const std::optional<QString>& messageData,
                                          const QList<EmbeddedImage>& images);

}  // namespace corvanta::desktop::InlineMessageContent
