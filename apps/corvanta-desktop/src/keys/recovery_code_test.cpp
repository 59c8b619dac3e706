/*
 * Checks recovery codes from generation to opening a sealed copy. Slots with a matching "_data"
 * function run once for each row it adds. Fixed vectors pin the symbol encoding, the derived key
 * and the sealed format, because a round trip alone would still pass if wrap and unwrap changed
 * together and stopped opening older copies. Failures are compared by kind or by the full text a
 * user would see.
 */
#include <QSet>
#include <QTest>

#include "keys/recovery_code.hpp"

using namespace corvanta::desktop;

namespace {

const QString kRecoveryPlain = QStringLiteral("0123456789ABCDEFGHJKMNPQ");
// The expected texts are written out here instead of being taken from the code under test, so a
// change of wording shows up as a failure.
const QString kRecoveryLength = QStringLiteral(
    "Recovery code is the wrong length. It should be 24 characters (excluding dashes).");
const QString kRecoveryInvalid = QStringLiteral(
    "Recovery code contains characters we don't recognise. Codes use only letters and digits "
    "\u2014 check for typos.");

QString recoveryText(const RecoveryCodeError& error) {
    return QString::fromStdString(error.display());
}

// The wrapped copy of the master key 00 01 .. 1f under kRecoveryPlain with the nonce a0 .. ab,
// sealed by an independent ChaCha20-Poly1305 and PBKDF2 implementation.
const QByteArray kRecoveryGoldenWrapped = QByteArray::fromHex(
    "a0a1a2a3a4a5a6a7a8a9aaab1eb21b71504f47174a8d212c8cd910b6b113456aabfb82a6be8f305fe36a9408d3"
    "8287dc566dc5ebc88a9e1bd091611e");

// Builds the bytes 00 to 1f in order, the master key inside the golden copy.
QByteArray recoveryMasterKeyBytes() {
    QByteArray key;
    for (int i = 0; i < 32; ++i) {
        key.append(static_cast<char>(i));
    }
    return key;
}

}  // namespace

class RecoveryCodeTest : public QObject {
    Q_OBJECT
  private slots:
    void generateGivesAlphabetCodes() {
        QSet<QString> seen;
        // Several codes are drawn because a single one could miss a bad symbol by chance.
        for (int i = 0; i < 20; ++i) {
            const auto code = RecoveryCode::generate();
            QVERIFY(code);
            QCOMPARE(code->size(), 24);
            for (const QChar c : *code) {
                QVERIFY2(RecoveryCode::alphabet.find(static_cast<char>(c.unicode())) !=
                             std::string_view::npos,
                         qPrintable(*code));
            }
            seen.insert(*code);
        }
        // Codes carry 120 random bits, so a repeat among 20 would point to a broken generator and
        // not to bad luck.
        QCOMPARE(seen.size(), 20);
    }

    void encode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // 120 zero bits split into 24 groups of value 0, the first symbol; the next row does the
        // same with groups of 31, the last symbol.
        QTest::newRow("15 zero bytes") << QByteArray(15, '\0') << QString(24, u'0');
        QTest::newRow("15 bytes of ff") << QByteArray(15, '\xff') << QString(24, u'Z');
        // ff is 11111 followed by 111: the first group is 31, or Z, and the three remaining bits
        // can't fill a symbol.
        QTest::newRow("one byte drops its low three bits")
            << QByteArray("\xff") << QStringLiteral("Z");
        // The explicit size is needed because the literal starts with a zero byte, where a C
        // string would end. The bits read 00000, 00001, 00010 and one left over.
        QTest::newRow("two bytes give three symbols")
            << QByteArray("\x00\x44", 2) << QStringLiteral("012");
        // 20 bytes are 160 bits, here the five-bit numbers 0 to 31 in order, so the output must be
        // the alphabet itself.
        QTest::newRow("every symbol once")
            << QByteArray::fromHex("00443214c74254b635cf84653a56d7c675be77df")
            << QStringLiteral("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
        QTest::newRow("empty") << QByteArray() << QString();
    }

    void encode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(RecoveryCode::encode(std::span<const std::uint8_t>(
                     reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                     static_cast<std::size_t>(bytes.size()))),
                 text);
    }

    void validate_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");  // the normalized code or the error's text
        const QString plain = kRecoveryPlain;
        QTest::newRow("plain") << plain << plain;
        QTest::newRow("lower case with spaces")
            << QStringLiteral("0123 4567 89ab cdef ghjk mnpq") << plain;
        QTest::newRow("tabs and a line break")
            << QStringLiteral("0123\t4567\t89AB\nCDEF\r\nGHJK MNPQ") << plain;
        QTest::newRow("hyphens") << QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ") << plain;
        QTest::newRow("display form") << RecoveryCode::displayForm(plain) << plain;
        // Pasted text may carry spaces outside ASCII; these four are dropped like an ordinary
        // blank.
        QTest::newRow("no-break, ideographic and line separator spaces")
            << QStringLiteral("0123\u00a04567\u300089AB\u2028CDEF\u2003GHJKMNPQ") << plain;
        // Only U+002D counts as a dash to skip, so U+2013 remains as a 25th character and the
        // length check refuses it.
        QTest::newRow("en dash stays and makes 25")
            << QStringLiteral("0123\u20134567-89AB-CDEF-GHJK-MNPQ") << kRecoveryLength;
        QTest::newRow("23 symbols") << plain.left(23) << kRecoveryLength;
        QTest::newRow("25 symbols") << plain + u'0' << kRecoveryLength;
        QTest::newRow("empty") << QString() << kRecoveryLength;
        // The letters are upper-cased but not yet turned into digits; that happens during key
        // derivation.
        QTest::newRow("look-alikes stay as typed")
            << QStringLiteral("o1i3 4567 89ab cdef ghjk mnpl")
            << QStringLiteral("O1I3456789ABCDEFGHJKMNPL");
        // U is the one capital letter that is neither in the alphabet nor a look-alike.
        QTest::newRow("U") << QStringLiteral("0123456789ABCDEFGHJKMNPU") << kRecoveryInvalid;
        QTest::newRow("asterisk") << QStringLiteral("0123456789ABCDEFGHJKMNP*") << kRecoveryInvalid;
        // U+00C9 is a single UTF-16 unit, so it passes the size test and is refused for lying
        // outside ASCII.
        QTest::newRow("precomposed accent")
            << QStringLiteral("0123456789ABCDEFGHJKMNP\u00c9") << kRecoveryInvalid;
        // The text has 25 UTF-16 units but 24 user-perceived characters, so it gets past the
        // length check and fails on the accented E.
        QTest::newRow("combining accent is one character")
            << QStringLiteral("0123456789ABCDEFGHJKMNPE\u0301") << kRecoveryInvalid;
        // Both rules are broken here; the length text shows which check runs first.
        QTest::newRow("invalid symbol in 25 is a length error")
            << QStringLiteral("0123456789ABCDEFGHJKMNPQ*") << kRecoveryLength;
        // Full upper-casing: one sharp s becomes two letters, so 23 + "ß" counts 25.
        QTest::newRow("sharp s upper-cases to SS") << plain.left(23) + u'\u00df' << kRecoveryLength;
        // S is an alphabet symbol, so 22 symbols plus the two letters from one sharp s make a
        // complete code.
        QTest::newRow("sharp s after 22 symbols validates as SS")
            << plain.left(22) + u'\u00df' << plain.left(22) + QStringLiteral("SS");
    }

    void validate() {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        const auto validated = RecoveryCode::validate(typed);
        // One expected column serves both outcomes, since a normalized code and an error text
        // can't be confused.
        QCOMPARE(validated ? *validated : recoveryText(validated.error()), result);
    }

    void normalizeKeepsOtherDashes() {
        // The ASCII hyphen and the outer spaces go, while U+2010, U+2212 and U+2013 stay.
        QCOMPARE(RecoveryCode::normalize(QStringLiteral(" a-b\u2010c\u2212d\u2013e ")),
                 QStringLiteral("AB\u2010C\u2212D\u2013E"));
    }

    void displayForm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("24 symbols")
            << kRecoveryPlain << QStringLiteral("0123-4567-89AB-CDEF-GHJK-MNPQ");
        // Seven characters give one dash after the fourth and none at the end, and the asterisk is
        // passed through.
        QTest::newRow("typed, not validated")
            << QStringLiteral("ab cd ef*") << QStringLiteral("ABCD-EF*");
        QTest::newRow("empty") << QString() << QString();
    }

    void displayForm() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(RecoveryCode::displayForm(text), shown);
    }

    void wrappingKeyGoldenVectors_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QByteArray>("key");
        // Hex text, not raw bytes: the test compares it with the lower-case output of toHex.
        const QByteArray plainKey(
            "bd2eeb10c518ef879bd3a5cb0bacf212980f3bf199edb8cf21138245785cecb4");
        QTest::newRow("alphabet prefix") << kRecoveryPlain << plainKey;
        QTest::newRow("zeros")
            << QString(24, u'0')
            << QByteArray("ea69c172dded63c1ef45243450b1383e206fb5c8dbf419fba2221da93f54e68f");
        // After upper-casing, "OI" folds to "01", so the key must equal that of the plain code.
        QTest::newRow("o and i read as 0 and 1")
            << QStringLiteral("oi23456789abcdefghjkmnpq") << plainKey;
        QTest::newRow("L read as 1") << QStringLiteral("0L23456789ABCDEFGHJKMNPQ") << plainKey;
    }

    void wrappingKeyGoldenVectors() {
        QFETCH(QString, code);
        QFETCH(QByteArray, key);
        // Derivation expects the normalized form: without this step a lower-case "o" would not be
        // folded to 0.
        const auto validated = RecoveryCode::validate(code);
        QVERIFY(validated);
        const auto derived = RecoveryCode::deriveWrappingKey(*validated);
        QVERIFY(derived);
        QCOMPARE(derived->toByteArray().toHex(), key);
    }

    void unwrapGoldenCopy() {
        // Spaces, lower case and an "o" for the zero make one call exercise normalization,
        // folding, derivation and decryption against fixed bytes.
        const auto opened = RecoveryCode::unwrap(kRecoveryGoldenWrapped,
                                                 QStringLiteral("o123 4567 89ab cdef ghjk mnpq"));
        // The condition keeps error() from being called on a success, where std::expected holds no
        // error.
        QVERIFY2(opened, opened ? "" : opened.error().display().c_str());
        QCOMPARE(opened->toByteArray(), recoveryMasterKeyBytes());
    }

    void wrapRoundTrip() {
        const SecretBytes master = SecretBytes::fromByteArray(recoveryMasterKeyBytes());
        const auto first = RecoveryCode::wrap(master, kRecoveryPlain);
        // The dashed form must give the same wrapping key as the plain one, so both copies open
        // with the same code below.
        const auto second = RecoveryCode::wrap(master, RecoveryCode::displayForm(kRecoveryPlain));
        QVERIFY(first && second);
        QCOMPARE(first->size(), 60);
        // The first 12 bytes are the nonce. Two copies under one key must differ there, because
        // ChaCha20-Poly1305 loses its protection when a nonce is repeated with a key.
        QVERIFY(first->left(12) != second->left(12));
        for (const QByteArray* sealed : {&*first, &*second}) {
            const auto opened = RecoveryCode::unwrap(*sealed, kRecoveryPlain.toLower());
            QVERIFY(opened);
            QVERIFY(*opened == master);
        }
    }

    void wrapAndUnwrapFailures() {
        // Both arguments are wrong on purpose; the expected text shows that the key size is
        // reported first.
        const auto shortKey = RecoveryCode::wrap(SecretBytes(31), QStringLiteral("not a code"));
        QVERIFY(!shortKey);
        QCOMPARE(recoveryText(shortKey.error()),
                 QStringLiteral(
                     "Failed to wrap key with recovery code: master key must be 32 bytes, got 31"));
        const auto badCode = RecoveryCode::wrap(SecretBytes(32), QStringLiteral("0123"));
        QVERIFY(!badCode);
        QCOMPARE(badCode.error().kind, RecoveryCodeErrorKind::tooShort);

        const QString unwrapPrefix = QStringLiteral(
            "We couldn't unlock with that recovery code. Make sure each character is correct. (");
        QString oneSymbolOff = kRecoveryPlain;
        // R is a valid symbol, so the code passes validation and the failure has to come from
        // decryption.
        oneSymbolOff[23] = u'R';
        const auto wrongCode = RecoveryCode::unwrap(kRecoveryGoldenWrapped, oneSymbolOff);
        QVERIFY(!wrongCode);
        QCOMPARE(wrongCode.error().kind, RecoveryCodeErrorKind::unwrappingFailed);
        QVERIFY(recoveryText(wrongCode.error()).startsWith(unwrapPrefix));
        QVERIFY(recoveryText(wrongCode.error()).endsWith(u')'));

        const auto truncated =
            RecoveryCode::unwrap(kRecoveryGoldenWrapped.left(27), kRecoveryPlain);
        QVERIFY(!truncated);
        QCOMPARE(truncated.error().kind, RecoveryCodeErrorKind::unwrappingFailed);

        QByteArray flipped = kRecoveryGoldenWrapped;
        // Index 59 is the last byte of the tag; changing a single bit must be enough to refuse the
        // copy.
        flipped[59] = static_cast<char>(flipped[59] ^ 1);
        QCOMPARE(RecoveryCode::unwrap(flipped, kRecoveryPlain).error().kind,
                 RecoveryCodeErrorKind::unwrappingFailed);

        // The sealed copy is good, yet the length error comes back, because validation ends the
        // call before decryption.
        const auto wrongLength =
            RecoveryCode::unwrap(kRecoveryGoldenWrapped, kRecoveryPlain + u'0');
        QVERIFY(!wrongLength);
        QCOMPARE(recoveryText(wrongLength.error()), kRecoveryLength);
    }
};

// Runs with a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(RecoveryCodeTest)
#include "recovery_code_test.moc"
