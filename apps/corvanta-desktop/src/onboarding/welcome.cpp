/*
 * Runs the welcome screen's state from two live queries, the stored message count and the
 * connection list. The first count becomes a baseline, and a later count above it switches the
 * headline, text, button and symbol to their landed form. Each result ends in changed(), and the
 * texts are worked out anew when read.
 */
#include "onboarding/welcome.hpp"

#include <QFutureWatcher>
#include <QSettings>
#include <algorithm>
#include <utility>

#include "data/change_names.hpp"
#include "onboarding/remote_text.hpp"

namespace corvanta::desktop {

// Names two services at most and counts the rest: A, B, C and D give "Connected: A, B + 2 more".
// No names give an empty string, without the prefix.
QString connectedServicesLine(const QStringList& names) {
    const QString prefix = QStringLiteral("Connected: ");
    if (names.isEmpty()) {
        return {};
    }
    if (names.size() == 1) {
        return prefix + names[0];
    }
    if (names.size() == 2) {
        return prefix + names[0] + QStringLiteral(" & ") + names[1];
    }
    return prefix + names[0] + QStringLiteral(", ") + names[1] + QStringLiteral(" + ") +
           QString::number(names.size() - 2) + QStringLiteral(" more");
}

OnboardingWelcomeController::OnboardingWelcomeController(WelcomeServices services,
                                                         std::function<void()> onComplete,
                                                         QObject* parent)
    : QObject(parent), services_(std::move(services)), onComplete_(std::move(onComplete)) {
    const std::function<QFuture<qint64>()> count = services_.messageCount;
    messageCount_ = std::make_unique<LiveQuery<qint64>>(
        changes::messagesUpdated, nullptr, qint64{0},
        [this, count](LiveQuery<qint64>::Deliver deliver) {
            if (!count) {
                deliver(0);
                return;
            }
            // A cancelled count (the data manager went away) delivers 0, so the query never
            // stays loading.
            auto* watcher = new QFutureWatcher<qint64>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [watcher, deliver] {
                const QFuture<qint64> future = watcher->future();
                // The order matters: result() may only be read once the future is known to be
                // valid, not cancelled and holding a value.
                deliver(future.isValid() && !future.isCanceled() && future.resultCount() > 0
                            ? future.result()
                            : 0);
                watcher->deleteLater();
            });
            // Set after the connection above, so that a count that has already finished is not
            // missed.
            watcher->setFuture(count());
        },
        services_.live);
    const std::function<QList<Connection>()> list = services_.connections;
    connections_ = std::make_unique<LiveQuery<QList<Connection>>>(
        changes::connectionsUpdated, nullptr, QList<Connection>{},
        [list](LiveQuery<QList<Connection>>::Deliver deliver) {
            deliver(list ? list() : QList<Connection>{});
        },
        services_.live);
    connect(messageCount_.get(), &LiveQueryBase::resultChanged, this,
            &OnboardingWelcomeController::countChanged);
    connect(connections_.get(), &LiveQueryBase::resultChanged, this,
            &OnboardingWelcomeController::changed);
    // A query may have loaded before the signals were connected, so the present state is read once
    // here.
    shown();
}

OnboardingWelcomeController::~OnboardingWelcomeController() = default;

// Takes the baseline from a loaded count, or leaves it to the first result that countChanged
// receives.
void OnboardingWelcomeController::shown() {
    if (messageCount_->hasLoaded()) {
        baseline_ = messageCount_->result();
        awaitingBaseline_ = false;
    } else {
        awaitingBaseline_ = true;
    }
    emit changed();
}

void OnboardingWelcomeController::countChanged() {
    const qint64 count = messageCount_->result();
    if (awaitingBaseline_) {
        // The first load tells what was already stored: those messages did not just land.
        baseline_ = count;
        awaitingBaseline_ = false;
    } else if (!firstMessageLanded_ && baseline_ < count) {
        firstMessageLanded_ = true;
    }
    emit changed();
}

// Deleted messages can take the count below the baseline: 38 against 40 gives 0, not -2.
qint64 OnboardingWelcomeController::newMessages() const {
    return std::max<qint64>(0, messageCount_->result() - baseline_);
}

QString OnboardingWelcomeController::headline() const {
    if (!firstMessageLanded_) {
        return QStringLiteral("Your inbox is live.");
    }
    // The number is the growth since the baseline, so it keeps rising while messages arrive: 41
    // against 40 reads as the first message, 43 as three.
    const qint64 n = newMessages();
    if (n == 1) {
        return QStringLiteral("Your first message just landed.");
    }
    return QString::number(n) + QStringLiteral(" messages just landed.");
}

QString OnboardingWelcomeController::subText() const {
    return firstMessageLanded_
               ? QStringLiteral(
                     "Corvanta is now where your stuff comes together. Ready when you are.")
               : QStringLiteral(
                     "We're pulling your data in. New items will start appearing in a moment.");
}

QStringList OnboardingWelcomeController::connectedServices() const {
    QStringList names;
    for (const Connection& connection : connections_->result()) {
        // A connection without a status counts as connected; one with a status other than "active"
        // is left out.
        if (!connection.status || *connection.status == QLatin1String("active")) {
            names.append(plainRemoteText(connection.source.name));
        }
    }
    return names;
}

QString OnboardingWelcomeController::connectedLine() const {
    return connectedServicesLine(connectedServices());
}

QString OnboardingWelcomeController::buttonLabel() const {
    return firstMessageLanded_ ? QStringLiteral("Go to inbox") : QStringLiteral("Take me in");
}

QString OnboardingWelcomeController::symbolName() const {
    return firstMessageLanded_ ? QStringLiteral("tray.full") : QStringLiteral("tray");
}

// The mark is stored before the callback runs, so whatever the callback starts already finds it.
// Without injected settings it goes to the application's default QSettings.
void OnboardingWelcomeController::leave() {
    const QString key = QString::fromLatin1(kShownKey);
    if (services_.settings) {
        services_.settings->setValue(key, true);
    } else {
        QSettings().setValue(key, true);
    }
    if (onComplete_) {
        onComplete_();
    }
}

}  // namespace corvanta::desktop

#include "moc_welcome.cpp"
