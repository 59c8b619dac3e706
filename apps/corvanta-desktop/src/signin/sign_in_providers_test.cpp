#include <QTest>

#include "signin/sign_in_providers.hpp"

using namespace corvanta::desktop;

namespace {

Source signInSource(const QString& name, std::optional<qint64> priority,
                    const QString& slug = QString()) {
    Source s;
    s.id = QUuid::createUuid();
    s.name = name;
    s.slug = slug.isEmpty() ? name.toLower() : slug;
    s.priority = priority;
    return s;
}

QStringList signInNames(const QList<Source>& sources) {
    QStringList names;
    for (const Source& s : sources) {
        names << s.name;
    }
    return names;
}

}  // namespace

class SignInProvidersTest : public QObject {
    Q_OBJECT

  private slots:
    // Priorities first, unprioritised last by name; three in the first row.
    void orderAndSplit() {
        const auto providers = signInProviders({
            signInSource(QStringLiteral("Zeta"), 2),
            signInSource(QStringLiteral("Alpha"), std::nullopt),
            signInSource(QStringLiteral("Beta"), 1),
            signInSource(QStringLiteral("Gamma"), 1),
            signInSource(QStringLiteral("Delta"), std::nullopt),
        });
        QCOMPARE(
            signInNames(providers.primary),
            (QStringList{QStringLiteral("Beta"), QStringLiteral("Gamma"), QStringLiteral("Zeta")}));
        QCOMPARE(signInNames(providers.secondary),
                 (QStringList{QStringLiteral("Alpha"), QStringLiteral("Delta")}));
    }

    void names_data() {
        QTest::addColumn<QStringList>("given");
        QTest::addColumn<QStringList>("ordered");
        // Code points, not locale order: capitals before every lower-case letter.
        QTest::newRow("case-sensitive")
            << QStringList{"apple", "Zoho"} << QStringList{"Zoho", "apple"};
        // The same name composed and decomposed is equal and keeps its list order.
        QTest::newRow("canonical forms are equal")
            << QStringList{"Zu\u0308rich", "Z\u00FCrich", "Zurich"}
            << QStringList{"Zurich", "Zu\u0308rich", "Z\u00FCrich"};
        // A supplementary character sorts after U+FFxx, as its code point does.
        QTest::newRow("beyond the basic plane") << QStringList{"\U0001F600 Mail", "\uFF21 Mail"}
                                                << QStringList{"\uFF21 Mail", "\U0001F600 Mail"};
    }
    void names() {
        QFETCH(QStringList, given);
        QFETCH(QStringList, ordered);
        QList<Source> sources;
        for (const QString& name : given) {
            sources << signInSource(name, std::nullopt, QStringLiteral("x"));
        }
        QCOMPARE(signInNames(signInProviderOrder(sources)), ordered);
    }

    // Hidden providers are left out in any letter case; three or fewer leave no second row.
    void hiddenAndShortLists() {
        const auto providers = signInProviders({
            signInSource(QStringLiteral("Outlook"), 1, QStringLiteral("MicroSoft")),
            signInSource(QStringLiteral("Google"), 2, QStringLiteral("google")),
            signInSource(QStringLiteral("GitHub"), 3, QStringLiteral("github")),
            signInSource(QStringLiteral("Apple"), 4, QStringLiteral("apple")),
        });
        QCOMPARE(signInNames(providers.primary),
                 (QStringList{QStringLiteral("Google"), QStringLiteral("GitHub"),
                              QStringLiteral("Apple")}));
        QVERIFY(providers.secondary.isEmpty());
        QVERIFY(signInProviders({}).primary.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SignInProvidersTest)
#include "sign_in_providers_test.moc"
