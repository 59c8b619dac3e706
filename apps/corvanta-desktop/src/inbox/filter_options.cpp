#include "inbox/filter_options.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include <QHash>
#include <QUuid>
#include <algorithm>

namespace corvanta::desktop {

namespace {

// Code points of the composed form, so that a supplementary letter sorts after U+FFFF and a
// decomposed name sorts where its composed spelling does.
QList<uint> codePointKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

template <class T>
void sortByCodePoints(QList<T>& items) {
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
    const auto enter = [&](const Source& source) {
        if (seen.contains(source.id)) {
            return false;
        }
        seen.insert(source.id);
        options.append(source);
        return true;
    };
    for (const MessageThread& thread : threads) {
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
            options[*at] = {channel};
            return;
        }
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

namespace {

const QStringList kAccountTints{QStringLiteral("blue"),  QStringLiteral("teal"),
                                QStringLiteral("green"), QStringLiteral("orange"),
                                QStringLiteral("pink"),  QStringLiteral("purple")};

QJsonObject tintMap(QSettings& settings, const QString& key) {
    return QJsonDocument::fromJson(settings.value(key).toString().toUtf8()).object();
}

}  // namespace

QString accountTintForChannel(const QUuid& channelId, QSettings& settings) {
    static const QString kChosen = QStringLiteral("accountTints.byChannel.v1");
    static const QString kAutomatic = QStringLiteral("accountTints.automaticByChannel.v1");
    const QString id = channelId.toString(QUuid::WithoutBraces).toLower();
    const QString chosen = tintMap(settings, kChosen).value(id).toString();
    if (kAccountTints.contains(chosen)) {
        return chosen;
    }
    QJsonObject automatic = tintMap(settings, kAutomatic);
    const QString assigned = automatic.value(id).toString();
    if (kAccountTints.contains(assigned)) {
        return assigned;
    }
    // The colours go round in order, so that the first six accounts differ.
    const QString next = kAccountTints.at(automatic.size() % kAccountTints.size());
    automatic.insert(id, next);
    settings.setValue(kAutomatic,
                      QString::fromUtf8(QJsonDocument(automatic).toJson(QJsonDocument::Compact)));
    return next;
}

}  // namespace corvanta::desktop
