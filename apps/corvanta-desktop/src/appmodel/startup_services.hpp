#pragma once

// The services the start-up flow, the gates, the ready phase and the sign-in and sign-out
// handlers drive, one entry each. The composition root fills them with the real services;
// tests with fakes. Every entry is called on the GUI thread; an empty entry is skipped (a
// query reads as empty, a fallible call as failed).

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

#include "account/account_profile.hpp"
#include "appmodel/startup_state.hpp"
#include "cloud/api_error.hpp"
#include "keys/encryption_bootstrap.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

namespace corvanta::desktop {

// The kinds of entries the model adds to the background activity list.
enum class StartupActivityKind { encryptionUnlock, referenceData };

struct StartupServices {
    // ---- the pipeline's steps
    std::function<QCoro::Task<>()> configurationStartup;
    std::function<QCoro::Task<>()> resumePendingForcedRemoval;
    std::function<QCoro::Task<>()> dataManagerStartup;
    std::function<void()> enqueuePendingEnrichment;
    // The account manager's start-up, then a valid token (its result dropped), then the
    // session check.
    std::function<QCoro::Task<>()> accountManagerStartup;
    // "device", "account" or "anonymous".
    std::function<QString()> authLevel;
    // The signed-in user's profile; none when the cloud has none.
    std::function<QCoro::Task<std::expected<std::optional<Account>, cloud::APIError>>()>
        fetchAccount;
    std::function<QCoro::Task<std::expected<void, QString>>()> loadReferenceDataAllowStale;
    // GET "/sources" with capability=authentication.
    std::function<QCoro::Task<std::expected<QList<Source>, cloud::APIError>>()>
        fetchAuthenticationSources;

    // ---- the account database
    // The stored credentials' user id, read under the credentials lock.
    std::function<std::optional<QUuid>()> storedUserId;
    std::function<bool()> isDatabaseOpen;
    std::function<QCoro::Task<>(QUuid)> connectDatabase;
    std::function<QCoro::Task<std::expected<void, QString>>()> reloadReferenceData;
    // Marks the account database open now; the returned check tells later whether that very
    // open is still the current one (a sign-out, a switch or a reset's reopen moves it).
    std::function<std::function<bool()>()> captureStorageFence;

    // ---- onboarding and encryption
    std::function<QCoro::Task<OnboardingStep>()> refreshOnboardingStep;
    std::function<OnboardingStep()> onboardingStep;
    std::function<void(OnboardingStep)> setOnboardingStep;
    std::function<QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>()>
        evaluateEncryption;
    std::function<QCoro::Task<EncryptionBootstrapResult<EncryptionBootstrapOutcome>>(SecretBytes,
                                                                                     QString)>
        completeFirstTimeSetup;

    // ---- the ready phase
    std::function<QCoro::Task<>()> syncStartup;
    std::function<QCoro::Task<>()> aiStartup;
    std::function<QCoro::Task<>()> briefingStart;
    std::function<QList<Connection>()> connections;
    std::function<QList<Channel>()> channels;
    std::function<QCoro::Task<std::expected<QList<Channel>, QString>>(Connection)> discoverChannels;

    // ---- background activities: adds an entry and gives its id; removes by id
    std::function<QUuid(StartupActivityKind, QString)> beginActivity;
    std::function<void(QUuid)> endActivity;

    // ---- sign-out
    std::function<QCoro::Task<>()> logout;
    std::function<void()> resetDailyDigest;
    // Adds 1 to the meeting reminders' refresh and sync generations.
    std::function<void()> bumpReminderGenerations;
    // Removes the pending, then the delivered notifications whose identifiers start so.
    std::function<void(QString)> removeNotificationsWithPrefix;
    std::function<void()> clearInMemoryState;
    std::function<void()> tearDownForSignOut;
};

}  // namespace corvanta::desktop
