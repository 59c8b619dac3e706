#pragma once

// A fake of the sign-in screen's account side whose requests the test answers.

#include <QList>
#include <QString>
#include <QStringList>
#include <coroutine>
#include <deque>
#include <expected>
#include <optional>
#include <vector>

#include "signin/sign_in_screen.hpp"

namespace corvanta::desktop::testing {

// Holds the coroutines that wait on it until `open`, which resumes every one waiting then, in
// the order they began to wait, before it returns.
class SignInGate {
  public:
    struct Wait {
        SignInGate& gate;
        [[nodiscard]] bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) { gate.waiting_.push_back(waiting); }
        void await_resume() const noexcept {}
    };

    [[nodiscard]] Wait wait() { return Wait{*this}; }
    void open() {
        const std::vector<std::coroutine_handle<>> waiting = std::move(waiting_);
        waiting_.clear();
        for (const std::coroutine_handle<> handle : waiting) {
            handle.resume();
        }
    }

  private:
    std::vector<std::coroutine_handle<>> waiting_;
};

// Every request lands in `calls`. An address check or a sign-in takes the oldest of
// `connectAnswers` once the gate opens (at once when `answerAtOnce` and one is queued), or
// `everyConnect` at once when that is set; a code check and a provider sign-in take the oldest
// of theirs once the gate opens.
class FakeSignInAccount final : public SignInAccount {
  public:
    using ConnectAnswer = std::expected<ConnectResponse, AuthError>;
    struct Call {
        QString kind;
        QStringList args;
    };

    QList<Call> calls;
    std::deque<ConnectAnswer> connectAnswers;
    std::deque<std::expected<void, AuthError>> verifyAnswers;
    std::deque<std::expected<QString, AuthError>> oauthAnswers;
    bool answerAtOnce = false;
    std::optional<ConnectAnswer> everyConnect;
    SignInGate gate;
    std::optional<QString> challenge;
    std::optional<QString> block;
    QList<Source> sources;

    QCoro::Task<ConnectAnswer> checkEmail(QString email) override {
        calls << Call{QStringLiteral("check"), {email}};
        return nextConnect();
    }
    QCoro::Task<ConnectAnswer> signIn(QString email, QString password) override {
        calls << Call{QStringLiteral("signIn"), {email, password}};
        return nextConnect();
    }
    QCoro::Task<std::expected<void, AuthError>> verifyTwoFactor(QString challengeId,
                                                                QString code) override {
        calls << Call{QStringLiteral("verify"), {challengeId, code}};
        co_await gate.wait();
        std::expected<void, AuthError> answer = verifyAnswers.front();
        verifyAnswers.pop_front();
        co_return answer;
    }
    std::optional<QString> pendingTwoFactorChallenge() override { return challenge; }
    std::optional<QString> deviceRegistrationBlockMessage() override { return block; }
    QCoro::Task<std::expected<QString, AuthError>> startOAuth(QString slug) override {
        calls << Call{QStringLiteral("startOAuth"), {slug}};
        co_await gate.wait();
        std::expected<QString, AuthError> answer = oauthAnswers.front();
        oauthAnswers.pop_front();
        co_return answer;
    }
    QList<Source> authenticationSources() override { return sources; }

    // Answers the oldest open address check or sign-in.
    void answer(ConnectAnswer a) {
        connectAnswers.push_back(std::move(a));
        gate.open();
    }

  private:
    QCoro::Task<ConnectAnswer> nextConnect() {
        if (everyConnect) {
            co_return *everyConnect;
        }
        if (!answerAtOnce || connectAnswers.empty()) {
            co_await gate.wait();
        }
        ConnectAnswer answer = connectAnswers.front();
        connectAnswers.pop_front();
        co_return answer;
    }
};

}  // namespace corvanta::desktop::testing
