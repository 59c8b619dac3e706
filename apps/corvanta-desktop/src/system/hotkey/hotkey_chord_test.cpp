/*
 * Checks the chord's conversions: settings to chord, chord to text, and Qt codes to X11 numbers
 * and back. Qt Test runs a function that has a matching _data function once per row, and the
 * function fetches the row's columns by name. The settings tests share the default QSettings, so
 * init() clears the two keys before each test function and row. The X11 numbers are written out
 * rather than computed, so a wrong offset in the code shows up as a failed row.
 */
#include <QSettings>
#include <QTest>

#include "system/hotkey/hotkey_chord.hpp"

using namespace corvanta::desktop;

namespace {

constexpr quint32 kCtrlMeta = Qt::ControlModifier | Qt::MetaModifier;
constexpr quint32 kAll =
    Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

}  // namespace

class HotkeyChordTest : public QObject {
    Q_OBJECT

  private slots:
    // Without this, a chord left by an earlier row would still be there for "nothing stored".
    void init() {
        QSettings settings;
        removeStoredHotkeyChord(settings);
    }

    // An invalid QVariant stands for a key that is not written at all. In the last row 75 is
    // Key_K, and 335544320 is 0x14000000, Control (0x04000000) plus Meta (0x10000000).
    void storedChord_data() {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QVariant>("modifiers");
        QTest::addColumn<quint32>("expectedKey");
        QTest::addColumn<quint32>("expectedModifiers");
        const quint32 m = Qt::Key_M;
        QTest::newRow("nothing stored") << QVariant() << QVariant() << m << kCtrlMeta;
        // K differs from the default M, so the row shows that a stored key is dropped when its
        // modifiers are missing.
        QTest::newRow("key only") << QVariant(int(Qt::Key_K)) << QVariant() << m << kCtrlMeta;
        QTest::newRow("modifiers only")
            << QVariant() << QVariant(quint32(Qt::AltModifier)) << m << kCtrlMeta;
        QTest::newRow("modifiers 0: the default key too")
            << QVariant(int(Qt::Key_K)) << QVariant(0) << m << kCtrlMeta;
        // The modifiers are valid here and in the next two rows, so the key alone causes the fall
        // back to the default.
        QTest::newRow("negative key") << QVariant(-1) << QVariant(kCtrlMeta) << m << kCtrlMeta;
        // 1 << 32 is 4294967296, one above the largest value accepted; cut to 32 bits it would
        // read as key 0.
        QTest::newRow("key above 32 bits")
            << QVariant(qlonglong(1) << 32) << QVariant(kCtrlMeta) << m << kCtrlMeta;
        QTest::newRow("not a number")
            << QVariant(QStringLiteral("M")) << QVariant(kCtrlMeta) << m << kCtrlMeta;
        QTest::newRow("stored chord")
            << QVariant(int(Qt::Key_Space)) << QVariant(quint32(Qt::AltModifier))
            << quint32(Qt::Key_Space) << quint32(Qt::AltModifier);
        // The settings file gives integers back as text.
        QTest::newRow("stored as text")
            << QVariant(QStringLiteral("75")) << QVariant(QStringLiteral("335544320"))
            << quint32(Qt::Key_K) << kCtrlMeta;
    }
    void storedChord() {
        QFETCH(QVariant, key);
        QFETCH(QVariant, modifiers);
        QFETCH(quint32, expectedKey);
        QFETCH(quint32, expectedModifiers);
        QSettings settings;
        if (key.isValid()) {
            settings.setValue(QString::fromLatin1(kGlobalHotkeyKeyCodeKey), key);
        }
        if (modifiers.isValid()) {
            settings.setValue(QString::fromLatin1(kGlobalHotkeyModifiersKey), modifiers);
        }
        // The extra parentheses keep the macro from taking the comma inside the braces as an
        // argument separator.
        QCOMPARE(storedHotkeyChord(settings), (HotkeyChord{expectedKey, expectedModifiers}));
    }

    // The chord differs from the default in both key and modifiers, so the last comparison would
    // fail if the stored pair were still read.
    void storeAndReset() {
        QSettings settings;
        storeHotkeyChord(settings, {Qt::Key_7, Qt::ShiftModifier | Qt::AltModifier});
        QCOMPARE(storedHotkeyChord(settings),
                 (HotkeyChord{Qt::Key_7, Qt::ShiftModifier | Qt::AltModifier}));
        removeStoredHotkeyChord(settings);
        QVERIFY(!settings.contains(QString::fromLatin1(kGlobalHotkeyKeyCodeKey)));
        QVERIFY(!settings.contains(QString::fromLatin1(kGlobalHotkeyModifiersKey)));
        QCOMPARE(storedHotkeyChord(settings), defaultHotkeyChord());
    }

    void displayString_data() {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << quint32(Qt::Key_M) << kCtrlMeta << "Meta+Ctrl+M";
        // All modifiers at once, so this row fixes their order in the text.
        QTest::newRow("all four with Space")
            << quint32(Qt::Key_Space) << kAll << "Meta+Ctrl+Alt+Shift+Space";
        QTest::newRow("no modifiers") << quint32(Qt::Key_Return) << 0U << "Return";
        QTest::newRow("digit") << quint32(Qt::Key_0) << quint32(Qt::AltModifier) << "Alt+0";
        QTest::newRow("letter Z") << quint32(Qt::Key_Z) << quint32(Qt::ShiftModifier) << "Shift+Z";
        QTest::newRow("F1") << quint32(Qt::Key_F1) << quint32(Qt::ControlModifier) << "Ctrl+F1";
        QTest::newRow("F35") << quint32(Qt::Key_F35) << quint32(Qt::ShiftModifier) << "Shift+F35";
        // Escape lies below Key_F1 and has no name in the table, so its code is shown.
        QTest::newRow("outside the table")
            << quint32(Qt::Key_Escape) << quint32(Qt::ControlModifier) << "Ctrl+0x1000000";
        // 122 is ASCII 'z', but only the upper-case codes 0x41 to 0x5A count as letters.
        QTest::newRow("small code outside") << 122U << 0U << "0x7A";
    }
    void displayString() {
        QFETCH(quint32, key);
        QFETCH(quint32, modifiers);
        QFETCH(QString, text);
        QCOMPARE(hotkeyDisplayString({key, modifiers}), text);
    }

    void eventModifiers() {
        QCOMPARE(hotkeyModifiers(Qt::ControlModifier | Qt::MetaModifier | Qt::KeypadModifier |
                                 Qt::GroupSwitchModifier),
                 kCtrlMeta);
        QCOMPARE(hotkeyModifiers(Qt::KeypadModifier), 0U);
        // The four usable bits together pass unchanged, so the mask drops none of them.
        QCOMPARE(hotkeyModifiers(Qt::KeyboardModifiers::fromInt(int(kAll))), kAll);
    }

    // Qt key and modifiers against the X key symbol and mask, both ways.
    void x11Keys_data() {
        QTest::addColumn<quint32>("key");
        QTest::addColumn<quint32>("keysym");
        QTest::newRow("A") << quint32(Qt::Key_A) << 0x61U;
        QTest::newRow("M") << quint32(Qt::Key_M) << 0x6dU;
        QTest::newRow("Z") << quint32(Qt::Key_Z) << 0x7aU;
        QTest::newRow("0") << quint32(Qt::Key_0) << 0x30U;
        QTest::newRow("9") << quint32(Qt::Key_9) << 0x39U;
        QTest::newRow("Space") << quint32(Qt::Key_Space) << 0x20U;
        QTest::newRow("Return") << quint32(Qt::Key_Return) << 0xff0dU;
        QTest::newRow("F1") << quint32(Qt::Key_F1) << 0xffbeU;
        QTest::newRow("F5") << quint32(Qt::Key_F5) << 0xffc2U;
        // The upper end of the function keys: 0xFFBE + 34 = 0xFFE0.
        QTest::newRow("F35") << quint32(Qt::Key_F35) << 0xffe0U;
    }
    void x11Keys() {
        QFETCH(quint32, key);
        QFETCH(quint32, keysym);
        QCOMPARE(x11KeysymForQtKey(key), std::optional(keysym));
    }

    // Enter and Exclam sit right beside accepted keys: Enter is the keypad's key, one code above
    // Return, and Exclam is 0x21, one above Space.
    void x11KeysOutsideTheTable() {
        QCOMPARE(x11KeysymForQtKey(Qt::Key_Escape), std::nullopt);
        QCOMPARE(x11KeysymForQtKey(Qt::Key_Enter), std::nullopt);
        QCOMPARE(x11KeysymForQtKey(Qt::Key_Exclam), std::nullopt);
    }

    void x11Modifiers_data() {
        QTest::addColumn<quint32>("modifiers");
        QTest::addColumn<quint16>("mask");
        QTest::newRow("none") << 0U << quint16(0);
        QTest::newRow("Shift") << quint32(Qt::ShiftModifier) << quint16(0x01);
        QTest::newRow("Ctrl") << quint32(Qt::ControlModifier) << quint16(0x04);
        QTest::newRow("Alt on Mod1") << quint32(Qt::AltModifier) << quint16(0x08);
        QTest::newRow("Meta on Mod4") << quint32(Qt::MetaModifier) << quint16(0x40);
        QTest::newRow("default") << kCtrlMeta << quint16(0x44);
        // 0x01 + 0x04 + 0x08 + 0x40 = 0x4D.
        QTest::newRow("all") << kAll << quint16(0x4d);
    }
    void x11Modifiers() {
        QFETCH(quint32, modifiers);
        QFETCH(quint16, mask);
        QCOMPARE(x11ModifierMask(modifiers), mask);
        // The same row is checked backwards, which works because the rows hold only usable
        // modifiers, each with a mask bit of its own.
        QCOMPARE(qtModifiersForX11State(mask), modifiers);
    }

    // The default chord's 0x44 is mixed with bits that stand for no usable modifier; Control and
    // Meta alone must come back.
    void x11StateIgnoresLocksAndButtons() {
        // Caps Lock 0x02, Num Lock on Mod2 0x10, Mod3 0x20, Mod5 0x80, the first button 0x100.
        QCOMPARE(qtModifiersForX11State(0x44 | 0x02 | 0x10 | 0x20 | 0x80 | 0x100), kCtrlMeta);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(HotkeyChordTest)
#include "hotkey_chord_test.moc"
