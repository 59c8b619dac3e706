/*
 * Decides whether SVG markup may be drawn by reading it once as XML, without rendering it. The
 * length is checked first, so oversized text is never parsed. Attribute values and character data
 * then go through the reference checks, and the first offence ends the reading with a refusal.
 */
#include "images/svg_markup.hpp"

#include <QXmlStreamReader>

namespace corvanta::desktop {
namespace {

// Every "url(" in the text is followed (after blanks and an opening quote) by "#".
bool logoUrlsAreFragments(QStringView text) {
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(u"url(", from, Qt::CaseInsensitive);
        if (at < 0) {
            return true;
        }
        qsizetype i = at + 4;
        while (i < text.size() && (text[i].isSpace() || text[i] == u'"' || text[i] == u'\'')) {
            ++i;
        }
        if (i >= text.size() || text[i] != u'#') {
            return false;
        }
        from = i;
    }
}

bool logoHrefIsLocal(QStringView value) {
    const QStringView v = value.trimmed();
    return v.startsWith(u'#') || v.startsWith(u"data:", Qt::CaseInsensitive);
}

}  // namespace

bool svgMarkupAcceptable(const QString& markup) {
    if (markup.isEmpty() || markup.size() > kMaxSvgMarkupLength) {
        return false;
    }
    QXmlStreamReader xml(markup);
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::EntityReference:
                return false;
            case QXmlStreamReader::StartElement:
                for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                    // The name comes without its namespace prefix, so xlink:href is checked as
                    // well as href.
                    if (attribute.name() == QLatin1String("href") &&
                        !logoHrefIsLocal(attribute.value())) {
                        return false;
                    }
                    if (!logoUrlsAreFragments(attribute.value())) {
                        return false;
                    }
                }
                break;
            case QXmlStreamReader::Characters:
                if (!logoUrlsAreFragments(xml.text()) ||
                    xml.text().contains(u"@import", Qt::CaseInsensitive)) {
                    return false;
                }
                break;
            default:
                break;
        }
    }
    // The loop also ends on a parse error, so only this check tells broken markup from a complete
    // document.
    return !xml.hasError();
}

}  // namespace corvanta::desktop
