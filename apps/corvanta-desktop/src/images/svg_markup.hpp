#pragma once

#include <QString>

namespace corvanta::desktop {

// SVG markup longer than this is not drawn (icons and logos are a few kilobytes).
inline constexpr qsizetype kMaxSvgMarkupLength = 256 * 1024;

// Whether SVG markup may reach the SVG renderer: within the length cap, well-formed, no
// document type (so no entities), and no reference outside the document: every href is a
// fragment ("#id") or inline data ("data:"), every url(...) a fragment, no @import.
bool svgMarkupAcceptable(const QString& markup);

}  // namespace corvanta::desktop
