// The channels and the catalogue: channel discovery, the connection refresh and push-watch
// registration through the core's cloud client, channel reconciliation, the reference-data
// refresh and the channel rename. Provider and user tokens travel only to https addresses and
// never reach a log.

#include "data/channel_rows.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "data/change_names.hpp"
#include "data/data_manager.hpp"
#include "data/deliver_when_done.hpp"
#include "models/list_response.hpp"
#include "models/uuid_text.hpp"
#include "net/cloud_address.hpp"
#include "store/local_data_service.hpp"
#include "store/store_log.hpp"

namespace corvanta::desktop {

namespace {

namespace core = corvanta_core;
using CloudErrorKind = CloudCallError::Kind;

// Written into the rename request, which renameChannel builds by hand; the /sources request is
// used as makeRequest hands it over.
constexpr std::chrono::seconds kRenameTimeout{60};

void channelsLog(const QString& text) {
    storeLog(QStringLiteral("[DataManager] ") + text);
}

// Wraps an early failure in a finished future, so a method or continuation can return it where its
// normal path returns a pending one. The api member stays empty here; runCloudCall fills it in
// itself when the core reports an error.
template <class T>
QFuture<std::expected<T, CloudCallError>> cloudFailure(CloudErrorKind kind, QString message = {}) {
    return QtFuture::makeReadyFuture(std::expected<T, CloudCallError>(
        std::unexpected(CloudCallError{kind, std::move(message), {}})));
}

// https with a host; plain http only to a loopback host, and only when allowed.
bool cloudAddressAllowed(const QUrl& url, bool allowLoopbackHttp) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https") {
        return true;
    }
    const QString host = url.host();
    return allowLoopbackHttp && url.scheme() == u"http" &&
           (host == u"127.0.0.1" || host == u"localhost" || host == u"::1");
}

// A JSON text value, escaped as a JSON string.
QByteArray channelsJsonString(const QString& text) {
    // A QJsonDocument holds an array or an object, not a lone string, so the text goes in as a
    // one-element array and the brackets are cut off again. The text a"b becomes the 8 bytes
    // ["a\"b"], and mid(1, 6) leaves "a\"b" with its quotes. Compact output matters: indented
    // output would put line breaks and spaces inside the brackets.
    QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The channels of other connections in their order, then `replacing` in its order, each id
// once (the first entry kept).
QList<Channel> channelsReplacingConnection(const QList<Channel>& published,
                                           const QUuid& connectionId,
                                           const QList<Channel>& replacing) {
    // A connection's channels therefore move to the end of the list. With A1, B1, A2 published,
    // replacing connection A by A2, A3, A2 gives B1, A2, A3. An empty replacement simply removes
    // the connection's channels.
    QList<Channel> out;
    QSet<QUuid> ids;
    for (const Channel& channel : published) {
        if (channel.connectionId != connectionId) {
            out.push_back(channel);
        }
    }
    for (const Channel& channel : replacing) {
        if (!ids.contains(channel.id)) {
            ids.insert(channel.id);
            out.push_back(channel);
        }
    }
    return out;
}

}  // namespace

// Turns each failure into text for a person. Token and request failures carry a message from where
// they arose, the api kind takes the core error's own text, and the other kinds have fixed wording
// because they are created without a message.
QString CloudCallError::display() const {
    switch (kind) {
        case Kind::token:
        case Kind::request:
            return message;
        case Kind::databaseNotConnected:
            return describe(LocalDataServiceError::databaseNotConnected);
        case Kind::insecureAddress:
            return QStringLiteral("The cloud address is not an https address; nothing was sent.");
        case Kind::api:
            // runCloudCall leaves the message empty for this kind, so the text comes from the core
            // error; the message is only the fallback when no such error is attached.
            return api ? QString::fromStdString(api->display()) : message;
        case Kind::unavailable:
            return QStringLiteral("The service is not available.");
    }
    // Reached only by a kind that has no case above. The switch has no default, so a compiler that
    // checks enum switches can point out a newly added kind.
    return message;
}

ChannelRows::ChannelRows(DataManager& data) : data_(data) {}

std::shared_ptr<ChannelRows> ChannelRows::over(DataManager& data) {
    return std::make_shared<ChannelRows>(data);
}

void ChannelRows::assertOwnThread() const {
    // context_ belongs to the thread that constructed this object, which makes it the reference
    // for the owning thread. cloud_ is read and replaced without a lock, so calls must stay on
    // that thread. Q_ASSERT does nothing in builds that define QT_NO_DEBUG, so the rule is not
    // enforced there.
    Q_ASSERT(QThread::currentThread() == context_.thread());
}

void ChannelRows::setCloudServices(CloudServices services) {
    assertOwnThread();
    // A call already handed to the cloud pool keeps the values it copied. Chains that are still
    // waiting read cloud_ again at their later steps and so see the new services.
    cloud_ = std::move(services);
}

// Works in three stages: the checks and the copying of settings here, the lookup of the storage
// handle on the database queue, then the blocking call on the cloud pool. `call` receives the
// client by reference and returns an expected whose value converts to R. It runs on a pool thread,
// so it must own what it captures and must not touch this object.
template <class R, class Call>
QFuture<std::expected<R, CloudCallError>> ChannelRows::runCloudCall(const QString& label,
                                                                    Call call) {
    assertOwnThread();
    using Result = std::expected<R, CloudCallError>;
    // The refusals come before anything is queued, so an unconfigured service or a refused address
    // costs neither a queue block nor a pool thread.
    if (!cloud_.configuration) {
        return cloudFailure<R>(CloudErrorKind::unavailable);
    }
    const QString baseUrl = cloud_.configuration->apiUrl();
    if (!cloudAddressAllowed(QUrl(baseUrl, QUrl::StrictMode), cloud_.allowLoopbackHttp)) {
        channelsLog(label + QStringLiteral(" refused: the cloud address is not https"));
        return cloudFailure<R>(CloudErrorKind::insecureAddress);
    }
    // No account and no user token both become an empty string, and the call still goes ahead with
    // it.
    const QString authToken =
        cloud_.account ? cloud_.account->userToken().value_or(QString()) : QString();
    // The handle is handed on as a weak pointer, so the waiting future does not keep the storage
    // open. The service is the one current at the time of the call, not one opened while the block
    // waits in the queue.
    auto handle = data_.dbQueue().run([service = data_.sharedLocalDataService()] {
        return service ? std::weak_ptr<core::StorageHandle>(service->core())
                       : std::weak_ptr<core::StorageHandle>();
    });
    // Everything the pool thread needs is copied into the continuation. It captures no `this`, so
    // it never reads cloud_ while the owning thread might be replacing it.
    return handle.then(
        &data_.cloudCalls(),
        [base = baseUrl.toStdString(), auth = authToken.toStdString(),
         deviceToken = cloud_.credentialsDeviceToken, makeApi = cloud_.makeApi,
         // Providers on plain http are reached only from the loopback development cloud.
         loopback = cloud_.allowLoopbackHttp && isLoopbackHttpAddress(QUrl(baseUrl)),
         call = std::move(call)](const std::weak_ptr<core::StorageHandle>& weak) -> Result {
            // The strong reference lasts until this block ends, so the storage cannot go away in
            // the middle of the call. The lock fails when there was no service or when the storage
            // was released after the queue block; both end as databaseNotConnected.
            const std::shared_ptr<core::StorageHandle> storage = weak.lock();
            if (!storage) {
                return std::unexpected(
                    CloudCallError{CloudErrorKind::databaseNotConnected, {}, {}});
            }
            // The callback is invoked here, on the pool thread, so it has to be callable from
            // there. Without a callback, or without a token from it, the client is created with no
            // device value.
            std::optional<std::string> device;
            if (deviceToken) {
                if (const std::optional<QString> token = deviceToken()) {
                    device = token->toStdString();
                }
            }
            // A makeApi from the services takes the place of the core's own factory. It gets the
            // same storage, address and tokens but not the loopback option, which goes only to
            // CorvantaApi::create.
            const std::shared_ptr<core::CorvantaApi> api =
                makeApi ? makeApi(storage, base, auth, device)
                        : core::CorvantaApi::create(
                              storage, base, auth, device,
                              core::CorvantaApiOptions{.allow_loopback_http = loopback});
            auto outcome = call(*api);
            if (!outcome) {
                return std::unexpected(CloudCallError{CloudErrorKind::api, {}, outcome.error()});
            }
            return std::move(*outcome);
        });
}

// Runs as a chain: provider token, core call, re-read of the store, publication. The first failure
// ends the chain with its error and leaves the published list untouched. The answer holds this
// connection's channels only, while the published list also keeps those of the others.
QFuture<std::expected<QList<Channel>, CloudCallError>> ChannelRows::discoverChannels(
    const Connection& connection) {
    assertOwnThread();
    using Result = std::expected<QList<Channel>, CloudCallError>;
    if (!cloud_.connections) {
        return cloudFailure<QList<Channel>>(CloudErrorKind::unavailable);
    }
    const QUuid id = connection.id;
    // The continuation itself returns a future, so thenOn gives a future of a future. unwrap()
    // flattens it, and the caller's future finishes only with the last step of the chain.
    return thenOn(
               &context_, cloud_.connections->getValidTokens(id, connection.source),
               [this, id](const std::expected<OAuthTokens, TokenError>& tokens) -> QFuture<Result> {
                   if (!tokens) {
                       return cloudFailure<QList<Channel>>(CloudErrorKind::token,
                                                           tokens.error().message);
                   }
                   // Captures plain std::string copies, because it runs later on the cloud pool,
                   // when `tokens` is no longer there to refer to.
                   auto discover = [connectionId = uuidLower(id).toStdString(),
                                    accessToken =
                                        tokens->accessToken.toStdString()](core::CorvantaApi& api) {
                       return api.discover_channels(connectionId, accessToken);
                   };
                   return thenOn(
                              &context_,
                              runCloudCall<std::uint32_t>(QStringLiteral("discoverChannels(for:)"),
                                                          std::move(discover)),
                              [this, id](const std::expected<std::uint32_t, CloudCallError>& done)
                                  -> QFuture<Result> {
                                  if (!done) {
                                      return QtFuture::makeReadyFuture(
                                          Result(std::unexpected(done.error())));
                                  }
                                  // Queued only once the core call has succeeded, so the read
                                  // comes after whatever that call stored. The number the core
                                  // returned serves only as a sign of success; the channels
                                  // themselves come from this read.
                                  auto reread = data_.dbQueue().run(
                                      [service = data_.sharedLocalDataService(), id] {
                                          return service ? service->listChannels(id)
                                                         : QList<Channel>{};
                                      });
                                  return thenOn(
                                      &context_, reread, [this, id](const QList<Channel>& stored) {
                                          // The published list is read now, not at the start of
                                          // the chain, so changes made to other connections'
                                          // channels during the cloud call are kept.
                                          data_.publishChannels(channelsReplacingConnection(
                                              data_.channels(), id, stored));
                                          return Result(stored);
                                      });
                              })
                       .unwrap();
               })
        .unwrap();
}

namespace {

// Stored token blobs of some connections, with the storage they were read from.
struct LocalTokenBlobs {
    // Weak for two reasons: the copies must not keep the storage open, and they must go back only
    // into the storage they came from, even if another one has been opened since.
    std::weak_ptr<core::StorageHandle> storage;
    std::vector<std::pair<std::string, std::string>> blobs;  // lower-case id, blob
};

LocalTokenBlobs localTokenBlobs(LocalDataService* service, const QSet<QUuid>& ids) {
    LocalTokenBlobs out;
    // Without an open storage the result has an empty weak pointer and no blobs, which
    // restoreTokenBlobs treats as nothing to do.
    if (service == nullptr || service->core() == nullptr) {
        return out;
    }
    out.storage = service->core();
    for (const QUuid& id : ids) {
        const std::string key = uuidLower(id).toStdString();
        // A missing row or a row without tokens is left out, so the later restore never writes an
        // empty blob.
        if (auto row = service->core()->get_connection(key); row && row->tokens) {
            out.blobs.emplace_back(key, *row->tokens);
        }
    }
    return out;
}

// Puts the blobs back (only while the rows still take tokens).
void restoreTokenBlobs(const LocalTokenBlobs& kept) {
    const std::shared_ptr<core::StorageHandle> storage = kept.storage.lock();
    if (!storage) {
        return;
    }
    // Seconds since the epoch with the milliseconds as a fraction: 1700000000500 ms becomes
    // 1700000000.5. Dividing as a double keeps the half second that integer division would drop.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (const auto& [id, blob] : kept.blobs) {
        // A failed write is logged and the loop goes on, so one row cannot stop the others from
        // getting their tokens back. The failure does not change the result of the refresh.
        if (auto written = storage->set_connection_tokens(id, blob, now); !written) {
            channelsLog(QStringLiteral("fetchConnections(): keeping the local tokens failed: ") +
                        QString::fromStdString(written.error().display()));
        }
    }
}

}  // namespace

// Order is what protects the tokens: wait for the uploads, ask which are still outstanding, copy
// those blobs, let the core load, put the blobs back, and only then re-read the rows. Without
// connection services there is nothing to wait for and nothing to keep, and the load runs
// directly.
QFuture<std::expected<QList<Connection>, CloudCallError>> ChannelRows::fetchConnections() {
    assertOwnThread();
    using Result = std::expected<QList<Connection>, CloudCallError>;
    // The cloud's copies of the token blobs first: a load before a pending upload landed would
    // store the stale copy over fresh, rotated tokens.
    // A blob that never reached the cloud (its upload kept failing) is the only fresh copy: it
    // is put back after the load, and uploaded again once connections have loaded.
    QFuture<void> flushed =
        cloud_.connections ? cloud_.connections->uploadsSettled() : QtFuture::makeReadyFuture();
    return thenOn(
               &context_,
               thenOn(&context_, flushed,
                      [this] {
                          // Asked only after uploadsSettled() has finished. Asking earlier would
                          // also name connections whose upload was still on its way and then
                          // succeeded.
                          const QSet<QUuid> unsynced =
                              cloud_.connections ? cloud_.connections->tokensAwaitingUpload()
                                                 : QSet<QUuid>{};
                          // The copy has to be complete before the core call starts, because that
                          // call may overwrite the same rows with the cloud's version.
                          auto kept = data_.dbQueue().run(
                              [service = data_.sharedLocalDataService(), unsynced] {
                                  return localTokenBlobs(service.get(), unsynced);
                              });
                          return thenOn(&context_, kept,
                                        [this](const LocalTokenBlobs& blobs) {
                                            return runCloudCall<std::uint32_t>(
                                                QStringLiteral("fetchConnections()"),
                                                [blobs](core::CorvantaApi& api) {
                                                    // The blobs are put back whether or not the load
                                                    // succeeded, since a failed load may already have
                                                    // changed some rows. Doing it inside the call,
                                                    // before its result is handed on, means the re-read
                                                    // below is queued after the restore. If runCloudCall
                                                    // refuses early, neither step runs and the rows stay
                                                    // as they were.
                                                    auto loaded = api.refresh_connections();
                                                    restoreTokenBlobs(blobs);
                                                    return loaded;
                                                });
                                        })
                              .unwrap();
                      })
                   .unwrap(),
               [this](const std::expected<std::uint32_t, CloudCallError>& done) -> QFuture<Result> {
                   if (!done) {
                       return QtFuture::makeReadyFuture(Result(std::unexpected(done.error())));
                   }
                   auto reread = data_.dbQueue().run([service = data_.sharedLocalDataService()] {
                       return service ? service->listConnections() : QList<Connection>{};
                   });
                   return thenOn(&context_, reread, [this](const QList<Connection>& stored) {
                       // An unchanged list is not published again, so a refresh that brought
                       // nothing new causes no change of the published list. The caller still gets
                       // the stored list.
                       if (stored != data_.connections()) {
                           data_.publishConnections(stored);
                       }
                       return Result(stored);
                   });
               })
        .unwrap();
}

QFuture<void> ChannelRows::registerWebhooks(const Connection& connection) {
    assertOwnThread();
    const QUuid id = connection.id;
    // Only a connection whose stored row holds provider tokens gets push watches.
    auto stored = data_.dbQueue().run([service = data_.sharedLocalDataService(), id] {
        // `core` here is the storage handle and hides the namespace alias of the same name. The
        // conditional yields a temporary shared pointer, and the const reference extends its life
        // to the end of the block, so the handle stays held during the row lookup.
        const auto& core = service ? service->core() : nullptr;
        if (!core) {
            return false;
        }
        auto row = core->get_connection(uuidLower(id).toStdString());
        return row && row->tokens.has_value();
    });
    return thenOn(
               &context_, stored,
               [this, connection](bool hasTokens) -> QFuture<void> {
                   // A connection without stored tokens ends here, before a provider token is
                   // requested. The connection services are tested in this step because it is the
                   // first to use them.
                   if (!hasTokens || !cloud_.connections) {
                       return QtFuture::makeReadyFuture();
                   }
                   return thenOn(
                              &context_,
                              cloud_.connections->getValidTokens(connection.id, connection.source),
                              [this,
                               connection](const std::expected<OAuthTokens, TokenError>& tokens)
                                  -> QFuture<void> {
                                  // The future carries no error, so the log line is the only trace
                                  // of a token failure. It names the connection and the reason.
                                  if (!tokens) {
                                      channelsLog(
                                          QStringLiteral("webhook registration skipped for ") +
                                          connection.name + QStringLiteral(": ") +
                                          tokens.error().message);
                                      return QtFuture::makeReadyFuture();
                                  }
                                  auto registerWatches =
                                      [connectionId = uuidLower(connection.id).toStdString(),
                                       accessToken = tokens->accessToken.toStdString()](
                                          core::CorvantaApi& api)
                                      -> std::expected<std::uint32_t, core::ApiError> {
                                      return api.register_webhooks(connectionId, accessToken);
                                  };
                                  return thenOn(
                                      &context_,
                                      runCloudCall<std::uint32_t>(
                                          QStringLiteral("registerWebhooks(for:)"),
                                          std::move(registerWatches)),
                                      [name = connection.name](
                                          const std::expected<std::uint32_t, CloudCallError>&
                                              count) {
                                          // A failed call and a count of zero both pass without a
                                          // line from here; a count of 3 logs "registered/renewed
                                          // 3 webhook watch(es) for" and the connection's name. An
                                          // address refusal has already been logged by
                                          // runCloudCall.
                                          if (count && *count != 0) {
                                              channelsLog(
                                                  QStringLiteral("registered/renewed ") +
                                                  QString::number(*count) +
                                                  QStringLiteral(" webhook watch(es) for ") + name);
                                          }
                                      });
                              })
                       .unwrap();
               })
        .unwrap();
}

// Example: c1 and c2 are published for the connection and c2, c3, c2 are given. `given` becomes
// c2, c3 and `stale` becomes c1, so the store deletes c1 and then writes c2 and c3. An empty list
// makes every published channel of the connection stale.
void ChannelRows::saveChannels(const QList<Channel>& channels, const QUuid& connectionId) {
    assertOwnThread();
    QList<Channel> given;
    QSet<QUuid> kept;
    for (const Channel& channel : channels) {
        if (!kept.contains(channel.id)) {
            kept.insert(channel.id);
            given.push_back(channel);
        }
    }
    // Only published ids are compared: a stored channel never published stays.
    QList<QUuid> stale;
    // This has to run before the new list is published. Afterwards data_.channels() no longer
    // holds the dropped ids, and nothing would be deleted from the store.
    for (const Channel& channel : data_.channels()) {
        if (channel.connectionId == connectionId && !kept.contains(channel.id) &&
            !stale.contains(channel.id)) {
            stale.push_back(channel.id);
        }
    }
    // Gives the deletions a fixed order that does not depend on how the published list happened to
    // be arranged.
    std::sort(stale.begin(), stale.end());
    // Published at once; the store follows on the queue, ahead of any read queued after this.
    data_.publishChannels(channelsReplacingConnection(data_.channels(), connectionId, given));
    data_.dbQueue().run(
        &context_,
        [service = data_.sharedLocalDataService(), stale, given, connectionId]() -> qsizetype {
            if (!service) {
                return 0;
            }
            // An id is stale only if it was not given, so the deletions and the writes below never
            // concern the same id.
            for (const QUuid& id : stale) {
                service->deleteChannel(id);
            }
            for (const Channel& channel : given) {
                service->insertChannel(channel);
            }
            // Counted in the same block, after the writes, so the figure logged is the state this
            // save left behind.
            return service->listChannels(connectionId).size();
        },
        [connectionId, fetched = channels.size()](const QFuture<qsizetype>& done) {
            // A block that ended without a result has nothing to read, and result() must not be
            // called on such a future; the log then shows 0.
            const qsizetype stored = done.resultCount() > 0 ? done.result() : 0;
            // The two numbers may differ. "fetched" counts the list as given, repeats included,
            // while the store holds one entry fewer for each repeat but may also hold channels
            // that were never published.
            channelsLog(QStringLiteral("saveChannels(conn=") + uuidLower(connectionId) +
                        QStringLiteral("): fetched ") + QString::number(fetched) +
                        QStringLiteral(", local DB now holds ") + QString::number(stored));
        });
}

// Uses two routes in turn: the API client reads the list that is published, then the core's own
// client refreshes the reference data. Failures of the first route are reported as request
// failures, those of the second as runCloudCall reports them.
QFuture<std::expected<QList<Source>, CloudCallError>> ChannelRows::fetchSources() {
    assertOwnThread();
    using Result = std::expected<QList<Source>, CloudCallError>;
    if (!cloud_.apiClient) {
        return cloudFailure<QList<Source>>(CloudErrorKind::unavailable);
    }
    auto request = cloud_.apiClient->makeRequest(QStringLiteral("/sources"), "GET");
    if (!request) {
        return cloudFailure<QList<Source>>(CloudErrorKind::request, request.error().message);
    }
    return thenOn(&context_, cloud_.apiClient->request(std::move(*request)),
                  [this](const std::expected<QJsonValue, APIError>& body) -> QFuture<Result> {
                      if (!body) {
                          return cloudFailure<QList<Source>>(CloudErrorKind::request,
                                                             body.error().message);
                      }
                      auto page = readListResponse<Source>(*body, JsonCoder{}, readSource);
                      if (!page) {
                          return cloudFailure<QList<Source>>(CloudErrorKind::request,
                                                             page.error().message);
                      }
                      QList<Source> items = std::move(page->items);
                      // Published before the core refresh starts. If that refresh fails, the
                      // caller gets an error although the new sources are already published.
                      data_.publishSources(items);
                      return runCloudCall<std::uint32_t>(QStringLiteral("fetchSources()"),
                                                         [](core::CorvantaApi& api) {
                                                             return api.refresh_reference_data();
                                                         })
                          .then([items](const std::expected<std::uint32_t, CloudCallError>& done) {
                              // The core's count is dropped and the list published above becomes
                              // the answer. This continuation uses only its own copy of the items,
                              // so it does not need to return to context_.
                              return done ? Result(items) : Result(std::unexpected(done.error()));
                          });
                  })
        .unwrap();
}

QFuture<std::expected<void, CloudCallError>> ChannelRows::reloadReferenceData() {
    assertOwnThread();
    using Result = std::expected<void, CloudCallError>;
    return thenOn(
               &context_, fetchSources(),
               [this](
                   const std::expected<QList<Source>, CloudCallError>& sources) -> QFuture<Result> {
                   if (!sources) {
                       return QtFuture::makeReadyFuture(Result(std::unexpected(sources.error())));
                   }
                   // Posted only after fetchSources has succeeded as a whole. A failed core
                   // refresh therefore sends no posts, even though the source list was already
                   // published. Both posts go out before the connections are fetched, so a failure
                   // there does not hold them back.
                   ChangeCenter::shared().post({changes::sourcesUpdated, {}, {}});
                   ChangeCenter::shared().post({changes::capabilitiesUpdated, {}, {}});
                   return thenOn(
                       &context_, fetchConnections(),
                       [](const std::expected<QList<Connection>, CloudCallError>& connections) {
                           if (!connections) {
                               return Result(std::unexpected(connections.error()));
                           }
                           // Sent after each successful fetch, including one where
                           // fetchConnections found the list unchanged and published nothing.
                           ChangeCenter::shared().post({changes::connectionsUpdated, {}, {}});
                           return Result();
                       });
               })
        .unwrap();
}

QFuture<std::expected<void, CloudCallError>> ChannelRows::loadReferenceData(
    bool allowBackgroundRefresh) {
    assertOwnThread();
    // With no sources published yet the flag has no effect: the caller gets the real reload and
    // can wait for the first catalogue or see its error. With sources present, the success
    // returned at once says nothing about the outcome of the refresh.
    if (allowBackgroundRefresh && !data_.sources().isEmpty()) {
        thenOn(&context_, reloadReferenceData(),
               [](const std::expected<void, CloudCallError>& done) {
                   if (!done) {
                       channelsLog(QStringLiteral("Background reference data refresh failed: ") +
                                   done.error().display());
                   }
               });
        return QtFuture::makeReadyFuture(std::expected<void, CloudCallError>());
    }
    return reloadReferenceData();
}

QFuture<std::expected<Channel, CloudCallError>> ChannelRows::renameChannel(
    const QUuid& id, const QString& name, const Connection& connection) {
    assertOwnThread();
    using Result = std::expected<Channel, CloudCallError>;
    // Checked once for the whole chain. The later steps use these services without testing them
    // again, so they must stay set until the rename has finished.
    if (!cloud_.connections || !cloud_.configuration || !cloud_.account || !cloud_.apiClient) {
        return cloudFailure<Channel>(CloudErrorKind::unavailable);
    }
    const QString trimmed = name.trimmed();
    // Taken before the first wait, so it stands for the account that was open when the rename was
    // asked for, however long the token and cloud requests take.
    const AccountFence fence = data_.accountFence();
    return thenOn(
               &context_, cloud_.connections->getValidTokens(connection.id, connection.source),
               [this, id, trimmed,
                fence](const std::expected<OAuthTokens, TokenError>& tokens) -> QFuture<Result> {
                   if (!tokens) {
                       return cloudFailure<Channel>(CloudErrorKind::token, tokens.error().message);
                   }
                   const QString path =
                       QStringLiteral("/channels/") + uuidUpper(id) + QStringLiteral("/rename");
                   const QUrl url(cloud_.configuration->apiUrl() + path, QUrl::StrictMode);
                   if (!url.isValid()) {
                       return cloudFailure<Channel>(CloudErrorKind::request,
                                                    QStringLiteral("Invalid URL"));
                   }
                   // This request goes through the API client and not through runCloudCall, so it
                   // needs its own address check. The check comes before the body is built, which
                   // contains the provider token.
                   if (!cloudAddressAllowed(url, cloud_.allowLoopbackHttp)) {
                       channelsLog(QStringLiteral(
                           "renameChannel(id:to:connection:) refused: the cloud address is not "
                           "https"));
                       return cloudFailure<Channel>(CloudErrorKind::insecureAddress);
                   }
                   HttpRequest request;
                   request.method = "POST";
                   request.url = url;
                   request.timeout = kRenameTimeout;
                   // Both values pass through the JSON escaping, so quotes or backslashes in a
                   // name cannot break the body. The name Team "A" gives {"name":"Team
                   // \"A\"","access_token":...}.
                   request.body = QByteArray("{\"name\":") + channelsJsonString(trimmed) +
                                  QByteArray(",\"access_token\":") +
                                  channelsJsonString(tokens->accessToken) + '}';
                   // Two different tokens are in play: the provider token is already in the body,
                   // and the user token fetched here goes into the Authorization header.
                   return thenOn(
                              &context_, cloud_.account->getValidToken(),
                              [this, id, fence, prepared = std::move(request)](
                                  const std::optional<QString>& userToken) {
                                  // The captured request is const inside this lambda, so the
                                  // headers are added to a copy.
                                  HttpRequest outgoing = prepared;
                                  if (userToken) {
                                      outgoing.headers.push_back(
                                          {"Authorization", "Bearer " + userToken->toUtf8()});
                                  }
                                  // Like the user token, the device token is optional: when it is
                                  // absent its header is left out and the request is still sent.
                                  if (const auto device = cloud_.account->deviceToken()) {
                                      outgoing.headers.push_back(
                                          {"X-Corvanta-Device", device->toUtf8()});
                                  }
                                  outgoing.headers.push_back({"Content-Type", "application/json"});
                                  return thenOn(
                                             &context_,
                                             cloud_.apiClient->request(std::move(outgoing)),
                                             [this, id, fence](
                                                 const std::expected<QJsonValue, APIError>& body)
                                                 -> QFuture<Result> {
                                                 if (!body) {
                                                     return cloudFailure<Channel>(
                                                         CloudErrorKind::request,
                                                         body.error().message);
                                                 }
                                                 auto channel = readChannel(*body, kCloudCoder);
                                                 // An answer that cannot be read as a channel ends as
                                                 // a request failure, with nothing stored or
                                                 // published. The cloud has already answered by then,
                                                 // so this error does not prove that the name stayed
                                                 // as it was.
                                                 if (!channel) {
                                                     return cloudFailure<Channel>(
                                                         CloudErrorKind::request,
                                                         channel.error().message);
                                                 }
                                                 // Stored, then published in place, only in the
                                                 // account the rename was asked in.
                                                 return thenOn(
                                                     &context_,
                                                     data_.dbQueue().run(
                                                         [service = data_.sharedLocalDataService(),
                                                          fence, renamed = *channel] {
                                                             // The fence is asked in the same queue block as the
                                                             // write, directly before it and about the very
                                                             // service that is written to. Asking it earlier, on
                                                             // the owning thread, would leave time for the
                                                             // account to change before the write.
                                                             if (!service || !fence.admitsWrite(
                                                                                 service.get())) {
                                                                 return false;
                                                             }
                                                             service->insertChannel(renamed);
                                                             return true;
                                                         }),
                                                     [this, id,
                                                      renamed = *channel](bool stored) -> Result {
                                                         // A refused write also skips the publication, so the
                                                         // published list never shows a rename the store did
                                                         // not take. The caller still receives the renamed
                                                         // channel as a success, because the cloud did answer
                                                         // with it.
                                                         if (stored) {
                                                             publishRenamed(id, renamed);
                                                         }
                                                         return renamed;
                                                     });
                                             })
                                      .unwrap();
                              })
                       .unwrap();
               })
        .unwrap();
}

// Looks the channel up by the id the rename was asked for, not by the id in the answer. With a, b,
// c published, renaming b publishes a, the new b, c, so the order stays the same.
void ChannelRows::publishRenamed(const QUuid& id, const Channel& renamed) {
    for (qsizetype i = 0; i < data_.channels().size(); ++i) {
        if (data_.channels()[i].id == id) {
            // The change is made in a copy that is then handed over whole, so the list goes
            // through publishChannels like any other update. The return right after it ends the
            // loop, whose index belonged to the old list.
            QList<Channel> next = data_.channels();
            next[i] = renamed;
            data_.publishChannels(std::move(next));
            return;
        }
    }
}

}  // namespace corvanta::desktop
