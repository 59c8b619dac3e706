/*
 * Checks the row layout with spacing and line spacing of 4, without a GUI. The table drives
 * sizeThatFits() and placeSubviews() from the same children, and a separate test looks at the rows
 * between them.
 */
#include <QTest>

#include "calendar/wrapping_row_layout.hpp"

using namespace corvanta::desktop;

using Sizes = QList<QSizeF>;
using Frames = QList<QRectF>;
using Width = std::optional<qreal>;

Q_DECLARE_METATYPE(Width)

class WrappingRowLayoutTest : public QObject {
    Q_OBJECT

  private slots:
    void layout_data() {
        QTest::addColumn<Sizes>("children");
        QTest::addColumn<Width>("proposed");
        QTest::addColumn<QSizeF>("size");
        // Frames when placed in bounds of the proposed width (200 when open) at (10, 20).
        QTest::addColumn<Frames>("frames");

        QTest::newRow("no children") << Sizes{} << Width(200) << QSizeF(200, 0) << Frames{};
        QTest::newRow("no children, open width") << Sizes{} << Width() << QSizeF(0, 0) << Frames{};
        // A negative proposal is raised to 0 in the reported size.
        QTest::newRow("negative width") << Sizes{} << Width(-5) << QSizeF(0, 0) << Frames{};
        // The third child starts at y = 20 + 30 + 4 = 54: bounds top, tallest child of the first
        // row, line spacing.
        QTest::newRow("wraps the third")
            << Sizes{{100, 20}, {80, 30}, {120, 20}} << Width(200) << QSizeF(200, 30 + 4 + 20)
            << Frames{{10, 20, 100, 20}, {114, 20, 80, 30}, {10, 54, 120, 20}};
        // 100 + 4 + 96 is exactly 200, and only a sum above the maximum wraps.
        QTest::newRow("ends exactly at the width")
            << Sizes{{100, 20}, {96, 20}} << Width(200) << QSizeF(200, 20)
            << Frames{{10, 20, 100, 20}, {114, 20, 96, 20}};
        QTest::newRow("wider than the width")
            << Sizes{{250, 20}} << Width(200) << QSizeF(200, 20) << Frames{{10, 20, 250, 20}};
        QTest::newRow("wide child after another")
            << Sizes{{50, 20}, {250, 20}} << Width(200) << QSizeF(200, 44)
            << Frames{{10, 20, 50, 20}, {10, 44, 250, 20}};
        // The size is that of one open row, 100 + 4 + 80 + 4 + 120 = 308, but the frames are
        // placed in 200 and therefore wrap.
        QTest::newRow("open width, one row")
            << Sizes{{100, 20}, {80, 20}, {120, 20}} << Width() << QSizeF(308, 20)
            << Frames{{10, 20, 100, 20}, {114, 20, 80, 20}, {10, 44, 120, 20}};
    }
    void layout() {
        QFETCH(Sizes, children);
        QFETCH(Width, proposed);
        QFETCH(QSizeF, size);
        QFETCH(Frames, frames);
        const WrappingHStack stack{4, 4};
        QCOMPARE(stack.sizeThatFits(proposed, children), size);
        const QRectF bounds(10, 20, proposed.value_or(200), 0);
        QCOMPARE(stack.placeSubviews(bounds, children), frames);
    }

    void rows_hold_their_widths() {
        const WrappingHStack stack{4, 4};
        const auto rows = stack.rows({{100, 20}, {80, 30}, {120, 20}}, 200);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].width, 184.0);
        QCOMPARE(rows[0].height, 30.0);
        QCOMPARE(rows[1].items.size(), 1);
        // The index points into the whole list of children, not into the row.
        QCOMPARE(rows[1].items[0].index, 2);
    }
};

QTEST_GUILESS_MAIN(WrappingRowLayoutTest)
#include "wrapping_row_layout_test.moc"
