/*
 * Builds the menu choices by walking each thread's row and messages, keeping one entry per id and
 * then sorting by name. Sources and capabilities keep the first entry met and sort by code point;
 * accounts keep the last one and sort with the collator passed in. The account selection turns a
 * set of ids into one menu choice, judged against the offered accounts, and back into a set. The
 * option lists are built afresh on each call, so they reflect only the threads given.
 */
#include "inbox/filter_options.hpp"

#include <QHash>
#include <QUuid>
#include <algorithm>

#include "compose/signatures/account_tint.hpp"

namespace corvanta::desktop {

namespace {

// Code points of the composed form, so that a supplementary letter sorts after U+FFFF and a
// decomposed name sorts where its composed spelling does.
QList<uint> codePointKey(const QString& name) {
    // NFC folds e followed by U+0301 into U+00E9, which sorts after z (U+007A); left decomposed,
    // the name would sort beside plain e.
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

template <class T>
void sortByCodePoints(QList<T>& items) {
    // Stability matters here: entries whose names give equal keys stay in the order they were met.
    std::ranges::stable_sort(
        items, [](const T& a, const T& b) { return codePointKey(a.name) < codePointKey(b.name); });
}

}  // namespace

QList<Source> threadSources(const MessageThread& thread) {
    if (thread.threadRow && thread.threadRow->source) {
        return {*thread.threadRow->source};
    }
    QList<Source> sources;
    for (const Message& m : thread.messages) {
        if (m.source) {
            sources.append(*m.source);
        }
    }
    return sources;
}

QList<Capability> capabilityOptions(const QList<MessageThread>& threads) {
    QList<Capability> options;
    QSet<QUuid> seen;
    for (const MessageThread& thread : threads) {
        for (const Source& source : threadSources(thread)) {
            for (const Capability& capability : source.capabilities) {
                if (!seen.contains(capability.id)) {
                    seen.insert(capability.id);
                    options.append(capability);
                }
            }
        }
    }
    sortByCodePoints(options);
    return options;
}

QList<Source> sourceOptions(const QList<MessageThread>& threads) {
    QList<Source> options;
    QSet<QUuid> seen;
    // Returns true only when the source was new, which the loop below uses to decide whether to
    // read the messages.
    const auto enter = [&](const Source& source) {
        if (seen.contains(source.id)) {
            return false;
        }
        seen.insert(source.id);
        options.append(source);
        return true;
    };
    for (const MessageThread& thread : threads) {
        // If two rows both carry source A, the first adds A and skips its messages; the second
        // gets false, so a message there from B still adds B. threadSources would stop at the
        // row's source and miss B.
        if (thread.threadRow && thread.threadRow->source && enter(*thread.threadRow->source)) {
            continue;
        }
        for (const Message& m : thread.messages) {
            if (m.source) {
                enter(*m.source);
            }
        }
    }
    sortByCodePoints(options);
    return options;
}

QList<InboxAccountFilterOption> accountFilterOptions(const QList<MessageThread>& threads,
                                                     const QCollator& collator) {
    QList<InboxAccountFilterOption> options;
    QHash<QUuid, qsizetype> positions;
    const auto set = [&](const Channel& channel) {
        const auto at = positions.constFind(channel.id);
        if (at != positions.cend()) {
            // Overwriting in place keeps the stored indexes valid, and the entry keeps its
            // first-met position among equal names.
            options[*at] = {channel};
            return;
        }
        // The size is read before the append, so it is the index of the new entry. The indexes
        // hold only until the sort.
        positions.insert(channel.id, options.size());
        options.append({channel});
    };
    for (const MessageThread& thread : threads) {
        if (thread.threadRow && thread.threadRow->channel) {
            set(*thread.threadRow->channel);
        }
        for (const Message& m : thread.messages) {
            if (m.channel) {
                set(*m.channel);
            }
        }
    }
    std::ranges::stable_sort(options, [&collator](const auto& a, const auto& b) {
        return collator.compare(a.channel.name, b.channel.name) < 0;
    });
    return options;
}

QCollator accountOptionCollator() {
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

InboxAccountSelection InboxAccountSelection::of(const QSet<QUuid>& selected,
                                                const QList<InboxAccountFilterOption>& offered) {
    if (selected.isEmpty()) {
        return {};
    }
    if (selected.size() == 1) {
        const QUuid only = *selected.begin();
        if (std::ranges::any_of(offered, [&only](const InboxAccountFilterOption& o) {
                return o.channel.id == only;
            })) {
            return {Kind::account, only};
        }
    }
    return {Kind::saved, {}};
}

// For the set that `of` was given, this returns an equal set: empty stays empty, one offered id
// comes back alone, and anything else passes through as `current`.
QSet<QUuid> InboxAccountSelection::writtenSet(const QSet<QUuid>& current) const {
    switch (kind) {
        case Kind::all:
            return {};
        case Kind::account:
            return {channelId};
        case Kind::saved:
            return current;
    }
    return current;
}

QString accountTintForChannel(const QUuid& channelId, QSettings& settings) {
    return accountTintName(accountTint(channelId, settings));
}

}  // namespace corvanta::desktop
