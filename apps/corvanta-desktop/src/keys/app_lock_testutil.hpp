#pragma once

// A scripted authenticator for the app lock's tests: availability and the outcome of each
// attempt are set by the test; an attempt can be held open to test overlapping presses.

#include "keys/app_lock.hpp"

#include <QList>
#include <QPromise>
#include <deque>
#include <memory>

namespace corvanta::desktop {

class AppLockFakeAuthenticator final : public BiometricAuthenticating {
  public:
    bool available = true;
    QString method = QStringLiteral("fingerprint");
    // Outcomes of the next attempts; with none queued an attempt stays open until `finish`.
    std::deque<BiometricAuthOutcome> outcomes;
    int attempts = 0;
    QStringList reasons;

    // With `holdAvailability` each question stays open in `availabilityQuestions` until the
    // test answers it (`answerAvailability`) or drops it.
    bool holdAvailability = false;
    QList<std::shared_ptr<QPromise<bool>>> availabilityQuestions;

    QFuture<bool> isAvailable() override {
        if (holdAvailability) {
            auto question = std::make_shared<QPromise<bool>>();
            question->start();
            availabilityQuestions << question;
            return question->future();
        }
        QPromise<bool> promise;
        promise.start();
        promise.addResult(available);
        promise.finish();
        return promise.future();
    }
    QString methodName() const override { return method; }
    QFuture<BiometricAuthOutcome> authenticate(const QString& reason) override {
        ++attempts;
        reasons << reason;
        open_ = std::make_shared<QPromise<BiometricAuthOutcome>>();
        open_->start();
        QFuture<BiometricAuthOutcome> future = open_->future();
        if (!outcomes.empty()) {
            finish(outcomes.front());
            outcomes.pop_front();
        }
        return future;
    }
    void answerAvailability(qsizetype question, bool answer) {
        availabilityQuestions[question]->addResult(answer);
        availabilityQuestions[question]->finish();
    }
    // Ends the open attempt with `outcome`.
    void finish(const BiometricAuthOutcome& outcome) {
        if (open_) {
            open_->addResult(outcome);
            open_->finish();
            open_.reset();
        }
    }

  private:
    std::shared_ptr<QPromise<BiometricAuthOutcome>> open_;
};

}  // namespace corvanta::desktop
