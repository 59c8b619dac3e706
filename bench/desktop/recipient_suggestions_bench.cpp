// The compose window's recipient suggestions as the user types, over 20,000 contacts: each
// keystroke ranks every active contact's addresses against the token, de-duplicates by address
// key, sorts and keeps 8. In the same iterations a bare scan folds each active contact's
// addresses and display name the same way (per keystroke, as the suggestions do: nothing is
// cached) and tests them for the folded token; "ratio" is suggestions / bare.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <random>

#include "compose/recipient_suggestions.hpp"
#include "desktop_bench_account.hpp"

namespace {

using corvanta::desktop::Contact;
using corvanta::desktop::Instant;

constexpr int kContacts = 20000;

QList<Contact> makeContacts() {
    // Several names carry accents or an ß, so that folding has more to do than change case.
    const QStringList first{"Ana",   "Jörg",  "Li",     "Mariam", "Noah", "Émile",
                            "Sofia", "Kenji", "Olivia", "Mateo",  "Zoë",  "Ravi"};
    const QStringList last{"Ortiz", "Weiß",   "Wei",   "Haddad", "Smith", "Dubois",
                           "Rossi", "Tanaka", "Brown", "García", "Novak", "Patel"};
    // The fixed seed gives the same names and flags on each run; only the contact ids differ.
    std::mt19937 random(63);
    QList<Contact> contacts;
    for (int i = 0; i < kContacts; ++i) {
        Contact c;
        c.id = QUuid::createUuid();
        c.firstName = first[static_cast<int>(random() % first.size())];
        // The number after the surname runs from 0 to 96. That allows 12 × 12 × 97 = 13,968 full
        // names for 20,000 contacts, so some contacts share a name.
        c.lastName = last[static_cast<int>(random() % last.size())] + QString::number(i % 97);
        c.email = c.firstName->toLower() + QStringLiteral(".%1@example.com").arg(i);
        if (random() % 3 == 0) {
            c.emailSecondary = QStringLiteral("%1@work%2.example.org").arg(i).arg(i % 13);
        }
        if (random() % 5 == 0) {
            c.nickname = QStringLiteral("Nick%1").arg(i % 31);
        }
        if (random() % 2 == 0) {
            c.company = QStringLiteral("Company %1").arg(i % 40);
        }
        c.isFavorite = random() % 20 == 0;
        // About one contact in fifty is archived, and both sides leave these out.
        c.isArchived = random() % 50 == 0;
        if (random() % 2 == 0) {
            c.lastContactedAt = Instant{1'700'000'000.0 + static_cast<double>(random() % 100000)};
        }
        c.createdAt = Instant{1};
        c.updatedAt = Instant{1};
        contacts.push_back(c);
    }
    return contacts;
}

// Typing "maria" and then a second address after a separator.
QStringList keystrokes() {
    // Yields ten texts: six prefixes from "m" to "mariam", then four that keep a complete address
    // and a comma in front of "w" to "weiß". In the last four only the part after the separator is
    // the token being searched.
    QStringList typed;
    const QString first = QStringLiteral("mariam");
    for (qsizetype n = 1; n <= first.size(); ++n) {
        typed.push_back(first.left(n));
    }
    const QString second = QStringLiteral("weiß");
    for (qsizetype n = 1; n <= second.size(); ++n) {
        typed.push_back(QStringLiteral("ana.1@example.com, ") + second.left(n));
    }
    return typed;
}

void RecipientSuggestionsPerKeystroke(benchmark::State& state) {
    using namespace corvanta::desktop;
    const QList<Contact> contacts = makeContacts();
    const QStringList typed = keystrokes();
    double suggestSeconds = 0;
    double bareSeconds = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        // One iteration types all ten texts, so the time given to the library is their sum and not
        // that of one keystroke.
        double iterationSeconds = 0;
        for (const QString& text : typed) {
            const auto start = std::chrono::steady_clock::now();
            // The excluded keys depend on the text as typed, so they are worked out anew for each
            // keystroke and count towards its time.
            const QSet<QString> excluded = excludedRecipientKeys({text});
            sink += static_cast<std::size_t>(recipientSuggestions(text, contacts, excluded).size());
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            suggestSeconds += elapsed;
            iterationSeconds += elapsed;

            const auto bareStart = std::chrono::steady_clock::now();
            // Folded once per keystroke and then tested against the folded fields; both sides of
            // the comparison need the same folding, or "weiß" might not match itself.
            const QString needle = foldedForMatching(currentRecipientToken(text));
            qsizetype hits = 0;
            for (const Contact& c : contacts) {
                if (c.isArchived) {
                    continue;
                }
                bool hit = foldedForMatching(c.displayName()).contains(needle);
                for (const auto* address : {&c.email, &c.emailSecondary}) {
                    // The inner `*address` tests whether the optional holds an address before
                    // `**address` reads it. Once a contact has matched, its remaining addresses
                    // are not folded.
                    hit = hit || (*address && foldedForMatching(**address).contains(needle));
                }
                hits += hit ? 1 : 0;
            }
            // Adding the hits to `sink` keeps the scan from being optimised away.
            sink += static_cast<std::size_t>(hits);
            bareSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        }
        state.SetIterationTime(iterationSeconds);
    }
    benchmark::DoNotOptimize(sink);
    // Both sums are divided by the ten texts, which turns them into times per keystroke and leaves
    // their ratio as it was.
    const double keys = static_cast<double>(typed.size());
    corvanta_desktop_bench::reportAgainstBare(state, "keystroke_ms", suggestSeconds / keys,
                                              bareSeconds / keys);
}
BENCHMARK(RecipientSuggestionsPerKeystroke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
