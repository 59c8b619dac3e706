/*
 * Checks the helpers behind the desktop interface: theme tokens, colour and shortcut texts, date
 * and time texts, the week start, URL opening, logo checks and symbol drawing. Qt Test calls the
 * private slots in the order they are declared, and a slot ending in _data fills the table whose
 * rows the slot of the same name then fetches one at a time. Several tests work on process-wide
 * objects (Theme, UrlOpener, ImageCache, QSettings), so a value set in one test is visible to the
 * next unless it is put back. The expected date texts also lean on the ICU locale and zone that
 * initTestCase sets before the first test.
 */
#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSettings>
#include <QSvgRenderer>
#include <QTest>
#include <QTimeZone>
#include <algorithm>
#include <memory>

#include "images/image_cache.hpp"
#include "ui/appearance.hpp"
#include "ui/date_formats.hpp"
#include "ui/date_time_text.hpp"
#include "ui/shortcut_text.hpp"
#include "ui/source_logo.hpp"
#include "ui/symbol_icon.hpp"
#include "ui/text_size.hpp"
#include "ui/theme.hpp"
#include "ui/url_opener.hpp"

using namespace corvanta::desktop;

// Qt Test carries table cells as QVariant, so column types that aren't built into Qt are declared
// as metatypes. The macro has to stand outside any namespace, which is why it comes before the
// anonymous one.
Q_DECLARE_METATYPE(DynamicTypeSize)
Q_DECLARE_METATYPE(std::optional<quint32>)

namespace {

// Encodes a plain red square in memory, giving logo tests valid PNG data without a fixture. The
// buffer writes into `bytes`, so `bytes` is declared first and outlives it.
QByteArray tokensPngBase64(int side) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

// Every quoted symbol name the QML gives a symbol: `name:`, `icon:` and `systemImage:` values.
QSet<QString> tokensSymbolNamesIn(const QString& text) {
    QSet<QString> names;
    // The key includes the opening quote, so only a literal written straight after the colon is
    // found. A binding such as `name: root.symbol`, or a name chosen in a conditional expression,
    // isn't collected.
    for (const QString& key : {QStringLiteral("name: \""), QStringLiteral("icon: \""),
                               QStringLiteral("systemImage: \"")}) {
        qsizetype from = 0;
        while ((from = text.indexOf(key, from)) >= 0) {
            // A property of its own line, not `Accessible.name:` and the like.
            const bool own = from == 0 || text[from - 1].isSpace();
            // Moves past the key before the ownership check, because a rejected match would
            // otherwise be found again at the same place and the loop wouldn't end.
            from += key.size();
            if (!own) {
                continue;
            }
            // For `name: "star"` at the start of the text, `from` is now 7 and `end` 11, which
            // gives the four letters of the name. An empty literal has `end` equal to `from`, and
            // a missing closing quote gives -1; both are skipped.
            const qsizetype end = text.indexOf(u'"', from);
            if (end > from) {
                names.insert(text.mid(from, end - from));
            }
        }
    }
    return names;
}

}  // namespace

// Needs Q_OBJECT and the `private slots` section, since Qt Test finds its functions through the
// meta-object. A new test that changes a shared object should put the old value back for the tests
// declared after it.
class UiTokensTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // Settings outlive the process, so values left by an earlier run, such as the stored
        // colour scheme, are dropped before any test reads them.
        QSettings().clear();
        // Fixed locale and zone for the date texts.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        // adoptDefault takes ownership of the zone that createTimeZone allocates, so nothing is
        // deleted here.
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }

    // The appearance-dependent tokens switch with the scheme; the accent stays.
    void tokensFollowTheScheme() {
        Theme& theme = Theme::instance();
        // An explicit override takes the desktop's own preference out of the result, so the
        // colours below are the same on any machine.
        theme.setColorSchemeOverride(ColorSchemeOverride::light);
        QVERIFY(!theme.dark());
        // QColor built from a number ignores the top byte and is opaque, so 0xF7F7F7 also requires
        // full alpha of the token.
        QCOMPARE(theme.appBackground(), QColor(0xF7F7F7));
        QCOMPARE(theme.cardBackground(), QColor(0xFFFFFF));
        QCOMPARE(theme.textPrimary(), QColor(0x1A1A1A));
        QCOMPARE(theme.fieldBorder(), theme.border());
        // Kept so that the accent can be compared across the switch below, not just with its fixed
        // value.
        const QColor lightAccent = theme.accent();
        theme.setColorSchemeOverride(ColorSchemeOverride::dark);
        QVERIFY(theme.dark());
        QCOMPARE(theme.appBackground(), QColor(0x1C1C1C));
        QCOMPARE(theme.cardBackground(), QColor(0x38383A));
        QCOMPARE(theme.labelSecondary(), QColor(0xB3B3B8));
        // The dark border is translucent: 0.12 × 255 is 30.6, so the expected alpha is 31.
        QCOMPARE(theme.border().alpha(), qRound(0.12 * 255));
        QCOMPARE(theme.accent(), lightAccent);
        QCOMPARE(lightAccent, QColor(0x38BAC0));
        // The override is kept for the next launch.
        QCOMPARE(QSettings().value(QString::fromLatin1(Theme::kColorSchemeKey)).toString(),
                 QStringLiteral("dark"));
        // Theme is one instance for the whole process, so without this the later tests would run
        // with the dark override.
        theme.setColorSchemeOverride(ColorSchemeOverride::system);
    }

    // Rows whose text can't be read as a colour expect whatever `#zz` gives. That pins them to the
    // shared fallback without fixing which colour it is.
    void colorTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("hex") << "#38BAC0" << QColor(0x38BAC0);
        QTest::newRow("lower case, line break") << "#38bac0\n" << QColor(0x38BAC0);
        QTest::newRow("every # removed") << "##38BAC0" << QColor(0x38BAC0);
        // QColor itself would read both `#FFF` and the name `gold`. These rows hold colorFromText
        // to a narrower set: six hex digits or a name it knows.
        QTest::newRow("three digits") << "#FFF" << Theme::colorFromText(QStringLiteral("#zz"));
        QTest::newRow("name in capitals") << "Teal" << Theme::colorFromText(QStringLiteral("teal"));
        QTest::newRow("unknown name") << "gold" << Theme::colorFromText(QStringLiteral("#zz"));
    }
    void colorTexts() {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        QCOMPARE(Theme::colorFromText(text), expected);
    }

    // The palette colour in most rows points the other way from the expected answer, so a result
    // taken from the wrong source fails. The order being tested is override first, then the portal
    // value, then the brightness of the window colour.
    void schemeResolution_data() {
        QTest::addColumn<int>("override");
        QTest::addColumn<std::optional<quint32>>("portal");
        QTest::addColumn<QColor>("window");
        QTest::addColumn<bool>("dark");
        // Qt Test checks each cell against its column's type, so an absent portal value has to be
        // a typed empty optional; a bare std::nullopt wouldn't match.
        const std::optional<quint32> none;
        QTest::newRow("portal prefers dark")
            << 0 << std::optional<quint32>(1) << QColor(Qt::white) << true;
        QTest::newRow("portal prefers light")
            << 0 << std::optional<quint32>(2) << QColor(Qt::black) << false;
        QTest::newRow("no preference: dark palette")
            << 0 << std::optional<quint32>(0) << QColor(0x202020) << true;
        QTest::newRow("no portal: light palette") << 0 << none << QColor(0xEFEFEF) << false;
        // A portal value outside 0 to 2 counts as no preference, so the decision falls to the
        // window colour, here nearly black and therefore dark.
        QTest::newRow("unknown portal value")
            << 0 << std::optional<quint32>(7) << QColor(0x101010) << true;
        QTest::newRow("override light wins")
            << 1 << std::optional<quint32>(1) << QColor(Qt::black) << false;
        QTest::newRow("override dark wins")
            << 2 << std::optional<quint32>(2) << QColor(Qt::white) << true;
    }
    void schemeResolution() {
        QFETCH(int, override);
        QFETCH(std::optional<quint32>, portal);
        QFETCH(QColor, window);
        QFETCH(bool, dark);
        // The table stores the override as a plain number, so its rows depend on the enumerators'
        // values: 0 follows the system, 1 is light and 2 is dark. Reordering the enum would change
        // what the rows test.
        QCOMPARE(resolveDarkScheme(static_cast<ColorSchemeOverride>(override), portal, window),
                 dark);
    }

    // The second argument tells whether the desktop has animations on. Motion is reduced when the
    // app's setting asks for it or when that argument is false; an unknown value reduces nothing.
    void reduceMotion() {
        QVERIFY(!resolveReduceMotion(false, std::nullopt));
        QVERIFY(!resolveReduceMotion(false, true));
        QVERIFY(resolveReduceMotion(false, false));
        QVERIFY(resolveReduceMotion(true, true));
        Theme& theme = Theme::instance();
        theme.setReduceMotionSetting(true);
        QVERIFY(theme.reduceMotion());
        // Reduced motion turns the gentle duration to 0, while quickMsAlways keeps its 120 ms
        // regardless of the setting.
        QCOMPARE(theme.gentleMs(), 0);
        QCOMPARE(theme.quickMsAlways(), 120);
        theme.setReduceMotionSetting(false);
        QCOMPARE(theme.gentleMs(), 350);
    }

    // The expected sizes fit rounding the multiplier to the nearest tenth and clamping at both
    // ends. So 0.84 becomes 0.8 (small), 0.86 becomes 0.9 (medium), 1.18 becomes 1.2 (xxLarge),
    // and 2.0 stays at the largest size.
    void textSizes_data() {
        QTest::addColumn<double>("multiplier");
        QTest::addColumn<DynamicTypeSize>("size");
        using S = DynamicTypeSize;
        QTest::newRow("0.5") << 0.5 << S::small;
        QTest::newRow("0.8") << 0.8 << S::small;
        QTest::newRow("0.84") << 0.84 << S::small;
        QTest::newRow("0.86") << 0.86 << S::medium;
        // Such a value comes from adding tenths in floating point. It has to land on the same step
        // as 0.9, which an exact comparison would miss.
        QTest::newRow("0.9000000000000001") << 0.9000000000000001 << S::medium;
        QTest::newRow("1.0") << 1.0 << S::large;
        QTest::newRow("1.04") << 1.04 << S::large;
        QTest::newRow("1.05 rounds half away") << 1.05 << S::xLarge;
        QTest::newRow("1.12") << 1.12 << S::xLarge;
        QTest::newRow("1.18") << 1.18 << S::xxLarge;
        QTest::newRow("1.26") << 1.26 << S::xxxLarge;
        QTest::newRow("2.0") << 2.0 << S::xxxLarge;
        // NaN compares false with everything, so it needs a defined outcome; the smallest size is
        // expected.
        QTest::newRow("NaN") << std::nan("") << S::small;
    }
    void textSizes() {
        QFETCH(double, multiplier);
        QFETCH(DynamicTypeSize, size);
        QCOMPARE(dynamicTypeSize(multiplier), size);
    }

    void themeFontsFollowTextSize() {
        Theme& theme = Theme::instance();
        theme.setTextSizeMultiplier(1.2);
        QCOMPARE(theme.body(), 22);  // 18 × 1.2, rounded
        // This size is exempt from the multiplier: scaled by 1.2 it would be 48.
        QCOMPARE(theme.display40(), 40);
        // Back to the neutral multiplier, both to show that the sizes return and to leave the
        // shared theme unscaled.
        theme.setTextSizeMultiplier(1.0);
        QCOMPARE(theme.body(), 18);
    }

    // Weekdays count from 1 for Sunday to 7 for Saturday, so the system's Monday is 2. Stored
    // values that aren't a recognised choice (3, -1 or text) give the system's day, just as a
    // missing key does.
    void weekStart_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("firstWeekday");  // with the system's weeks starting on Monday
        QTest::newRow("absent") << QVariant() << 2;
        QTest::newRow("0 follows the system") << QVariant(0) << 2;
        QTest::newRow("1 Sunday") << QVariant(1) << 1;
        QTest::newRow("7 Saturday") << QVariant(7) << 7;
        QTest::newRow("3 is no case") << QVariant(3) << 2;
        QTest::newRow("negative") << QVariant(-1) << 2;
        QTest::newRow("text") << QVariant(QStringLiteral("monday")) << 2;
    }
    void weekStart() {
        QFETCH(QVariant, stored);
        QFETCH(int, firstWeekday);
        QSettings settings;
        // The settings keep what the previous row wrote, so the key is removed first. Otherwise
        // the row without a value would read an old one.
        settings.remove(QString::fromLatin1(kWeekStartKey));
        if (stored.isValid()) {
            settings.setValue(QString::fromLatin1(kWeekStartKey), stored);
        }
        // The calendar passed in starts on Saturday: `system` must not keep that.
        Calendar passed;
        passed.firstWeekday = 7;
        // The last argument is the system's first weekday. With nothing stored the result must be
        // that 2, not the 7 already in the calendar; with 1 stored it is 1.
        QCOMPARE(weekStartApplied(storedWeekStart(settings), passed, 2).firstWeekday, firstWeekday);
    }

    void shortcutTexts_data() {
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<QString>("text");
        // The Mac symbols map onto Qt's modifier names: ⌘ becomes Ctrl, ⌃ becomes Meta, ⌥ becomes
        // Alt and ⇧ becomes Shift. Text already in Qt's portable form passes through.
        QTest::newRow("command") << "⌘K"
                                 << "Ctrl+K";
        QTest::newRow("command shift") << "⌘⇧N"
                                       << "Ctrl+Shift+N";
        QTest::newRow("option") << "⌥↩"
                                << "Alt+Return";
        QTest::newRow("control") << "⌃⌘F"
                                 << "Meta+Ctrl+F";
        QTest::newRow("portable") << "Ctrl+Shift+K"
                                  << "Ctrl+Shift+K";
        QTest::newRow("lower-case key") << "⌘e"
                                        << "Ctrl+E";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void shortcutTexts() {
        QFETCH(QString, shortcut);
        QFETCH(QString, text);
        // NativeText orders modifiers the desktop's way; compare as sets of parts.
        auto parts = [](const QString& s) {
            // Sorting the parts makes `Shift+Ctrl+N` and `Ctrl+Shift+N` the same list: Ctrl, N,
            // Shift.
            QStringList list = s.split(u'+', Qt::SkipEmptyParts);
            list.sort();
            return list;
        };
        QCOMPARE(parts(shortcutText(shortcut)), parts(text));
    }

    // Each URL is tried under three rules. Content links may use http or https with a host, or a
    // mailto with an address; cloud-given links need https without user info; the development rule
    // adds plain http to a loopback host.
    void urlOpener_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("content");
        QTest::addColumn<bool>("cloud");
        // Cloud-given, when loopback http is allowed (a development build).
        QTest::addColumn<bool>("cloudDevelopment");
        QTest::newRow("https") << "https://corvanta.app/x" << true << true << true;
        QTest::newRow("http") << "http://example.com/" << true << false << false;
        // QUrl lower-cases the scheme while parsing, so this row behaves like the plain https one.
        QTest::newRow("HTTPS in capitals") << "HTTPS://example.com/" << true << true << true;
        QTest::newRow("http loopback consent page")
            << "http://127.0.0.1:8888/oauth/authorize?state=s" << true << false << true;
        QTest::newRow("http ::1") << "http://[::1]:8888/oauth/authorize" << true << false << true;
        QTest::newRow("http localhost") << "http://localhost:8888/panel" << true << false << true;
        QTest::newRow("http other host")
            << "http://accounts.example.com/oauth/authorize" << true << false << false;
        // User info rules out a cloud-given link even on a loopback host with the development rule
        // on, while the same URL is still accepted from content.
        QTest::newRow("http loopback with user info")
            << "http://u:p@127.0.0.1:8888/oauth/authorize" << true << false << false;
        QTest::newRow("https with user info")
            << "https://u@corvanta.app/x" << true << false << false;
        QTest::newRow("mailto") << "mailto:ann@example.com" << true << false << false;
        QTest::newRow("empty mailto") << "mailto:" << false << false << false;
        QTest::newRow("file") << "file:///etc/passwd" << false << false << false;
        QTest::newRow("own scheme") << "corvanta://activity/1" << false << false << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false << false << false;
        QTest::newRow("relative") << "/changelog" << false << false << false;
        QTest::newRow("https without host") << "https:///x" << false << false << false;
    }
    void urlOpener() {
        QFETCH(QString, url);
        QFETCH(bool, content);
        QFETCH(bool, cloud);
        QFETCH(bool, cloudDevelopment);
        QList<QUrl> opened;
        // The backend stands in for the desktop's URL handler and records what reaches it. It
        // reports success each time, so a false result must come from the opener's own checks.
        UrlOpener::shared().setBackend([&](const QUrl& u) {
            opened << u;
            return true;
        });
        // The starting value may differ between builds, so it is saved here and put back at the
        // end instead of assuming false.
        const bool before = UrlOpener::shared().allowsLoopbackHttp();
        UrlOpener::shared().setAllowsLoopbackHttp(false);
        QCOMPARE(UrlOpener::shared().open(QUrl(url)), content);
        QCOMPARE(UrlOpener::shared().openCloudGiven(QUrl(url)), cloud);
        UrlOpener::shared().setAllowsLoopbackHttp(true);
        QCOMPARE(UrlOpener::shared().openCloudGiven(QUrl(url)), cloudDevelopment);
        // Counts the hand-overs as well as the return values. The http loopback row is accepted by
        // the first and third calls, so exactly two URLs must have arrived; a refused one must not
        // reach the backend.
        QCOMPARE(opened.size(), int(content) + int(cloud) + int(cloudDevelopment));
        UrlOpener::shared().setAllowsLoopbackHttp(before);
        // The recorder refers to a list that ends with this function, so an empty backend takes
        // its place in the shared opener.
        UrlOpener::shared().setBackend({});
    }

    // Positive values lie in the past and negative ones in the future. The two sides differ near
    // zero: anything under 60 s ago reads "Now", but one second ahead is already counted.
    void relativeTimes_data() {
        QTest::addColumn<double>("ago");
        QTest::addColumn<QString>("text");
        QTest::newRow("just now") << 0.0 << "Now";
        QTest::newRow("59.9 s ago") << 59.9 << "Now";
        QTest::newRow("60 s ago") << 60.0 << "1 min. ago";
        QTest::newRow("1 s ahead") << -1.0 << "in 1 sec.";
        QTest::newRow("3 h ago") << 3 * 3600.0 << "3 hr. ago";
        QTest::newRow("2 days ahead") << -2 * 86400.0 << "in 2 days";
    }
    void relativeTimes() {
        QFETCH(double, ago);
        QFETCH(QString, text);
        // A fixed "now" keeps the result independent of the clock. For the row 1 s ahead, `ago` is
        // -1, so subtracting it gives an instant one second later.
        const Instant now{1'750'000'000.0};
        QCOMPARE(relativeTimeString(Instant{now.secondsSince1970 - ago}, now), text);
    }

    void dateTexts() {
        const Instant t{1'735'732'800.0};  // 2025-01-01 12:00 UTC, a Wednesday
        QCOMPARE(formatDate(DateText::mediumDate, t), QStringLiteral("Jan 1, 2025"));
        QCOMPARE(formatDate(DateText::fullDate, t), QStringLiteral("Wednesday, January 1, 2025"));
        QCOMPARE(formatDate(DateText::weekdayMonthDay, t), QStringLiteral("Wednesday, January 1"));
        QCOMPARE(formatDate(DateText::monthYear, t), QStringLiteral("January 2025"));
        QCOMPARE(formatDate(DateText::monthDay, t), QStringLiteral("Jan 1"));
        // Only the start is compared, because the character between the time and PM depends on
        // ICU's locale data.
        QVERIFY(formatDate(DateText::shortTime, t).startsWith(QStringLiteral("12:00")));
        // An instant that isn't a number gives an empty text instead of a formatted date.
        QVERIFY(formatDate(DateText::mediumDate, Instant{std::nan("")}).isEmpty());
        // The time beside a date reads as the time alone does.
        const QString time = formatDate(DateText::shortTime, t);
        QCOMPARE(formatDate(DateText::mediumDateShortTime, t),
                 QStringLiteral("Jan 1, 2025, ") + time);
        QCOMPARE(formatDate(DateText::longDateShortTime, t),
                 QStringLiteral("January 1, 2025 at ") + time);
    }

    // ICU's dates with a time, in the forms the screens make (the date and time styles, the
    // skeletons of the activity texts): the time is the locale's own short time that
    // timeOfDayText writes, with no narrow no-break space, and the date around it is ICU's.
    void timesBesideDates_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("text");
        // 2026-12-15 18:05 in Berlin.
        const struct {
            // The form is either a style name or an ICU skeleton. In a skeleton, `j` stands for
            // the locale's preferred hour cycle, which is why the same one gives 6:05 PM for en_US
            // and 18:05 for de_DE.
            const char* locale;
            const char* form;
            const char16_t* text;
        } rows[] = {
            {"en_US", "medium", u"Dec 15, 2026, 6:05 PM"},
            {"en_US", "long", u"December 15, 2026 at 6:05 PM"},
            {"en_US", "EEEMMMdjmm", u"Tue, Dec 15, 6:05 PM"},
            {"en_US", "MMMdjmm", u"Dec 15, 6:05 PM"},
            {"en_GB", "medium", u"15 Dec 2026, 18:05"},
            {"en_GB", "long", u"15 December 2026 at 18:05"},
            {"en_GB", "EEEMMMdjmm", u"Tue, 15 Dec, 18:05"},
            {"en_GB", "MMMdjmm", u"15 Dec, 18:05"},
            {"de_DE", "medium", u"15.12.2026, 18:05"},
            {"de_DE", "long", u"15. Dezember 2026 um 18:05"},
            {"de_DE", "EEEMMMdjmm", u"Di., 15. Dez., 18:05"},
            {"de_DE", "MMMdjmm", u"15. Dez., 18:05"},
        };
        for (const auto& r : rows) {
            QTest::addRow("%s %s", r.locale, r.form)
                << QString::fromLatin1(r.locale) << QString::fromLatin1(r.form)
                << QString::fromUtf16(r.text);
        }
    }
    void timesBesideDates() {
        QFETCH(QString, locale);
        QFETCH(QString, form);
        QFETCH(QString, text);
        const icu::Locale icuLocale(locale.toLatin1().constData());
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> format;
        if (form == QLatin1String("medium") || form == QLatin1String("long")) {
            // This factory has no status argument and reports failure by returning null, hence the
            // null check further down beside the status check.
            format.reset(icu::DateFormat::createDateTimeInstance(
                form == QLatin1String("long") ? icu::DateFormat::kLong : icu::DateFormat::kMedium,
                icu::DateFormat::kShort, icuLocale));
        } else {
            std::unique_ptr<icu::DateTimePatternGenerator> generator(
                icu::DateTimePatternGenerator::createInstance(icuLocale, status));
            QVERIFY(U_SUCCESS(status));
            // ICU calls do nothing once the status holds an error, so one status passed through
            // the pattern and the formatter can be checked after both.
            const icu::UnicodeString pattern = generator->getBestPattern(
                icu::UnicodeString(reinterpret_cast<const char16_t*>(form.utf16()),
                                   static_cast<int32_t>(form.size())),
                status);
            format = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
        }
        QVERIFY(U_SUCCESS(status) && format != nullptr);
        // The default zone is UTC, where this instant is 17:05, so the formatter gets its own zone
        // and takes ownership of it.
        format->adoptTimeZone(icu::TimeZone::createTimeZone("Europe/Berlin"));
        const QDateTime at(QDate(2026, 12, 15), QTime(18, 5), QTimeZone("Europe/Berlin"));
        const QLocale qtLocale(locale);
        // ICU dates are milliseconds since 1970 held in a double, the same unit as
        // toMSecsSinceEpoch, so no scaling is needed.
        const QString shown =
            dateTextWithTimeOfDay(*format, static_cast<double>(at.toMSecsSinceEpoch()), qtLocale);
        QCOMPARE(shown, text);
        QVERIFY(shown.contains(timeOfDayText(QTime(18, 5), qtLocale)));
        QVERIFY(!shown.contains(QChar(0x202F)));
        // A date without a time is ICU's text unchanged.
        std::unique_ptr<icu::DateFormat> dateOnly(
            icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
        dateOnly->adoptTimeZone(icu::TimeZone::createTimeZone("Europe/Berlin"));
        icu::UnicodeString icuText;
        dateOnly->format(static_cast<double>(at.toMSecsSinceEpoch()), icuText);
        // The length is passed explicitly because ICU's buffer needn't end in a null character;
        // QString copies the text out of it.
        QCOMPARE(
            dateTextWithTimeOfDay(*dateOnly, static_cast<double>(at.toMSecsSinceEpoch()), qtLocale),
            QString(reinterpret_cast<const QChar*>(icuText.getBuffer()), icuText.length()));
    }

    // A reference is accepted when it stays inside the document, as a `#id` fragment or a data
    // URI. One pointing to another file or host is refused, whether it sits in an attribute, a
    // style sheet or an entity.
    void svgLogos_data() {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<bool>("accepted");
        // Declares the xlink prefix, without which the rows using `xlink:href` wouldn't be
        // well-formed and would fail for another reason than the one they test.
        const QString open = QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
            "width=\"8\" height=\"8\">");
        const QString close = QStringLiteral("</svg>");
        QTest::newRow("plain") << open + "<rect width=\"8\" height=\"8\" fill=\"red\"/>" + close
                               << true;
        QTest::newRow("local gradient")
            << open + "<rect width=\"8\" height=\"8\" fill=\"url(#g)\"/>" + close << true;
        QTest::newRow("local use") << open + "<use xlink:href=\"#a\"/>" + close << true;
        QTest::newRow("inline data image")
            << open + "<image href=\"data:image/png;base64,AAAA\"/>" + close << true;
        QTest::newRow("remote image")
            << open + "<image href=\"http://127.0.0.1:9/x.png\"/>" + close << false;
        QTest::newRow("file image")
            << open + "<image xlink:href=\"file:///etc/x.png\"/>" + close << false;
        QTest::newRow("remote use") << open + "<use xlink:href=\"other.svg#a\"/>" + close << false;
        QTest::newRow("remote fill")
            << open + "<rect fill=\"url(http://x/y#g)\"/>" + close << false;
        QTest::newRow("style import")
            << open + "<style>@import 'http://x/y.css';</style>" + close << false;
        // The space and the quotes inside the parentheses are legal CSS, so a search for the bare
        // text `url(http` would miss this reference.
        QTest::newRow("style remote url")
            << open + "<style>rect{fill:url( 'http://x' )}</style>" + close << false;
        QTest::newRow("entity") << "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>" +
                                       open + "&x;" + close
                                << false;
        QTest::newRow("not xml") << "<svg" << false;
        QTest::newRow("empty") << "" << false;
        // The filler alone is as long as the cap, so the tags around it push the text over. Spaces
        // are valid content, which leaves the length as the only reason to refuse it.
        QTest::newRow("over the cap") << open + QString(kMaxSvgLogoLength, u' ') + close << false;
    }
    void svgLogos() {
        QFETCH(QString, markup);
        QFETCH(bool, accepted);
        QCOMPARE(svgLogoAcceptable(markup), accepted);
    }

    // Logos reach the shared cache only past the check; equal PNG texts share one entry;
    // formats are compared without case.
    void logoImages() {
        // Other code in the process may have filled the shared cache, so counts are taken relative
        // to this one. The `before + 1` below also needs a PNG that nothing earlier has cached.
        const int before = ImageCache::shared().count();
        const QString png = QString::fromLatin1(tokensPngBase64(4));
        QVERIFY(sourceLogoImage({QStringLiteral("Png"), png}).has_value());
        QVERIFY(sourceLogoImage({QStringLiteral("png"), png}).has_value());
        QCOMPARE(ImageCache::shared().count(), before + 1);
        QVERIFY(!sourceLogoImage({QStringLiteral("png"), QStringLiteral("not base64!")}));
        // Valid PNG data labelled as jpeg is refused, so the stated format matters and not only
        // the bytes.
        QVERIFY(!sourceLogoImage({QStringLiteral("jpeg"), png}));
        QCOMPARE(ImageCache::shared().count(), before + 1);
        const QString remote = QStringLiteral(
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">"
            "<image href=\"http://127.0.0.1:9/x.png\" width=\"8\" height=\"8\"/></svg>");
        QVERIFY(!sourceLogoImage({QStringLiteral("SVG"), remote}));
        QCOMPARE(ImageCache::shared().count(), before + 1);
    }

    void initialsAndTints() {
        QCOMPARE(sourceInitial(QStringLiteral("gmail")), QStringLiteral("G"));
        QCOMPARE(sourceInitial(QString()), QString());
        // One grapheme: a base letter with its combining mark, an emoji with its modifier.
        QCOMPARE(sourceInitial(QStringLiteral("e\u0301clair")), QStringLiteral("E\u0301"));
        // The thumb and its skin tone are two code points, or four UTF-16 units. Taking the first
        // QChar would cut a surrogate pair in half.
        QCOMPARE(sourceInitial(QStringLiteral("\U0001F44D\U0001F3FD ok")),
                 QStringLiteral("\U0001F44D\U0001F3FD"));
        QCOMPARE(sourceFallbackColor(QStringLiteral("google")),
                 QColor::fromRgbF(0.86F, 0.2F, 0.18F));
        QCOMPARE(sourceFallbackColor(QStringLiteral("microsoft")),
                 QColor::fromRgbF(0, 0.47F, 0.84F));
        // Source names are matched with case, so the capitalised form gets the neutral grey rather
        // than the red of `google`.
        QCOMPARE(sourceFallbackColor(QStringLiteral("Google")), QColor::fromRgbF(0.5F, 0.5F, 0.5F));
    }

    // Every symbol name the shipped QML uses has a bundled SVG that draws; an unknown name
    // has none (the icon then draws the fallback, which ships too).
    void everySymbolResolves() {
        QSet<QString> names;
        QDirIterator it(QStringLiteral(CORVANTA_DESKTOP_QML_DIR), {QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            names.unite(tokensSymbolNamesIn(QString::fromUtf8(file.readAll())));
        }
        // Guards the loop below, which would pass without checking anything if the directory were
        // wrong or the scan found no names.
        QVERIFY(names.contains(QStringLiteral("exclamationmark.triangle.fill")));
        for (const QString& name : names) {
            const QString path = symbolResourcePath(name);
            QVERIFY2(!path.isEmpty(), qPrintable(name));
            QVERIFY2(QSvgRenderer(path).isValid(), qPrintable(name));
        }
        QVERIFY(symbolResourcePath(QStringLiteral("no.such.symbol")).isEmpty());
        // A name containing path parts must not resolve to a resource outside the symbols.
        QVERIFY(symbolResourcePath(QStringLiteral("../qmldir")).isEmpty());
        QVERIFY(QSvgRenderer(symbolResourcePath(QString::fromLatin1(kFallbackSymbol))).isValid());
    }

    // Symbols are drawn from shared rendered images: painting the same symbol again in another
    // colour, box or pixel ratio draws that colour and extent, never an earlier image.
    void symbolPaintsTakeEachColourAndSize() {
        struct Case {
            qreal side;
            qreal dpr;
            QColor color;
        };
        // The second, third and fourth cases each change one thing from the first: colour, box,
        // then pixel ratio. The last repeats the first, to show that the images made in between
        // haven't replaced it.
        const Case cases[] = {
            {16, 1, Qt::red}, {16, 1, Qt::blue}, {24, 1, Qt::red},
            {16, 2, Qt::red}, {16, 1, Qt::red},
        };
        for (const Case& c : cases) {
            // The image is allocated in physical pixels while painting uses logical ones: side 16
            // at ratio 2 needs 32 pixels.
            const int physical = qRound(c.side * c.dpr);
            QImage target(physical, physical, QImage::Format_ARGB32_Premultiplied);
            target.setDevicePixelRatio(c.dpr);
            target.fill(Qt::transparent);
            {
                // The painter lives in its own block so that it has finished with the image before
                // the pixels are read.
                QPainter painter(&target);
                paintSymbol(&painter, QRectF(0, 0, c.side, c.side), QStringLiteral("star.fill"),
                            c.color, c.dpr);
            }
            // These start values make an empty image fail: with nothing drawn in 16 pixels, the
            // width comes out as -1 - 16 + 1 = -16.
            int left = physical;
            int right = -1;
            bool opaqueInColour = false;
            for (int y = 0; y < physical; ++y) {
                for (int x = 0; x < physical; ++x) {
                    const QColor pixel = target.pixelColor(x, y);
                    if (pixel.alpha() == 0) {
                        continue;
                    }
                    left = std::min(left, x);
                    right = std::max(right, x);
                    // Only fully opaque pixels are compared, since rounding in the premultiplied
                    // format can shift the colour of half-covered edge pixels.
                    if (pixel.alpha() == 255) {
                        QCOMPARE(pixel.rgb(), c.color.rgb());
                        opaqueInColour = true;
                    }
                }
            }
            QVERIFY(opaqueInColour);
            // The symbol must span three quarters of the width: 12 of 16 pixels, 18 of 24, or 24
            // of 32. An image rendered for 16 pixels and drawn unscaled would fall short in the
            // larger targets.
            QVERIFY2(right - left + 1 >= physical * 3 / 4, qPrintable(QString::number(physical)));
        }
    }
};

// Supplies main() with the application object. The moc output is included after it because a
// Q_OBJECT class defined in a source file has no header for moc to process.
QTEST_MAIN(UiTokensTest)
#include "ui_tokens_test.moc"
