// The contact list's search as the user types, over 20,000 contacts: each keystroke of a few
// typed words refilters the sorted list in the list model (the five searched fields, case
// folded, archived contacts left out) and resets its rows. In the same iterations a bare scan
// tests the same five fields, folded once beforehand, for the folded text; "ratio" is model /
// bare.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <chrono>
#include <random>

#include "contacts/contact_rows.hpp"
#include "desktop_bench_account.hpp"

namespace {

using corvanta::desktop::Contact;
using corvanta::desktop::ContactRowsModel;
using corvanta::desktop::Instant;

constexpr int kContacts = 20000;

// The generator has a fixed seed, so names and the choice of filled fields repeat from run to run;
// only the ids differ. The draws share one sequence, so adding, removing or reordering one changes
// every contact after it and makes earlier timings hard to compare.
QList<Contact> makeContacts() {
    const QStringList first{"Ana",   "Jörg",  "Li",     "Mariam", "Noah", "Émile",
                            "Sofia", "Kenji", "Olivia", "Mateo",  "Zoë",  "Ravi"};
    const QStringList last{"Ortiz", "Weiß",   "Wei",   "Haddad", "Smith", "Dubois",
                           "Rossi", "Tanaka", "Brown", "García", "Novak", "Patel"};
    const QStringList companies{"Acme",  "Globex Corporation", "Initech",           "Umbrella",
                                "Hooli", "Stark Industries",   "Wayne Enterprises", "Soylent"};
    std::mt19937 random(68);
    QList<Contact> contacts;
    for (int i = 0; i < kContacts; ++i) {
        Contact c;
        c.id = QUuid::createUuid();
        c.firstName = first[static_cast<int>(random() % first.size())];
        // The suffix runs from 0 to 96, so contact 100 gets a 3. It also puts digits into the
        // names: contact 55 matches the typed "55" through its last name.
        c.lastName = last[static_cast<int>(random() % last.size())] + QString::number(i % 97);
        // About a third of the contacts keep an unset email; company and phone below are left
        // unset in the same way.
        if (random() % 3 != 0) {
            c.email = c.firstName->toLower() + QStringLiteral(".%1@example.com").arg(i);
        }
        if (random() % 2 == 0) {
            c.company = companies[static_cast<int>(random() % companies.size())];
        }
        if (random() % 4 == 0) {
            // Padded to four digits: 42 gives "+1 555 0042". Since each number contains 555,
            // typing "5" or "55" matches every contact that has a phone.
            c.phone = QStringLiteral("+1 555 %1").arg(random() % 10000, 4, 10, QChar(u'0'));
        }
        c.isArchived = random() % 50 == 0;
        c.createdAt = Instant{1};
        c.updatedAt = Instant{1};
        contacts.push_back(c);
    }
    return contacts;
}

// The texts one types to find "Maria" at "Globex", a keystroke at a time.
QStringList keystrokes() {
    // Each word starts again from its first letter, giving 5 + 6 + 2 = 13 texts. Lengths begin at
    // 1 because an empty text would be contained in every field.
    QStringList typed;
    for (const QString& word :
         {QStringLiteral("maria"), QStringLiteral("globex"), QStringLiteral("55")}) {
        for (qsizetype n = 1; n <= word.size(); ++n) {
            typed.push_back(word.left(n));
        }
    }
    return typed;
}

void ContactSearchPerKeystroke(benchmark::State& state) {
    const QList<Contact> contacts = makeContacts();
    ContactRowsModel rows;
    rows.setContacts(contacts);
    // The bare scan's input: the five fields of each contact, folded once.
    struct Folded {
        QString fields[5];
        bool archived;
    };
    QList<Folded> folded;
    for (const Contact& c : contacts) {
        Folded f;
        int i = 0;
        // The list deduces one pointer type, so the five members must share a type, and their
        // number must equal the size of `fields`. An unset field becomes an empty string, which no
        // typed text matches.
        for (const auto* field : {&c.firstName, &c.lastName, &c.email, &c.company, &c.phone}) {
            f.fields[i++] = field->value_or(QString()).toCaseFolded();
        }
        f.archived = c.isArchived;
        folded.push_back(std::move(f));
    }
    const QStringList typed = keystrokes();
    double modelSeconds = 0;
    double bareSeconds = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        double iterationSeconds = 0;
        for (const QString& text : typed) {
            const auto start = std::chrono::steady_clock::now();
            rows.setSearch(text);
            sink += static_cast<std::size_t>(rows.rowCount());
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            modelSeconds += elapsed;
            iterationSeconds += elapsed;

            const auto bareStart = std::chrono::steady_clock::now();
            // Folding the typed text counts towards the bare time; folding the contacts does not.
            const QString needle = text.toCaseFolded();
            QList<qsizetype> hits;
            for (qsizetype i = 0; i < folded.size(); ++i) {
                const Folded& f = folded[i];
                if (f.archived) {
                    continue;
                }
                for (const QString& field : f.fields) {
                    if (field.contains(needle)) {
                        hits.push_back(i);
                        // A contact counts once, even when "maria" is in both its first name and
                        // its email.
                        break;
                    }
                }
            }
            sink += static_cast<std::size_t>(hits.size());
            bareSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        }
        // Clears the last "55" outside the timed spans, so every iteration types its first "m"
        // into an unfiltered list.
        rows.setSearch({});
        // The reported time covers the model's 13 keystrokes together, without the bare scans.
        state.SetIterationTime(iterationSeconds);
    }
    // Using the summed hit counts keeps the compiler from dropping the searches as unused work.
    benchmark::DoNotOptimize(sink);
    const double keys = static_cast<double>(typed.size());
    // Both sums are divided by the same 13, which turns passes into single keystrokes and leaves
    // their ratio unchanged.
    corvanta_desktop_bench::reportAgainstBare(state, "keystroke_ms", modelSeconds / keys,
                                              bareSeconds / keys);
}
BENCHMARK(ContactSearchPerKeystroke)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
