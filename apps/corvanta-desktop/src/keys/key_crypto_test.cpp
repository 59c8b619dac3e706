/*
 * Checks the key primitives against known answers, then at the sizes and ranges where they must
 * refuse, and finally checks how SecretBytes copies, moves, compares and prints. The small helpers
 * turn hex text and QByteArrays into the types the primitives take, so that vectors can stand here
 * as text. No case depends on another or on their order.
 */
#include <QTest>

#include <sstream>

#include "keys/key_crypto.hpp"
#include "keys/secret_bytes.hpp"

using namespace corvanta::desktop;

namespace {

// fromHex skips characters that are not hex digits, so a slip in a vector shortens the key and
// shows up as a size error or a mismatch.
SecretBytes keyCryptoTestHex(const char* hex) {
    return SecretBytes::fromByteArray(QByteArray::fromHex(hex));
}

QByteArray keyCryptoTestBytes(const SecretBytes& secret) {
    return secret.toByteArray();
}

// Borrows the array's memory, so the array has to outlive the span; the cases therefore keep their
// inputs in named variables.
std::span<const std::uint8_t> keyCryptoTestSpan(const QByteArray& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// RFC 7748, section 6.1.
constexpr const char* kKeyCryptoAlicePrivate =
    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
// Lower case, because toHex() writes lower case and the comparison is between texts.
constexpr const char* kKeyCryptoAlicePublic =
    "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr const char* kKeyCryptoBobPrivate =
    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr const char* kKeyCryptoBobPublic =
    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
// One value for both directions: Alice's private key with Bob's public key, and the reverse.
constexpr const char* kKeyCryptoShared =
    "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

}  // namespace

class KeyCryptoTest : public QObject {
    Q_OBJECT
  private slots:
    void x25519KnownAnswers() {
        const auto alicePublic = x25519PublicKey(keyCryptoTestHex(kKeyCryptoAlicePrivate));
        const auto bobPublic = x25519PublicKey(keyCryptoTestHex(kKeyCryptoBobPrivate));
        // QVERIFY leaves the function on failure, so the dereferences below are reached only with
        // both values present.
        QVERIFY(alicePublic && bobPublic);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(alicePublic->data()), 32).toHex(),
                 QByteArray(kKeyCryptoAlicePublic));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(bobPublic->data()), 32).toHex(),
                 QByteArray(kKeyCryptoBobPublic));

        // Uses the public keys just computed rather than the constants, so the derivation of the
        // public half and the agreement are tested as one chain.
        const auto aliceSide =
            x25519SharedSecret(keyCryptoTestHex(kKeyCryptoAlicePrivate), *bobPublic);
        const auto bobSide =
            x25519SharedSecret(keyCryptoTestHex(kKeyCryptoBobPrivate), *alicePublic);
        QVERIFY(aliceSide && bobSide);
        QCOMPARE(keyCryptoTestBytes(*aliceSide).toHex(), QByteArray(kKeyCryptoShared));
        QCOMPARE(keyCryptoTestBytes(*bobSide).toHex(), QByteArray(kKeyCryptoShared));
    }

    void x25519Refusals() {
        const SecretBytes alice = keyCryptoTestHex(kKeyCryptoAlicePrivate);
        const X25519PublicKey lowOrder{};  // the all-zero point gives an all-zero secret
        // Being 32 bytes long, the zero key passes the size check; the refusal has to come from
        // OpenSSL, which is why the kind is libraryFailure.
        const auto zero = x25519SharedSecret(alice, lowOrder);
        QVERIFY(!zero);
        QCOMPARE(zero.error().kind, KeyCryptoErrorKind::libraryFailure);

        // One byte short: refused by the size check, and the message reports the length received.
        const QByteArray shortPeer(31, '\x09');
        const auto shortResult = x25519SharedSecret(alice, keyCryptoTestSpan(shortPeer));
        QVERIFY(!shortResult);
        QCOMPARE(shortResult.error().display(),
                 std::string("X25519 public key must be 32 bytes, got 31"));

        // One byte too long: the length must match exactly, so a longer key is refused rather than
        // cut.
        const auto shortPrivate = x25519PublicKey(SecretBytes(33));
        QVERIFY(!shortPrivate);
        QCOMPARE(shortPrivate.error().kind, KeyCryptoErrorKind::invalidInput);
    }

    void freshPairsAgree() {
        const auto a = generateX25519KeyPair();
        const auto b = generateX25519KeyPair();
        QVERIFY(a && b);
        // A generator that repeated itself would still pass the agreement check below, so the
        // difference is tested on its own.
        QVERIFY(a->publicKey != b->publicKey);
        QCOMPARE(a->privateKey.size(), std::size_t(32));
        const auto ab = x25519SharedSecret(a->privateKey, b->publicKey);
        const auto ba = x25519SharedSecret(b->privateKey, a->publicKey);
        QVERIFY(ab && ba);
        QVERIFY(*ab == *ba);
    }

    // The 42 bytes of the first row need two blocks of 32, the second cut to 10, so both the
    // chaining of blocks and the cut are covered.
    void hkdfKnownAnswers_data() {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("okm");
        // RFC 5869 test case 3: empty salt and info.
        QTest::newRow("rfc5869 case 3")
            << QByteArray(22, '\x0b') << QByteArray() << 42
            << QByteArray(
                   "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395"
                   "faa4b61a96c8");
        // The same secret and info text that key_exchange.cpp combines, so this row fixes the
        // wrapping key: if it changes, devices on either side of the change can no longer open
        // each other's transfers.
        QTest::newRow("key exchange of the RFC 7748 secret")
            << QByteArray::fromHex(kKeyCryptoShared) << QByteArray("corvanta-key-exchange") << 32
            << QByteArray("e76c96abca16cdd5df3b733da339f9d86ae2ef1af8467557cb8d0fe4b3f366a5");
    }

    void hkdfKnownAnswers() {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, info);
        QFETCH(int, length);
        QFETCH(QByteArray, okm);
        // The info is passed as a span, which selects the overload on raw bytes; the table's int
        // is widened only here.
        const auto out = hkdfSha256(keyCryptoTestSpan(ikm), keyCryptoTestSpan(info),
                                    static_cast<std::size_t>(length));
        QVERIFY(out);
        QCOMPARE(keyCryptoTestBytes(*out).toHex(), okm);
    }

    void hkdfLengthBounds() {
        const QByteArray ikm(32, '\x01');
        // Below and above the range: 0 and 8161 are refused, while 8160, the last length that HKDF
        // can give, is accepted.
        QVERIFY(!hkdfSha256(keyCryptoTestSpan(ikm), {}, 0));
        QVERIFY(!hkdfSha256(keyCryptoTestSpan(ikm), {}, 255 * 32 + 1));
        // The empty braces make a span with a null pointer, so this call also covers the
        // replacement pointer for empty info.
        QVERIFY(hkdfSha256(keyCryptoTestSpan(ikm), {}, 255 * 32));
    }

    void pbkdf2KnownAnswer() {
        const QByteArray password("password");
        const QByteArray salt("salt");
        // A single iteration keeps the test quick; the algorithm is the same for larger counts.
        const auto out = pbkdf2Sha256(keyCryptoTestSpan(password), keyCryptoTestSpan(salt), 1, 32);
        QVERIFY(out);
        QCOMPARE(keyCryptoTestBytes(*out).toHex(),
                 QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"));
        // Zero iterations must be refused, not rounded up to one.
        QVERIFY(!pbkdf2Sha256(keyCryptoTestSpan(password), keyCryptoTestSpan(salt), 0, 32));
    }

    void secretBytesNeverPrint() {
        const SecretBytes secret = keyCryptoTestHex(kKeyCryptoAlicePrivate);
        QString debugText;
        // The temporary QDebug is destroyed at the end of the statement, so the text is complete
        // on the next line. It adds a trailing space, hence trimmed().
        QDebug(&debugText) << secret;
        QCOMPARE(debugText.trimmed(), QStringLiteral("<redacted>"));
        // Standard streams use a separate operator, so the redaction has to be checked there as
        // well.
        std::ostringstream stream;
        stream << secret;
        QCOMPARE(QString::fromStdString(stream.str()), QStringLiteral("<redacted>"));
    }

    void secretBytesValue() {
        SecretBytes a = keyCryptoTestHex("0102");
        // The copy must hold bytes of its own: it is compared again after the original has been
        // moved away.
        const SecretBytes copy = a;
        QVERIFY(copy == a);
        QVERIFY(!(copy == keyCryptoTestHex("0103")));
        // A shared beginning is not enough: 0102 and 010203 differ by length.
        QVERIFY(!(copy == keyCryptoTestHex("010203")));
        SecretBytes moved = std::move(a);
        QVERIFY(a.empty());  // NOLINT(bugprone-use-after-move): a moved-from value is empty
        QVERIFY(moved == copy);
        moved.clear();
        QVERIFY(moved.empty());

        QByteArray buffer("secret");
        // Wiping also empties the array, so its old size cannot be read afterwards.
        wipe(buffer);
        QVERIFY(buffer.isEmpty());
    }
};

QTEST_GUILESS_MAIN(KeyCryptoTest)
#include "key_crypto_test.moc"
