#pragma once

// The account page's side for its tests: the account, the session and the reset in memory,
// recording each call in `calls` ("update <email>|<first>|<last>", "reset", "logout",
// "delete [<confirmation>] [<reason>]", "cancel deletion"). `failure` fails the profile
// calls; the reset stays open in `reset` until the test finishes it.

#include <qcoro/qcorotask.h>
#include <QPromise>
#include <QStringList>
#include <optional>

#include "settings/cards/account_settings.hpp"

namespace corvanta::desktop::testing {

class FakeAccountSide : public AccountProfileService,
                        public SignedInSession,
                        public LocalDataReset {
  public:
    std::optional<Account> signedIn;
    QStringList calls;
    std::optional<AuthError> failure;
    int refreshes = 0;
    bool loggingOut = false;
    std::optional<QPromise<bool>> reset;

    // The page's services over this side, with no version.
    AccountSettingsServices services() {
        return {.session = this, .profile = this, .reset = this, .version = {}};
    }

    QCoro::Task<std::expected<std::optional<Account>, AuthError>> updateAccount(
        std::optional<QString> email, QString first, QString last) override {
        calls << QStringLiteral("update %1|%2|%3")
                     .arg(email.value_or(QStringLiteral("<none>")), first, last);
        if (failure) {
            co_return std::unexpected(*failure);
        }
        co_return signedIn;
    }
    QCoro::Task<std::expected<AccountDeletionSchedule, AuthError>> requestAccountDeletion(
        QString confirmation, std::optional<QString> reason) override {
        calls << QStringLiteral("delete [%1] [%2]")
                     .arg(confirmation, reason.value_or(QStringLiteral("<none>")));
        if (failure) {
            co_return std::unexpected(*failure);
        }
        signedIn->deletedAt = Instant{1.0};
        signedIn->scheduledPurgeAt = Instant{2.0};
        co_return AccountDeletionSchedule{Instant{1.0}, Instant{2.0}, 7};
    }
    QCoro::Task<std::expected<void, AuthError>> cancelAccountDeletion() override {
        calls << QStringLiteral("cancel deletion");
        if (failure) {
            co_return std::unexpected(*failure);
        }
        signedIn->deletedAt.reset();
        signedIn->scheduledPurgeAt.reset();
        co_return {};
    }

    std::optional<Account> account() override { return signedIn; }
    QCoro::Task<> refreshAccount() override {
        ++refreshes;
        co_return;
    }
    bool isLoggingOut() override { return loggingOut; }
    void setLoggingOut(bool on) override { loggingOut = on; }
    QCoro::Task<> logout() override {
        calls << QStringLiteral("logout");
        co_return;
    }

    QFuture<bool> resetLocalData() override {
        calls << QStringLiteral("reset");
        reset.emplace();
        reset->start();
        return reset->future();
    }
};

}  // namespace corvanta::desktop::testing
