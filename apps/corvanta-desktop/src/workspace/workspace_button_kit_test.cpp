// The button kit's colours and metrics, style by style and state by state.
#include <QTest>

#include "workspace/button_kit.hpp"

using namespace corvanta::desktop;

namespace {

// The colour comes in by value, so the palette entry it was copied from keeps its own alpha.
// QColor takes its alpha as a float, hence the cast from the table's double.
QColor alpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

const ButtonPalette kLight = ButtonPalette::forAppearance(false);
// Colours are compared channel by channel, so a transparent result has to be transparent black to
// match; white at alpha 0 would fail.
const QColor kClear(0, 0, 0, 0);
const QColor kWhite(Qt::white);

}  // namespace

// Checks the button kit against fixed expectations, with no window and no QML. Text buttons run
// through a table of style, loading and disabled, while round buttons, sizes and palettes are
// compared directly. Apart from one dark-palette check and the QML-facing call at the end, all of
// it is read against the light palette in kLight.
class ButtonKitTest : public QObject {
    Q_OBJECT

  private slots:
    void textButtonColors_data() {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("border");
        QTest::addColumn<double>("borderWidth");
        // These four numbers are cast straight to AppButtonStyle in the test, so they must stay
        // equal to the enumerators' values.
        const int primary = 0;
        const int secondary = 1;
        const int tertiary = 2;
        const int destructive = 3;
        QTest::newRow("primary") << primary << false << false << kWhite << kLight.primary << kClear
                                 << 0.0;
        // A blocked filled button keeps its hue and fades: the text goes to white at 0.6 and the
        // fill to the style's own colour at 0.5.
        QTest::newRow("primary loading") << primary << true << false << alpha(kWhite, 0.6)
                                         << alpha(kLight.primary, 0.5) << kClear << 0.0;
        QTest::newRow("secondary") << secondary << false << false << kLight.accent
                                   << alpha(kLight.accent, 0.1) << kLight.accent << 1.5;
        QTest::newRow("secondary loading keeps the accent border")
            << secondary << true << false << kLight.muted << kClear << kLight.accent << 1.5;
        // Differs from the loading row above in the border alone, which turns muted here; text and
        // fill are the same for both blocked states.
        QTest::newRow("secondary disabled")
            << secondary << false << true << kLight.muted << kClear << kLight.muted << 1.5;
        QTest::newRow("tertiary") << tertiary << false << false << kLight.accent << kClear << kClear
                                  << 0.0;
        QTest::newRow("tertiary disabled")
            << tertiary << false << true << kLight.muted << kClear << kClear << 0.0;
        QTest::newRow("destructive")
            << destructive << false << false << kWhite << kLight.destructive << kClear << 0.0;
        QTest::newRow("destructive disabled") << destructive << false << true << alpha(kWhite, 0.6)
                                              << alpha(kLight.destructive, 0.5) << kClear << 0.0;
    }
    void textButtonColors() {
        QFETCH(int, style);
        QFETCH(bool, loading);
        QFETCH(bool, disabled);
        const ButtonColors c =
            resolveButtonColors(static_cast<AppButtonStyle>(style), loading, disabled, kLight);
        QFETCH(QColor, text);
        QCOMPARE(c.text, text);
        QFETCH(QColor, fill);
        QFETCH(QColor, border);
        QFETCH(double, borderWidth);
        QCOMPARE(c.fill, fill);
        QCOMPARE(c.border, border);
        QCOMPARE(c.borderWidth, borderWidth);
    }

    // The round button: white at 0.6 for every blocked style (not the muted grey), a ring
    // only for secondary, blocked or not.
    void iconButtonColors() {
        // Needs no capture, since kLight has static storage.
        const auto icon = [](AppButtonStyle s, bool loading, bool disabled) {
            return resolveIconButtonColors(s, loading, disabled, kLight);
        };
        QCOMPARE(icon(AppButtonStyle::secondary, false, true).text, alpha(kWhite, 0.6));
        QCOMPARE(icon(AppButtonStyle::secondary, false, true).fill, kClear);
        QCOMPARE(icon(AppButtonStyle::secondary, false, true).border, kLight.accent);
        QCOMPARE(icon(AppButtonStyle::tertiary, true, false).text, alpha(kWhite, 0.6));
        QCOMPARE(icon(AppButtonStyle::tertiary, false, false).text, kLight.accent);
        QCOMPARE(icon(AppButtonStyle::tertiary, false, false).border, kClear);
        QCOMPARE(icon(AppButtonStyle::primary, false, false).text, kWhite);
        QCOMPARE(icon(AppButtonStyle::primary, false, false).fill, kLight.primary);
    }

    // The extra parentheses around each ButtonMetrics keep the commas inside its braces from
    // splitting the QCOMPARE macro's arguments. The last check passes style 9, beyond the four
    // styles 0 to 3, and expects the primary fill.
    void metricsAndPalettes() {
        QCOMPARE(buttonMetrics(AppButtonSize::small), (ButtonMetrics{12, 6, 12, 12}));
        QCOMPARE(buttonMetrics(AppButtonSize::medium), (ButtonMetrics{16, 10, 14, 14}));
        QCOMPARE(buttonMetrics(AppButtonSize::large), (ButtonMetrics{24, 14, 16, 16}));
        QCOMPARE(kLight.accent, QColor(56, 186, 192));
        QCOMPARE(kLight.primary, QColor(33, 89, 139));
        QCOMPARE(ButtonPalette::forAppearance(true).muted, QColor(128, 128, 128));
        // Out-of-range values from QML fall back rather than reading past the enum.
        QCOMPARE(ButtonKit::colors(9, false, false, false).value(QStringLiteral("fill")),
                 QVariant(kLight.primary));
    }
};

QTEST_MAIN(ButtonKitTest)
#include "workspace_button_kit_test.moc"
