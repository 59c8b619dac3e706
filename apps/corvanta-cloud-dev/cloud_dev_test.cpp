#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

struct CloudDevAnswer {
    int status = 0;
    QJsonObject body;
};

}  // namespace

class CloudDevTest : public QObject {
    Q_OBJECT

    QNetworkAccessManager net_;

    CloudDevAnswer send(const QString& base, const QByteArray& method, const QString& path,
                        const QJsonObject& body, const QByteArray& token = {}) {
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        QNetworkReply* reply = net_.sendCustomRequest(
            request, method,
            body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished()) {
            done.wait(10000);
        }
        CloudDevAnswer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.body = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    static QString startedAddress(QProcess& program) {
        if (!program.waitForReadyRead(10000)) {
            return {};
        }
        const QString line = QString::fromUtf8(program.readLine()).trimmed();
        const auto match =
            QRegularExpression(
                QStringLiteral("^corvanta-cloud-dev: serving (http://127\\.0\\.0\\.1:\\d+) "))
                .match(line);
        return match.hasMatch() ? match.captured(1) : QString();
    }

  private slots:
    // Signs the development account in over loopback and stops cleanly on SIGTERM.
    void servesTheDevelopmentAccount() {
        QProcess program;
        program.start(QStringLiteral(CORVANTA_CLOUD_DEV), {"--port", "0"});
        const QString base = startedAddress(program);
        QVERIFY2(!base.isEmpty(), qPrintable(program.readAllStandardError()));

        const CloudDevAnswer known =
            send(base, "POST", "/account/connect", {{"email", "dev@corvanta.test"}});
        QCOMPARE(known.status, 200);
        QCOMPARE(known.body.value("status").toString(), QStringLiteral("password_required"));
        QCOMPARE(known.body.value("action").toString(), QStringLiteral("login"));

        const CloudDevAnswer wrong = send(base, "POST", "/account/connect",
                                          {{"email", "dev@corvanta.test"}, {"password", "nope"}});
        QCOMPARE(wrong.status, 401);
        const CloudDevAnswer signedIn =
            send(base, "POST", "/account/connect",
                 {{"email", "dev@corvanta.test"}, {"password", "corvanta-dev"}});
        QCOMPARE(signedIn.body.value("status").toString(), QStringLiteral("authenticated"));
        const QByteArray token = signedIn.body.value("token").toString().toUtf8();
        QVERIFY(!token.isEmpty());

        QCOMPARE(send(base, "GET", "/sources", {}, token).body.value("total").toInt(-1), 0);
        // The profile names the user whose account database the application opens.
        const CloudDevAnswer profile = send(base, "GET", "/account/me", {}, token);
        QCOMPARE(profile.status, 200);
        QCOMPARE(profile.body.value("email").toString(), QStringLiteral("dev@corvanta.test"));
        QVERIFY(!QUuid::fromString(profile.body.value("id").toString()).isNull());
        QCOMPARE(send(base, "GET", "/account/me", {}).status, 401);

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void refusesABusyPortAndBadArguments() {
        QProcess first;
        first.start(QStringLiteral(CORVANTA_CLOUD_DEV), {"--port", "0"});
        const QString base = startedAddress(first);
        QVERIFY(!base.isEmpty());
        const QString port = base.section(QLatin1Char(':'), -1);

        QProcess second;
        second.start(QStringLiteral(CORVANTA_CLOUD_DEV), {"--port", port});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("cannot serve on port"));

        QProcess bad;
        bad.start(QStringLiteral(CORVANTA_CLOUD_DEV), {"--port", "70000"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(CloudDevTest)
#include "cloud_dev_test.moc"
