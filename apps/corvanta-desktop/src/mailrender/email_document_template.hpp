#pragma once

// The complete, light HTML document a mail body is shown in: the body font and colours, images
// kept inside the view's width and, on request, the quote containers of common mail clients
// hidden. Pure; any thread.

#include <QString>

namespace corvanta::desktop::EmailDocumentTemplate {

extern const QString baseStyleSheet;
extern const QString quotedContentStyleSheet;

// A fragment is wrapped in the document; a whole document ("<html" in it) gets the style
// inserted after its head (or html) tag. Protocol-relative references become https ones and
// the text is trimmed first.
QString document(const QString& html, bool hideQuotedContent);

}  // namespace corvanta::desktop::EmailDocumentTemplate
