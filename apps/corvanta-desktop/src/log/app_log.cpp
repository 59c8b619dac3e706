#include "log/app_log.hpp"

#include <QSettings>
#include <algorithm>

namespace corvanta::desktop {

Q_LOGGING_CATEGORY(lcApp, "app")

namespace {

bool escapedCodePoint(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || cp == 0x200E ||
           cp == 0x200F || cp == 0x2028 || cp == 0x2029 || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069) || (cp >= 0xD800 && cp <= 0xDFFF);
}

void appendEscaped(QString& out, char32_t cp) {
    switch (cp) {
        case u'\n':
            out += QLatin1String("\\n");
            return;
        case u'\r':
            out += QLatin1String("\\r");
            return;
        case u'\t':
            out += QLatin1String("\\t");
            return;
        default:
            break;
    }
    if (cp < 0x80) {
        out += QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
    } else {
        out += QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
    }
}

QtMessageHandler previousHandler = nullptr;

void escapingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (previousHandler != nullptr) {
        previousHandler(type, context, escapedLogText(text));
    }
}

}  // namespace

QString escapedLogText(const QString& text) {
    const auto needs = [](QChar c) { return escapedCodePoint(c.unicode()); };
    if (std::none_of(text.begin(), text.end(), needs)) {
        return text;
    }
    QString out;
    out.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (escapedCodePoint(c.unicode())) {
            appendEscaped(out, c.unicode());
        } else {
            out += c;
        }
    }
    return out;
}

void installLogEscaping() {
    static const bool installed = [] {
        previousHandler = qInstallMessageHandler(escapingHandler);
        return true;
    }();
    (void)installed;
}

void appLogText(const QString& text) {
    qCInfo(lcApp).noquote() << escapedLogText(text);
}

bool verboseLoggingEnabled() {
    static const bool enabled =
        QSettings().value(QStringLiteral("CorvantaVerboseLogging"), false).toBool();
    return enabled;
}

}  // namespace corvanta::desktop
