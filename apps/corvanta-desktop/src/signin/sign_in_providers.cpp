/*
 * Sorts the sign-in providers and cuts the result into a first row and the rest. The name keys are
 * worked out once per source before sorting, not at each comparison, and the sources are then
 * moved out of the sorted pairs.
 */
#include "signin/sign_in_providers.hpp"

#include <algorithm>

namespace corvanta::desktop {
namespace {

// Code points of the NFC form: comparing these orders texts scalar by scalar, where UTF-16
// units would put some supplementary characters before others of the BMP.
QList<uint> signInNameKey(const QString& name) {
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

}  // namespace

QList<Source> signInProviderOrder(const QList<Source>& sources) {
    struct Keyed {
        Source source;
        QList<uint> name;
    };
    std::vector<Keyed> keyed;
    for (const Source& source : sources) {
        if (!Source::excludedSlugs().contains(source.slug.toLower())) {
            keyed.push_back({source, signInNameKey(source.name)});
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const auto& pa = a.source.priority;
        const auto& pb = b.source.priority;
        // Equal priorities, or none on either side, fall through to the name; equal names too
        // leave the given order, as the sort is stable.
        if (pa && pb && *pa != *pb) {
            return *pa < *pb;
        }
        if (pa.has_value() != pb.has_value()) {
            return pa.has_value();
        }
        return std::lexicographical_compare(a.name.cbegin(), a.name.cend(), b.name.cbegin(),
                                            b.name.cend());
    });
    QList<Source> ordered;
    ordered.reserve(static_cast<qsizetype>(keyed.size()));
    for (Keyed& k : keyed) {
        ordered.push_back(std::move(k.source));
    }
    return ordered;
}

SignInProviders signInProviders(const QList<Source>& sources) {
    const QList<Source> ordered = signInProviderOrder(sources);
    SignInProviders out;
    // first() needs a count within the list, hence the minimum: five sources split into three and
    // two, two sources into two and none.
    out.primary =
        ordered.first(std::min<qsizetype>(ordered.size(), SignInProviders::kPrimaryLimit));
    out.secondary = ordered.mid(out.primary.size());
    return out;
}

}  // namespace corvanta::desktop
