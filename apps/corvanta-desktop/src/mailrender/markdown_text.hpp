#pragma once

// Inline markdown of a message's text as a small, safe rich-text fragment: every character of
// the text is escaped, and the only markup ever emitted is emphasis (<em>), strong (<strong>),
// code spans (<code>) and links (<a href>) whose address is http, https or mailto. Block syntax
// (headings, lists, quotes), images, raw HTML and links to any other scheme stay literal text;
// line breaks and runs of spaces are kept as written. Pure; any thread.

#include <QString>

namespace corvanta::desktop {

// The fragment's inline markup, wrapped in one span that keeps the text's white space.
QString markdownInlineHtml(const QString& text);

// Whether a link of the text may become a link: http, https or mailto, with nothing but a
// scheme's own characters before the colon.
bool markdownLinkAllowed(const QString& destination);

}  // namespace corvanta::desktop
