/*
 * Turns frames read from one call into kept frames, replies and copies for the account's other
 * calls. Pieces enter through take, whole frames go on to answer, and uploads to commit, which
 * stores first and only then acknowledges and relays. Outgoing frames are split and encoded by
 * queue into the Outbox. No network operation starts here: the caller has to dispatch the Outbox
 * after releasing its lock.
 */
#include "device_sync/transport/relay/account_relay_internal.hpp"

#include "device_sync/notification_payload.hpp"
#include "device_sync/send_message.hpp"

#include <algorithm>
#include <utility>

namespace corvanta_core::device_sync::transport::relay {

std::expected<SyncMessage, std::string> MemoryFrameStore::append(const std::string& account,
                                                                 SyncMessage frame,
                                                                 bool sequenced) {
    std::vector<SyncMessage>& kept = frames_[account];
    if (sequenced) {
        // An unsequenced frame takes up a number too, though it is not written into it, so devices
        // see gaps: after a change set (1) and a Delete (2), the next change set gets 3.
        frame.relay_sequence = static_cast<std::int64_t>(kept.size()) + 1;
    }
    kept.push_back(frame);
    return frame;
}

std::expected<std::vector<SyncMessage>, std::string> MemoryFrameStore::after(
    const std::string& account, std::int64_t sequence) {
    const auto found = frames_.find(account);
    if (found == frames_.end()) {
        return std::vector<SyncMessage>{};
    }
    const std::vector<SyncMessage>& kept = found->second;
    // The sequence doubles as the index of the first frame to return: with five kept, 2 gives
    // frames 3 to 5, and 9 is cut to 5 and gives none. A negative value is raised to 0 before the
    // cast, which would otherwise make it a huge index and return nothing.
    const auto from =
        std::min(static_cast<std::size_t>(std::max<std::int64_t>(sequence, 0)), kept.size());
    return std::vector<SyncMessage>(kept.begin() + static_cast<std::ptrdiff_t>(from), kept.end());
}

std::size_t MemoryFrameStore::count(const std::string& account) {
    const auto found = frames_.find(account);
    return found == frames_.end() ? 0 : found->second.size();
}

AccountRelay::Peer& AccountRelay::add_peer(std::uint64_t id, std::string account, RelayCall& call) {
    Peer& added = peers_[id];
    added.account = std::move(account);
    added.call = &call;
    return added;
}

AccountRelay::Peer* AccountRelay::peer(std::uint64_t id) {
    const auto found = peers_.find(id);
    return found == peers_.end() ? nullptr : &found->second;
}

void AccountRelay::take(std::uint64_t id, SyncMessage piece, Outbox& out) {
    Peer* from = peer(id);
    if (from == nullptr) {
        return;
    }
    // Checked before accept_chunk, which takes the piece by move. Without the clearing, an upload
    // abandoned midway would stay in the buffer and go on counting in held_bytes.
    if (from->chunks.partial_count() > 0 &&
        (piece.total_chunks < 2 || from->chunks.find(piece.message_id) == nullptr)) {
        from->chunks.clear();
    }
    if (auto whole = from->chunks.accept_chunk(std::move(piece))) {
        answer(id, std::move(*whole), out);
    }
}

void AccountRelay::answer(std::uint64_t id, SyncMessage frame, Outbox& out) {
    Peer* from = peer(id);
    if (from == nullptr) {
        return;
    }
    switch (frame.type) {
        case SyncMessageType::Handshake: {
            if (from->handshake_answered) {
                return;
            }
            from->handshake_answered = true;
            auto missed =
                store_->after(from->account, std::max<std::int64_t>(frame.relay_sequence, 0));
            if (!missed) {
                end(id, grpc::Status(grpc::StatusCode::UNAVAILABLE, missed.error()), out);
                return;
            }
            // Unbounded, because a long backlog can exceed kMaxQueuedBytes by itself and would
            // then cut the device off at every reconnect.
            for (const SyncMessage& kept : *missed) {
                queue(id, kept, out, false);
            }
            if (send_ready) {
                SyncMessage ready;
                ready.type = SyncMessageType::Ready;
                queue(id, ready, out);
            }
            // Set only once the catch-up is queued, under the same lock as commit: a frame
            // committed earlier is part of the catch-up, and one committed later is relayed behind
            // it.
            from->handshaken = true;
            return;
        }
        case SyncMessageType::Ping:
            if (answer_pings) {
                SyncMessage pong;
                pong.type = SyncMessageType::Pong;
                queue(id, pong, out);
            }
            return;
        case SyncMessageType::Upsert:
        case SyncMessageType::Delete:
            if (frame.type == SyncMessageType::Upsert && frame.entity_type == kNotificationEntity) {
                // Notifications are the cloud's word to the devices (a provider's change, a
                // connection ended), never a device's: one from a device is neither kept nor
                // passed on.
                return;
            }
            if (admit_upload(id, frame)) {
                commit(id, std::move(frame), out);
            }
            return;
        default:
            // Acks of Ready, Pongs and anything newer: nothing to do.
            return;
    }
}

void AccountRelay::commit(std::uint64_t id, SyncMessage frame, Outbox& out) {
    Peer* from = peer(id);
    if (from == nullptr) {
        return;
    }
    // Worked out before the frame is moved into append. A Delete is kept and relayed as well, but
    // gets neither a written sequence nor an Ack.
    const bool changeset =
        frame.type == SyncMessageType::Upsert && frame.entity_type == kChangesetEntity;
    const std::string account = from->account;
    auto kept = store_->append(account, std::move(frame), changeset);
    if (!kept) {
        // Not acknowledged: the device sends it again on its next stream.
        end(id, grpc::Status(grpc::StatusCode::UNAVAILABLE, kept.error()), out);
        return;
    }
    if (changeset && acknowledge_uploads) {
        acknowledge(id, kept->last_changeset_version, out);
    }
    // Peers without an answered Handshake are passed over because the frame, already stored,
    // reaches them in their catch-up. An override of deliver must not remove the visited peer: the
    // loop would advance from an erased map node.
    for (const auto& [other, peer] : peers_) {
        if (other != id && peer.handshaken && peer.account == account && reachable(other)) {
            deliver(other, *kept, out);
        }
    }
}

void AccountRelay::queue(std::uint64_t id, const SyncMessage& frame, Outbox& out, bool bounded) {
    Peer* to = peer(id);
    if (to == nullptr || to->call == nullptr) {
        return;
    }
    // The device's own splitting, into a sink that keeps the pieces.
    struct Pieces final : SyncSink {
        std::expected<void, ConnectError> send(SyncMessage message) override {
            frames.push_back(std::move(message));
            return {};
        }
        std::vector<SyncMessage> frames;
    } pieces;
    // All pieces are collected before the first is written, so a split that fails midway leaves no
    // partial frame on the call.
    if (!send_message(pieces, frame)) {
        unsendable(id, out);
        return;
    }
    for (const SyncMessage& piece : pieces.frames) {
        out.write(*to->call, to_buffer(encode(piece)), bounded);
    }
}

// Takes each call's own lock through queued_bytes while the relay's lock is held, so code holding
// a call's lock must not call this.
std::size_t AccountRelay::held_bytes() {
    std::size_t held = 0;
    for (auto& [id, peer] : peers_) {
        if (peer.call != nullptr) {
            held += peer.call->queued_bytes();
        }
        held += peer.chunks.held_bytes();
    }
    return held;
}

void AccountRelay::end(std::uint64_t id, grpc::Status status, Outbox& out) {
    Peer* to = peer(id);
    if (to == nullptr || to->call == nullptr) {
        return;
    }
    to->handshaken = false;
    // With a write in flight the Outbox gets no finish, and the call ends later from OnWriteDone.
    // The peer stays in peers_ until remove_peer.
    out.finish(*to->call, std::move(status));
}

bool AccountRelay::admit_upload(std::uint64_t /*id*/, SyncMessage& /*frame*/) {
    return true;
}

void AccountRelay::acknowledge(std::uint64_t id, std::int64_t version, Outbox& out) {
    SyncMessage ack;
    ack.type = SyncMessageType::Ack;
    ack.last_changeset_version = version;
    queue(id, ack, out);
}

void AccountRelay::deliver(std::uint64_t id, const SyncMessage& frame, Outbox& out) {
    queue(id, frame, out);
}

bool AccountRelay::reachable(std::uint64_t /*id*/) const {
    return true;
}

void AccountRelay::unsendable(std::uint64_t id, Outbox& out) {
    end(id, grpc::Status(grpc::StatusCode::INTERNAL, "a kept frame cannot be sent"), out);
}

}  // namespace corvanta_core::device_sync::transport::relay
