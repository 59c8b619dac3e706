/*
 * Builds a demo account's data in memory as JSON values: mail with attachments, calendar events,
 * contacts and issues. make_seed draws a cast of people from a random stream with a fixed seed,
 * collects mail as plain Mail records, sorts them by time and then has to_message turn each into a
 * resource, with file bytes put in a separate attachment list. make_arrival rebuilds the first 64
 * of those people from the same seed and makes one later message. The order of draws is state that
 * the code shares: one draw more or less changes what follows it on that stream. Times are UTC
 * milliseconds counted from a start the caller gives; no clock is read here.
 */
#include "demo/demo_seed.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "base/base64.hpp"
#include "base/rfc3339.hpp"
#include "base/text.hpp"

namespace corvanta_cloud_dev::demo {

namespace json = corvanta_base::json;
namespace base64 = corvanta_base::base64;

namespace {

// make_seed and make_arrival both start a stream from this value to get the same people, and grow
// and make_arrival mix it with other numbers for streams of their own. Another value gives other
// people, drawn ids and times.
constexpr std::uint64_t kSeed = 0x5eedc0de20261229ULL;
// Durations are in milliseconds, the unit of Mail::internal_ms and of the Invite times; the code
// divides by 1000 where a time_t or whole seconds are needed.
constexpr std::int64_t kMinute = 60'000;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

// splitmix64: small, fast and the same on every platform.
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    // Adds an odd step to the state and returns a scrambled copy of it. Overflow is meant to wrap,
    // and because the step is odd the state runs through all 2^64 values before it repeats.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31U);
    }
    // In [0, n).
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : next() % n; }
    // Both ends are included: between(0, 17) calls below(18) and gives 0 to 17. The width is cast
    // to unsigned, so hi must not lie below lo.
    std::int64_t between(std::int64_t lo, std::int64_t hi) {
        return lo + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(hi - lo + 1)));
    }
    // Takes one draw whatever the percentage, 0 and 100 included. below(100) gives 0 to 99, so
    // chance(30) holds for the values 0 to 29.
    bool chance(unsigned percent) { return below(100) < percent; }
    // In (0, 1].
    double uniform() { return static_cast<double>((next() >> 11U) + 1) * 0x1.0p-53; }
    // Standard normal (Box-Muller).
    double normal() {
        // uniform() leaves out 0, so the logarithm stays finite. Separate statements settle which
        // draw feeds the radius and which the angle; normal() takes two draws per call.
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        return r * std::cos(6.283185307179586 * uniform());
    }
    // Takes one draw and uses the array's length as the modulus, so adding or removing a table
    // entry changes what the same draw picks from that table.
    template <class T, std::size_t N>
    const T& pick(const std::array<T, N>& items) {
        return items[below(N)];
    }

  private:
    // The whole state of the generator. Two built from the same seed repeat the same sequence, and
    // draws from one do not disturb another.
    std::uint64_t state_;
};

// make_people combines these with kLastNames and kDomains, which allows 48 * 40 * 8 = 15,360
// different addresses. The address book cuts some first names to their first byte for an initial,
// so a name here has to start with an ASCII letter.
constexpr std::array<std::string_view, 48> kFirstNames = {
    "Ana",    "Bruno", "Chiara", "Dmitri",  "Elena", "Farid", "Greta",  "Hiro",  "Ines",   "Jonas",
    "Kavya",  "Lukas", "Mara",   "Nikolai", "Olga",  "Pavel", "Quinn",  "Rosa",  "Sanjay", "Tamsin",
    "Umar",   "Vera",  "Wen",    "Ximena",  "Yusuf", "Zofia", "Amara",  "Bence", "Carmen", "Diego",
    "Eun-ji", "Felix", "Gaia",   "Henrik",  "Ilse",  "Jalen", "Keiko",  "Leon",  "Mina",   "Noah",
    "Oskar",  "Priya", "Rafael", "Sofia",   "Tariq", "Ulla",  "Viktor", "Yara"};
constexpr std::array<std::string_view, 40> kLastNames = {
    "Almeida", "Bergstrom", "Castellanos", "Dubois",   "Eriksen",    "Fontaine",  "Gallagher",
    "Haddad",  "Ivanova",   "Jovanovic",   "Kowalski", "Lindqvist",  "Moreau",    "Nakamura",
    "Okafor",  "Petrova",   "Quintero",    "Rossi",    "Schneider",  "Takahashi", "Ueda",
    "Varga",   "Wojcik",    "Xu",          "Yilmaz",   "Zimmermann", "Abara",     "Brennan",
    "Cordero", "Demir",     "Engel",       "Ferreira", "Grieve",     "Holm",      "Iqbal",
    "Jensen",  "Keller",    "Laurent",     "Marsh",    "Novak"};
// These names are reserved for examples and tests, so a generated address does not belong to a
// real mailbox. make_people uses the position in this table for the company as well.
constexpr std::array<std::string_view, 8> kDomains = {
    "example.com",          "example.org",       "northwind.test", "bluefin-labs.test",
    "meridian.example.com", "harbourworks.test", "example.net",    "quillstone.test"};
// Runs parallel to kDomains: entry i is the employer of people whose address is at domain i. Both
// tables must keep the same length and order.
constexpr std::array<std::string_view, 8> kCompanies = {
    "Example Co",      "Example Foundation", "Northwind Traders", "Bluefin Labs",
    "Meridian Studio", "Harbour Works",      "Example Networks",  "Quillstone"};
constexpr std::array<std::string_view, 8> kTitles = {"Product Manager",   "Engineer",   "Designer",
                                                     "Account Executive", "Researcher", "Team Lead",
                                                     "Office Manager",    "Consultant"};

struct Newsletter {
    std::string_view name;
    // Must hold an '@', because newsletter() takes what follows it as the domain of the Message-ID
    // and of the unsubscribe address.
    std::string_view address;
    std::string_view list;  // the list's short name, in addresses and paths
    std::string_view topic;
};
// Positions matter: make_seed gives entries 3 and 8 the receipts label, and make_arrival picks
// entry n modulo the table's length. make_seed counts one sender per entry, so the addresses have
// to stay distinct.
constexpr std::array<Newsletter, 12> kNewsletters = {{
    {"The Weekly Ledger", "news@ledger.example.org", "ledger", "finance"},
    {"Garden Notes", "hello@gardennotes.example.com", "gardennotes", "gardening"},
    {"Byte Digest", "digest@bytedigest.example.org", "bytedigest", "technology"},
    {"Trailhead Outfitters", "offers@trailhead.example.com", "trailhead", "outdoor gear"},
    {"City Cinema", "programme@citycinema.example.org", "citycinema", "film"},
    {"Kitchen Table", "recipes@kitchentable.example.com", "kitchentable", "cooking"},
    {"Open Source Monthly", "editors@osmonthly.example.org", "osmonthly", "open source"},
    {"Metro Transit", "alerts@metrotransit.example.com", "metrotransit", "commuting"},
    {"Paper Cranes Books", "store@papercranes.example.com", "papercranes", "books"},
    {"Design Matters", "team@designmatters.example.org", "designmatters", "design"},
    {"Fieldwork Coffee", "beans@fieldwork.example.com", "fieldwork", "coffee"},
    {"The Long Read", "letters@longread.example.org", "longread", "essays"},
}};

// Subjects for conversations and newsletters. A conversation tells a coherent story when kMatters
// holds an entry with exactly the same text; a topic renamed in one table alone falls back to
// random sentences without an error.
constexpr std::array<std::string_view, 30> kTopics = {"Q3 roadmap review",
                                                      "Vendor contract renewal",
                                                      "Offsite logistics",
                                                      "Hiring plan for the platform team",
                                                      "Budget for the spring campaign",
                                                      "Customer interview notes",
                                                      "Release 4.2 checklist",
                                                      "Office move",
                                                      "Security review findings",
                                                      "Design critique follow-up",
                                                      "Onboarding docs",
                                                      "Board deck draft",
                                                      "Pricing experiment results",
                                                      "Support backlog",
                                                      "Partner integration",
                                                      "Conference talk proposal",
                                                      "Data retention policy",
                                                      "Accessibility audit",
                                                      "Travel to Lisbon",
                                                      "Team lunch on Friday",
                                                      "Invoice 2291",
                                                      "Migration weekend",
                                                      "Mentoring sessions",
                                                      "Research synthesis",
                                                      "API deprecation timeline",
                                                      "Holiday coverage",
                                                      "New laptop setup",
                                                      "Quarterly OKRs",
                                                      "Incident retrospective",
                                                      "Brand refresh"};
// What each conversation of a topic says, turn by turn: the matter with its facts, the reply, the
// detail settled, the close. A longer conversation goes on with the last two in turn.
struct Matter {
    std::string_view topic;
    // Indexed by a message's position in its thread. The two sides take turns, so entries 0 and 2
    // belong to the side that starts and 1 and 3 to the side that answers; each text has to read
    // well from that speaker.
    std::array<std::string_view, 4> turns;
};
// Searched by topic text, so the order need not follow kTopics. MailMaker keeps a pointer to the
// entry it found, which stays valid because the table is static.
constexpr std::array<Matter, 30> kMatters = {{
    {"Q3 roadmap review",
     {"The Q3 roadmap review is on Tuesday 14 July at 10:00 in the Atlas room. The draft puts "
      "offline sync first and the reporting dashboard second.",
      "I read the draft. Offline sync first makes sense, but the dashboard needs Mara's team, who "
      "are booked until August.",
      "Then the dashboard moves to September and offline sync ships at the end of July. I will "
      "update the slides before Tuesday.",
      "Agreed: offline sync in July, dashboard in September. See you in the Atlas room on "
      "Tuesday."}},
    {"Vendor contract renewal",
     {"The Northwind support contract ends on 30 June. Their renewal quote is 18,400 euros a year, "
      "up from 16,000.",
      "That is a 15 percent rise. Can we ask for a two-year term at the old price?",
      "I asked. They offer 16,800 euros a year if we sign for two years by 20 June.",
      "Good, 16,800 for two years it is. I will send the signed copy to legal on Monday."}},
    {"Offsite logistics",
     {"The offsite is at the Larch Lodge from 9 to 11 September. The coach leaves the office at "
      "8:00 on the Wednesday.",
      "Do we have rooms for everyone? I count 26 people so far.",
      "The lodge holds 24 rooms, so two of us will share a cabin nearby. Vegetarian meals are "
      "ordered for nine.",
      "Thanks. I will take the cabin. Coach at 8:00 on 9 September, noted."}},
    {"Hiring plan for the platform team",
     {"The platform team may hire three engineers this year: two backend and one site reliability "
      "engineer.",
      "Can the first backend role open before the summer? The on-call load is too high.",
      "Yes, finance approved the first backend role to open on 1 June, the other two in the "
      "autumn.",
      "Great. I will write the job description for the 1 June role this week."}},
    {"Budget for the spring campaign",
     {"The spring campaign budget is 42,000 euros: 25,000 for ads, 12,000 for the video and 5,000 "
      "for events.",
      "Can we move 3,000 from events to ads? The trade fair was cancelled.",
      "Yes, ads go up to 28,000 and events down to 2,000. The total stays at 42,000.",
      "Perfect, I will book the extra ad slots for April."}},
    {"Customer interview notes",
     {"Notes from the twelve customer interviews are in the shared folder. The top complaint is "
      "the slow export.",
      "Was it the CSV export or the PDF one?",
      "Mostly the PDF export: eight of the twelve said it takes over a minute for a long report.",
      "Then the PDF export goes on the next sprint. Thanks for the notes."}},
    {"Release 4.2 checklist",
     {"Release 4.2 is planned for Thursday 21 May. Still open on the checklist: the migration test "
      "and the release notes.",
      "The migration test passed last night on the staging copy.",
      "Good. Hiro is writing the release notes and will finish them on Wednesday.",
      "Then we ship 4.2 on Thursday morning as planned."}},
    {"Office move",
     {"We move to the new office at 12 Harbour Street on Saturday 3 October. Pack your desk by "
      "Friday at 15:00.",
      "Will the movers take the monitors, or should we carry them?",
      "The movers take everything in labelled crates. Labels are at the front desk.",
      "Got it. Desk packed and labelled by Friday 15:00."}},
    {"Security review findings",
     {"The security review found two high findings: an outdated TLS library and a missing rate "
      "limit on the login endpoint.",
      "How long do we have to fix them?",
      "The auditors want both fixed within 30 days, so by 15 August.",
      "The TLS update is merged. The rate limit goes out on Monday, well before 15 August."}},
    {"Design critique follow-up",
     {"Follow-up from the design critique: the settings page needs fewer tabs and a clearer save "
      "button.",
      "Should we merge the privacy and security tabs?",
      "Yes, one tab called Privacy and security. The save button moves to the bottom right.",
      "I will have the new mock-up ready for Thursday's critique."}},
    {"Onboarding docs",
     {"The onboarding docs are out of date: the setup guide still names the old VPN.",
      "I can rewrite the setup guide. Who owns the page on accounts?",
      "Ilse owns the accounts page. New hires start on 6 July, so both need to be done by 3 July.",
      "I will finish the setup guide by 1 July and ask Ilse about the accounts page."}},
    {"Board deck draft",
     {"The board meeting is on 28 September. The deck draft has 18 slides; the board asked for 12 "
      "at most.",
      "We could move the hiring details and the product demo to the appendix.",
      "Done, the main deck is now 12 slides with 6 in the appendix.",
      "Thanks. Please send it to the chair by 21 September."}},
    {"Pricing experiment results",
     {"The pricing experiment ended. The 19-euro plan converted at 4.1 percent, the 24-euro plan "
      "at 3.6 percent.",
      "Revenue per visitor is still higher on the 24-euro plan, right?",
      "Yes: 86 cents per visitor for 24 euros against 78 cents for 19 euros.",
      "Then we keep 24 euros and try an annual discount next."}},
    {"Support backlog",
     {"The support backlog is at 340 open tickets; the oldest is 19 days old.",
      "Most of them are password reset requests from the app update.",
      "Right, 210 of the 340. A self-service reset page would clear most of them.",
      "I will ask the web team for the reset page this sprint."}},
    {"Partner integration",
     {"The Bluefin integration goes live on 2 November. Their sandbox keys arrive next week.",
      "Which endpoints do they need first?",
      "Orders and invoices first; customer records in the second phase in January.",
      "Understood: orders and invoices for 2 November, customers in January."}},
    {"Conference talk proposal",
     {"The talk proposal for the Lisbon developer conference is due on 15 April. Working title: "
      "\"Offline first without tears\".",
      "Nice title. Who gives the talk?",
      "I will present, and Wen will run the live demo. The slot is 30 minutes.",
      "Great, I will review the abstract before 15 April."}},
    {"Data retention policy",
     {"Under the new data retention policy, server logs are kept for 90 days and invoices for 10 "
      "years.",
      "What happens to deleted accounts?",
      "A deleted account's data is erased after 30 days, apart from the invoices.",
      "Clear. I will update the privacy page with the 90-day and 30-day rules."}},
    {"Accessibility audit",
     {"The accessibility audit scored the web app 71 out of 100. The main issues are contrast and "
      "missing labels on icons.",
      "Which screens are the worst?",
      "The checkout and the settings screens: together they have 40 of the 55 issues.",
      "We will fix checkout first, then settings, and ask for a new audit in December."}},
    {"Travel to Lisbon",
     {"Flights for Lisbon are booked: out on Monday 11 May at 07:40, back on Thursday 14 May at "
      "18:05.",
      "Where are we staying?",
      "The Hotel Alfama, three nights, breakfast included, 480 euros in all.",
      "Thanks, I will bring the demo laptop and the adapter."}},
    {"Team lunch on Friday",
     {"Team lunch on Friday at 12:30 at Rosa's Trattoria. I booked a table for eight.",
      "Friday at 12:30 works. Can we make it nine? Priya is joining.",
      "Done, the table is now for nine. The set menu is 24 euros a head.",
      "Great, see you all at Rosa's on Friday."}},
    {"Invoice 2291",
     {"Invoice 2291 for 3,250 euros is overdue. It was due on 31 March.",
      "Sorry, it was held because the purchase order number was missing.",
      "The purchase order number is PO-7781. Could you pay it this week?",
      "Paid today by bank transfer, 3,250 euros, with PO-7781 as reference."}},
    {"Migration weekend",
     {"The database migration is on the weekend of 17 and 18 October. Downtime is planned from "
      "Saturday 22:00 to Sunday 06:00.",
      "Who is on call during the migration?",
      "Jalen and I are on call, and we roll back if it is not done by 04:00.",
      "Noted. I will send the downtime notice to customers on Monday."}},
    {"Mentoring sessions",
     {"The mentoring sessions start on 5 March: every second Thursday at 16:00, one hour each.",
      "Can I mentor two juniors instead of one?",
      "Yes, you get Leon and Mina. The first session is with Leon.",
      "Great, I will send Leon an invite for 5 March at 16:00."}},
    {"Research synthesis",
     {"The research synthesis is done: 4 themes from 30 sessions. The biggest theme is trust in "
      "shared calendars.",
      "What were the other three themes?",
      "Setup time, notification noise and the price of the team plan.",
      "Thanks. I will present the four themes at Monday's product meeting."}},
    {"API deprecation timeline",
     {"The version 1 API is deprecated: warnings start on 1 February and it shuts down on 31 July.",
      "Do partners get reminders before the shutdown?",
      "Yes, emails go out 90, 30 and 7 days before 31 July.",
      "Good. The migration guide to version 2 goes live with the first warning."}},
    {"Holiday coverage",
     {"Holiday coverage for 24 December to 2 January: Oskar covers support and Yara covers "
      "on-call.",
      "Who covers the week after, until 9 January?", "I do, and Oskar is back on 3 January.",
      "Thanks, I will put the rota in the shared calendar."}},
    {"New laptop setup",
     {"Your new laptop arrives on Wednesday. IT will set it up at 9:00 in room 2.14.",
      "Do I need to bring the old one?",
      "Yes, bring the old laptop. Your files are copied over in about two hours.",
      "Fine, room 2.14 at 9:00 on Wednesday with the old laptop."}},
    {"Quarterly OKRs",
     {"Draft OKRs for the quarter: cut support response time to 4 hours and raise weekly active "
      "teams to 1,200.",
      "Is 1,200 realistic? We are at 950 now.",
      "We agreed on 1,100 as the target and 1,200 as the stretch goal.",
      "OK, 4 hours and 1,100 teams, with 1,200 as the stretch."}},
    {"Incident retrospective",
     {"Retrospective of the outage on 8 June: the payment service was down for 47 minutes after an "
      "expired certificate.",
      "Why did the monitoring not warn us?",
      "The certificate check only ran weekly. From now on it runs daily and alerts 14 days before "
      "expiry.",
      "Good. I will add the expiry alert to the on-call handbook."}},
    {"Brand refresh",
     {"The brand refresh launches on 1 September: a new logo, the teal colour and the Inter "
      "typeface.",
      "Do the slide templates change too?",
      "Yes, the new templates are ready on 15 August, two weeks before the launch.",
      "Great, I will switch the sales deck to the new template on 15 August."}},
}};
constexpr std::array<std::string_view, 12> kOpeners = {"Thanks for sending this over.",
                                                       "Quick update on where things stand.",
                                                       "I had a look at the latest draft.",
                                                       "Following up on our call earlier.",
                                                       "Sharing a few notes before tomorrow.",
                                                       "Good news on this one.",
                                                       "Picking this thread back up.",
                                                       "I talked to the team about it.",
                                                       "Here is what I have so far.",
                                                       "Small change of plans.",
                                                       "Just checking in on this.",
                                                       "Sorry for the slow reply."};
constexpr std::array<std::string_view, 12> kMiddles = {
    "The numbers look better than last quarter, but we should double-check the assumptions.",
    "Can we move the review to Thursday afternoon? Wednesday is packed.",
    "I attached the latest version; the changes are in the second section.",
    "Legal is fine with the wording as long as we keep the retention clause.",
    "The team would like one more week to finish the testing.",
    "I think we can ship the first part now and the rest next sprint.",
    "Could you confirm the headcount before Friday?",
    "The client asked for a short summary they can forward internally.",
    "We are still waiting on the final quote from the supplier.",
    "Let's keep the scope small and revisit after the pilot.",
    "The room is booked; I will send the agenda tomorrow.",
    "Two open questions remain, both listed below."};
// More of what people write, for the longer mail of a grown mailbox.
constexpr std::array<std::string_view, 24> kFillers = {
    "I went through the notes from the last meeting and added my comments in the margin.",
    "The main risk is the timeline, since the vendor has not confirmed the delivery date yet.",
    "If we agree on the approach this week, the team can start on Monday.",
    "We tried the new process with two customers and both said it was easier to follow.",
    "There is a small mistake in the second table: the totals do not add up.",
    "Please have a look when you get a chance and tell me what you think.",
    "The feedback from the workshop was mostly positive, with a few concerns about the cost.",
    "I would rather keep the old format for now and change it after the release.",
    "The contract runs until the end of the year, so there is time to compare offers.",
    "Most of the work is done; what remains is the testing and the documentation.",
    "We should invite the support team, since they hear from the users every day.",
    "The draft is in the shared folder under the project name and today's date.",
    "I can take the first half of the list if you take the rest.",
    "The office will be closed on the holiday, and the phones go to the answering service.",
    "Let me know if the numbers in the summary match the ones in your spreadsheet.",
    "The design team suggested a simpler layout that fits on one page.",
    "Our budget for the quarter is tight, but this is worth doing properly.",
    "I spoke with finance and they need the invoice before the end of the month.",
    "The new hire starts next week and will join the planning meeting on Tuesday.",
    "We had a few questions from the client about the scope of the second phase.",
    "I have moved the deadline by a week to give everyone time to review the changes.",
    "The test results are attached; the failures are all in the same area.",
    "It would help to have a short call before we send the proposal.",
    "Thanks to everyone who helped with the launch; it went better than expected."};
// body_text draws one of these for the signature and uses the length of the first entry as its
// estimate when it works towards a given text length.
constexpr std::array<std::string_view, 8> kClosers = {
    "Best,",         "Thanks,",       "Cheers,",       "Talk soon,",
    "Kind regards,", "All the best,", "Thanks again,", "Speak tomorrow,"};

// One made-up person. Where MailMaker::conversation takes a pointer to a Person, null stands for
// the account itself.
struct Person {
    std::string first;
    std::string last;
    // Unique within one make_people result, while names, companies and titles may repeat there.
    // What follows the '@' is also the domain of the person's Message-IDs.
    std::string email;
    std::string company;
    std::string title;
    std::string name() const { return first + " " + last; }
    // Appended in turn: GCC 12 reports a false overlap for "..." + std::string at -O3.
    std::string address() const {
        // The quotes keep the display name together for address parsers. The name tables hold no
        // quote or backslash, so nothing is escaped here; a name with one would need it.
        std::string out = "\"";
        out.append(first).append(" ").append(last).append("\" <").append(email).append(">");
        return out;
    }
};

// The local part of a name ("Eun-ji" -> "eunji").
std::string local_part(std::string_view text) {
    // Lower-casing comes first, so the filter needs to accept just a to z and digits. Other
    // characters are dropped and not replaced, which means that names differing only in such
    // characters give the same address.
    std::string out;
    for (const char c : corvanta_base::text::ascii_lower(text)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out.push_back(c);
        }
    }
    return out;
}

// `count` distinct people, each at one of the domains.
std::vector<Person> make_people(Rng& rng, std::size_t count) {
    // The people come out one by one from the stream, so a shorter list is the beginning of a
    // longer one from the same seed. make_arrival rests on this when it asks for 64 where
    // make_seed asks for 140.
    std::vector<Person> out;
    std::vector<std::string> used;
    // Runs until enough distinct addresses are found, so `count` must not exceed the number that
    // the name and domain tables can form, or the loop would not end.
    while (out.size() < count) {
        Person p;
        p.first = std::string(rng.pick(kFirstNames));
        p.last = std::string(rng.pick(kLastNames));
        const std::size_t company = rng.below(kDomains.size());
        p.email =
            local_part(p.first) + "." + local_part(p.last) + "@" + std::string(kDomains[company]);
        // An address that is already taken discards the person but not the three draws spent on
        // it. The title is drawn after this test, so a rejected attempt takes one draw less than
        // an accepted one.
        if (std::ranges::find(used, p.email) != used.end()) {
            continue;
        }
        used.push_back(p.email);
        p.company = std::string(kCompanies[company]);
        p.title = std::string(rng.pick(kTitles));
        out.push_back(std::move(p));
    }
    return out;
}

// Setting a bit in the top digit keeps that digit from being 0, so the id has 16 significant hex
// digits. Callers cut fixed pieces from it, such as substr(10) for the last six digits and
// substr(0, 13) for an event id.
std::string hex_id(Rng& rng) {
    // Sixteen digits and the terminating zero.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(rng.next() | 0x1000000000000000ULL));
    return text;
}

// ---- Small files ------------------------------------------------------------------------------

std::uint32_t crc32(std::string_view data) {
    // The CRC-32 that PNG uses, worked out bit by bit from the low end. As a check, the text
    // 123456789 gives 0xcbf43926 and empty input gives 0.
    std::uint32_t crc = 0xffffffffU;
    for (const char ch : data) {
        // The cast to uint8_t comes first because char may be signed: a byte of 0x80 or more would
        // otherwise spread ones into the upper 24 bits.
        crc ^= static_cast<std::uint8_t>(ch);
        for (int k = 0; k < 8; ++k) {
            // 0U - (crc & 1U) is all ones when the low bit is set and 0 when it is clear, so the
            // polynomial is mixed in just when a 1 is shifted out, without a branch.
            crc = (crc >> 1U) ^ (0xedb88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG lengths, checksums and the Adler-32 of a zlib stream are
// stored: 13 becomes 00 00 00 0d. Stored deflate blocks hold their lengths the other way round, so
// tiny_png writes those bytes itself.
void put_u32(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>((v >> 24U) & 0xffU));
    out.push_back(static_cast<char>((v >> 16U) & 0xffU));
    out.push_back(static_cast<char>((v >> 8U) & 0xffU));
    out.push_back(static_cast<char>(v & 0xffU));
}

void png_chunk(std::string& out, std::string_view type, std::string_view data) {
    // The length counts the data alone, while the checksum covers the type and the data. The empty
    // IEND chunk therefore has length 0 and still carries a checksum over its four letters.
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    std::string body(type);
    body.append(data);
    out.append(body);
    put_u32(out, crc32(body));
}

// ---- Messages ----------------------------------------------------------------------------------

struct File {
    // Ties a message part to its content: to_message writes this id into the part's body and
    // stores the bytes under the message id and this id.
    std::string attachment_id;
    std::string filename;
    std::string mime_type;
    std::string bytes;
    std::string content_id;  // shown inline through "cid:" when set
};

// The working form of a message, between MailMaker and to_message. It stays open to changes until
// the conversion: callers replace the labels, and make_seed adds Cc headers and sorts.
struct Mail {
    std::string id;
    std::string thread_id;
    // The sort key of the mailbox, also written as internalDate; the Date header is made from the
    // same value.
    std::int64_t internal_ms = 0;
    std::vector<std::string> labels;
    // Written out in this order. From has to be the first entry, because make_seed reads
    // headers.front() when it counts the senders of a grown mailbox.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string text;
    std::string html;
    std::string calendar;  // a text/calendar invitation when not empty
    std::vector<File> files;
    // A mail written in an older character set: `text` holds its bytes in that set, which its
    // Content-Type names, and there is no HTML part; `snippet` is its beginning in UTF-8.
    std::string charset;
    std::string snippet;
};

Value header(std::string_view name, std::string_view value) {
    return Value::object({{"name", name}, {"value", value}});
}

// `size` is the length of the raw bytes, not of the base64 text, which is about a third longer.
// The caller gives the MIME type twice, bare in `mime` and with its parameters in `content_type`,
// and the two must agree.
Value text_part(std::string part_id, std::string_view mime, std::string_view content_type,
                std::string_view bytes) {
    return Value::object(
        {{"partId", std::move(part_id)},
         {"mimeType", mime},
         {"filename", ""},
         {"headers", Value::array({header("Content-Type", content_type),
                                   header("Content-Transfer-Encoding", "base64")})},
         {"body", Value::object({{"size", bytes.size()}, {"data", base64::encode_url(bytes)}})}});
}

// The text's beginning on one line, about 120 bytes, never cut inside a character.
std::string snippet_of(std::string_view text) {
    // A run of white space is remembered and becomes one space when another character follows, so
    // blanks at both ends vanish: "Hi Ana,\n\nThanks\n" gives "Hi Ana, Thanks".
    std::string out;
    bool space = false;
    for (const char c : text) {
        const bool continuation = (static_cast<unsigned char>(c) & 0xC0) == 0x80;
        // The limit applies only at a byte that begins a character, so the continuation bytes of
        // the last one still go in. With 119 bytes out, a pending space and a four-byte character
        // bring the result to 124.
        if (out.size() >= 120 && !continuation) {
            break;
        }
        if (c == '\n' || c == '\r' || c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) {
            out.push_back(' ');
            space = false;
        }
        out.push_back(c);
    }
    return out;
}

// The provider's message resource around its payload.
Value message_value(const Mail& m, std::string snippet, std::uint64_t history_id, std::size_t size,
                    Value payload) {
    json::Array labels;
    for (const std::string& l : m.labels) {
        labels.push_back(Value(l));
    }
    // historyId and internalDate are 64-bit values written as decimal strings, since many JSON
    // readers lose digits of numbers beyond 2^53. `size` holds the bytes of bodies and files as
    // the caller counted them; the headers are not measured, and a flat 512 is added.
    return Value::object({{"id", m.id},
                          {"threadId", m.thread_id},
                          {"labelIds", Value(std::move(labels))},
                          {"snippet", std::move(snippet)},
                          {"historyId", std::to_string(history_id)},
                          {"internalDate", std::to_string(m.internal_ms)},
                          {"sizeEstimate", size + 512},
                          {"payload", std::move(payload)}});
}

// Gives one of three shapes: a single text/plain part when `charset` is set, else a
// multipart/alternative, wrapped in a multipart/mixed when there are files. File bytes are
// appended to `store` and the message keeps their ids and sizes, so attachments end up in the
// order in which messages are converted.
Value to_message(const Mail& m, std::uint64_t history_id, std::vector<SeedAttachment>& store) {
    // On this path the HTML, calendar and file fields are not looked at, so a mail with a charset
    // has to be complete with its text, headers and snippet.
    if (!m.charset.empty()) {
        json::Array headers;
        for (const auto& [name, value] : m.headers) {
            headers.push_back(header(name, value));
        }
        Value payload =
            text_part("", "text/plain", "text/plain; charset=\"" + m.charset + "\"", m.text);
        // The part's own headers come first in the message's, as a one-part message has them.
        json::Array all = *payload.if_object()->find("headers")->if_array();
        for (Value& h : headers) {
            all.push_back(std::move(h));
        }
        payload.set("headers", Value(std::move(all)));
        // The snippet comes from the UTF-8 copy. m.text holds bytes of another character set,
        // which snippet_of would cut by the rules of UTF-8 and which do not belong in a JSON
        // string unencoded.
        return message_value(m, snippet_of(m.snippet), history_id, m.text.size(),
                             std::move(payload));
    }
    // In a multipart/alternative the plainest form comes first and the richest last, because a
    // mail program shows the last one it can handle. The order of these calls is therefore part of
    // the format.
    json::Array alternative_parts;
    alternative_parts.push_back(
        text_part("0.0", "text/plain", "text/plain; charset=\"UTF-8\"", m.text));
    alternative_parts.push_back(
        text_part("0.1", "text/html", "text/html; charset=\"UTF-8\"", m.html));
    // The method in the Content-Type repeats the METHOD line that MailMaker::invitation writes
    // into the calendar text; the two have to agree for a mail program to take the part as an
    // invitation.
    if (!m.calendar.empty()) {
        alternative_parts.push_back(text_part("0.2", "text/calendar",
                                              "text/calendar; charset=\"UTF-8\"; method=REQUEST",
                                              m.calendar));
    }
    // Counts the decoded bytes of the bodies; the loop over the files below adds theirs.
    std::size_t size = m.text.size() + m.html.size() + m.calendar.size();
    Value alternative = Value::object(
        {{"partId", "0"},
         {"mimeType", "multipart/alternative"},
         {"filename", ""},
         {"headers", Value::array({header(
                         "Content-Type", "multipart/alternative; boundary=\"alt-" + m.id + "\"")})},
         {"body", Value::object({{"size", 0}})},
         {"parts", Value(std::move(alternative_parts))}});

    json::Array headers;
    for (const auto& [name, value] : m.headers) {
        headers.push_back(header(name, value));
    }
    Value payload;
    // Without files the alternative itself becomes the root of the message, so its part id is
    // emptied. The message's header list then has to name the same boundary as the alternative,
    // which is why both are built from the message id.
    if (m.files.empty()) {
        headers.push_back(
            header("Content-Type", "multipart/alternative; boundary=\"alt-" + m.id + "\""));
        payload = std::move(alternative);
        payload.set("partId", "");
    } else {
        headers.push_back(header("Content-Type", "multipart/mixed; boundary=\"mix-" + m.id + "\""));
        json::Array parts;
        parts.push_back(std::move(alternative));
        // The alternative is part 0, so files are numbered from 1: the file at index 1 is part 2.
        for (std::size_t i = 0; i < m.files.size(); ++i) {
            const File& f = m.files[i];
            json::Array file_headers;
            file_headers.push_back(
                header("Content-Type", f.mime_type + "; name=\"" + f.filename + "\""));
            file_headers.push_back(header("Content-Transfer-Encoding", "base64"));
            // A content id turns the file from an attachment into an image shown in the HTML. The
            // header holds the id in angle brackets, while the "cid:" link in the HTML holds it
            // without them.
            if (f.content_id.empty()) {
                file_headers.push_back(
                    header("Content-Disposition", "attachment; filename=\"" + f.filename + "\""));
            } else {
                file_headers.push_back(
                    header("Content-Disposition", "inline; filename=\"" + f.filename + "\""));
                file_headers.push_back(header("Content-ID", "<" + f.content_id + ">"));
            }
            parts.push_back(Value::object(
                {{"partId", std::to_string(i + 1)},
                 {"mimeType", f.mime_type},
                 {"filename", f.filename},
                 {"headers", Value(std::move(file_headers))},
                 {"body",
                  Value::object({{"attachmentId", f.attachment_id}, {"size", f.bytes.size()}})}}));
            // This entry and the part's attachmentId must carry the same pair of message and
            // attachment id, as the message itself has no other way to its bytes.
            store.push_back({m.id, f.attachment_id, f.bytes});
            size += f.bytes.size();
        }
        payload = Value::object({{"partId", ""},
                                 {"mimeType", "multipart/mixed"},
                                 {"filename", ""},
                                 {"body", Value::object({{"size", 0}})},
                                 {"parts", Value(std::move(parts))}});
    }
    // Set last, when the mail's own headers and the Content-Type chosen above are in one list.
    payload.set("headers", Value(std::move(headers)));
    return message_value(m, snippet_of(m.text), history_id, size, std::move(payload));
}

// ---- Mail in older character sets -------------------------------------------------------------

// `utf8` in the character set `charset` (ICU's converter of that name).
std::string encode_in(std::string_view utf8, const char* charset) {
    // The text goes from UTF-8 to UTF-16, ICU's own form, and from there to the target set. An
    // unknown converter name returns the input unchanged and a failed conversion returns an empty
    // string; neither is reported to the caller.
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(charset, &status);
    if (U_FAILURE(status)) {
        return std::string(utf8);
    }
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    // Allows four bytes for each UTF-16 unit and 16 more, so ten units get 56 bytes. The string
    // starts full of zero bytes, and the resize below cuts it to the count ICU reports.
    std::string out(static_cast<std::size_t>(text.length()) * 4 + 16, '\0');
    const std::int32_t n =
        ucnv_fromUChars(converter, out.data(), static_cast<std::int32_t>(out.size()),
                        text.getBuffer(), text.length(), &status);
    // Closed before the status is read, so the converter is released whether the conversion worked
    // or not.
    ucnv_close(converter);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(n) : 0);
    return out;
}

// An RFC 2047 encoded word ("B" encoding) of `utf8` in `charset`.
std::string encoded_word(std::string_view utf8, const char* charset) {
    // Uses the standard base64 alphabet, as mail headers need, and not encode_url, which the JSON
    // bodies use. The charset name in front is what tells a reader how to decode the bytes.
    return std::string("=?") + charset + "?B?" + base64::encode(encode_in(utf8, charset)) + "?=";
}

struct LegacyMail {
    // Serves three times: to open the ICU converter, as the label in encoded words and as the
    // charset of the Content-Type. It has to be a name that both ICU and mail programs know.
    const char* charset;
    const char* name;     // the sender's name
    const char* subject;  // two encoded words when `split_at` is past 0
    // A byte offset into the UTF-8 subject that must fall between two characters, since each half
    // is encoded alone. Readers drop the blank between adjacent encoded words, so a space at the
    // join has to sit inside one of them. In the last entry five letters take 10 bytes, a space 1,
    // two letters 4 and a space 1, which makes 16 and leaves that space at the end of the first
    // word.
    std::size_t split_at;
    const char* text;
};

// Mail as older programs still send it: a body in a national character set, a subject and a
// sender name in encoded words of that set, the headers left raw.
constexpr std::array<LegacyMail, 3> kLegacyMail{{
    {"ISO-8859-1", "Ren\u00e9e Lef\u00e8vre",
     "R\u00e9union \u00e0 Orl\u00e9ans : d\u00e9j\u00e0 confirm\u00e9e", 0,
     "Bonjour,\n\nLa r\u00e9union \u00e0 Orl\u00e9ans est d\u00e9j\u00e0 confirm\u00e9e pour jeudi "
     "\u00e0 14 h. "
     "Apportez le dossier \u00ab \u00e9t\u00e9 \u00bb et les re\u00e7us, s'il vous pla\u00eet.\n\n"
     "\u00c0 bient\u00f4t,\nRen\u00e9e\n"},
    {"Shift_JIS", "\u4f50\u85e4 \u82b1\u5b50",
     "\u4f1a\u8b70\u306e\u8cc7\u6599\u306b\u3064\u3044\u3066", 0,
     "\u304a\u75b2\u308c\u69d8\u3067\u3059\u3002\n\n\u6765\u9031\u306e\u4f1a\u8b70\u306e\u8cc7"
     "\u6599\u3092\u304a\u9001\u308a"
     "\u3057\u307e\u3059\u3002\u91d1\u66dc\u65e5\u307e\u3067\u306b\u3054\u78ba\u8a8d\u304f\u3060"
     "\u3055\u3044\u3002\n\n"
     "\u3088\u308d\u3057\u304f\u304a\u9858\u3044\u3057\u307e\u3059\u3002\n\u4f50\u85e4\n"},
    {"KOI8-R", "\u041e\u043b\u044c\u0433\u0430 \u0421\u043c\u0438\u0440\u043d\u043e\u0432\u0430",
     "\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0442\u0440\u0435\u0442\u0438\u0439 "
     "\u043a\u0432\u0430\u0440\u0442\u0430\u043b",
     16,
     "\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435!"
     "\n\n\u041e\u0442\u0447\u0451\u0442 "
     "\u0437\u0430 \u0442\u0440\u0435\u0442\u0438\u0439 \u043a\u0432\u0430\u0440\u0442\u0430\u043b "
     "\u0433\u043e\u0442\u043e\u0432. "
     "\u041f\u043e\u0441\u043c\u043e\u0442\u0440\u0438\u0442\u0435, "
     "\u043f\u043e\u0436\u0430\u043b\u0443\u0439\u0441\u0442\u0430, "
     "\u0434\u043e \u043f\u044f\u0442\u043d\u0438\u0446\u044b.\n\n\u0421 "
     "\u0443\u0432\u0430\u0436\u0435\u043d\u0438\u0435\u043c,\n"
     "\u041e\u043b\u044c\u0433\u0430\n"},
}};

// The UTC time of `ms`, written as strftime's `format` has it.
std::string utc_text(std::int64_t ms, const char* format) {
    // Milliseconds are dropped. The result must fit the 64-byte buffer, as strftime leaves its
    // content undefined otherwise; the longest format used here gives 31 characters. Day and month
    // names follow the process locale and are English in the default "C" locale, which mail
    // headers need.
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, format, &tm);
    return text;
}

// The trailing Z marks the time as UTC, so the calendar text can do without a time-zone block.
std::string ical_time(std::int64_t ms) {
    return utc_text(ms, "%Y%m%dT%H%M%SZ");
}

std::string rfc3339_ms(std::int64_t ms) {
    return corvanta_base::rfc3339::format_seconds(ms / 1000);
}

std::string date_only(std::int64_t ms) {
    // An RFC 3339 time begins with the date as YYYY-MM-DD, which is ten characters. All-day events
    // carry this form in place of a time.
    return rfc3339_ms(ms).substr(0, 10);
}

// The first UTC midnight from `midnight` on that is the second Tuesday of its month, or with
// `last_friday` the last Friday of its month.
std::int64_t first_monthly_day(std::int64_t midnight, bool last_friday) {
    // Two such days lie 28 or 35 days apart, so 62 days from a UTC midnight contain one, and the
    // loop returns before the line after it is reached.
    for (std::int64_t k = 0; k < 62; ++k) {
        const std::int64_t day = midnight + k * kDay;
        const std::time_t at = static_cast<std::time_t>(day / 1000);
        const std::time_t week_on = static_cast<std::time_t>((day + 7 * kDay) / 1000);
        std::tm t{};
        std::tm later{};
        gmtime_r(&at, &t);
        gmtime_r(&week_on, &later);
        // Days 8 to 14 hold each weekday once, so the Tuesday among them is the second: with the
        // 1st on a Wednesday, Tuesdays fall on the 7th and the 14th, and the 14th is taken. A
        // Friday is the last of its month when the day a week later is in another month.
        const bool hit = last_friday ? t.tm_wday == 5 && later.tm_mon != t.tm_mon
                                     : t.tm_wday == 2 && t.tm_mday >= 8 && t.tm_mday <= 14;
        if (hit) {
            return day;
        }
    }
    return midnight;
}

// The mail of the seed and of later arrivals, from one place.
class MailMaker {
  public:
    // Keeps a reference to `rng`, which has to outlive the maker. The caller's own draws and those
    // made in here come off the same stream, so the order of calls decides what each gets.
    MailMaker(Rng& rng, std::string account) : rng_(rng), account_(std::move(account)) {}

    [[nodiscard]] const std::string& account() const { return account_; }

    std::string account_address() const { return "\"Dev Corvanta\" <" + account_ + ">"; }

    // Depends on the id and the domain alone, so a caller can work out the Message-ID of a mail it
    // has made and cite it in a later one. It must pass the domain that the mail itself used. The
    // number in the middle is the id's length, 16 for the ids made here.
    std::string message_id(const std::string& id, std::string_view domain) const {
        return "<" + id + "." + std::to_string(id.size()) + "@" + std::string(domain) + ">";
    }

    // Paragraphs of three to five sentences, about `length` characters in all.
    std::string paragraphs(std::size_t length) {
        // Ends with a blank line, so that a closing can follow directly. A length of 0 gives an
        // empty string and takes no draw.
        std::string text;
        while (text.size() < length) {
            const std::size_t sentences = 3 + rng_.below(3);
            // The length is tested before each sentence, so the last paragraph may have fewer than
            // three, and the text passes the wanted length by little more than one sentence.
            for (std::size_t k = 0; k < sentences && text.size() < length; ++k) {
                if (k > 0) {
                    text.push_back(' ');
                }
                text += rng_.chance(25) ? rng_.pick(kMiddles) : rng_.pick(kFillers);
            }
            text += "\n\n";
        }
        return text;
    }

    // The next seed conversation message tells turn `turn` of `topic`'s matter (when the topic
    // has one); `tell({}, 0)` ends that.
    void tell(std::string_view topic, std::size_t turn) {
        // The choice stays in force until the next call, so make_seed clears it after each
        // message. A topic without a matter leaves the pointer null, and body_text then joins
        // random sentences.
        matter_ = nullptr;
        for (const Matter& m : kMatters) {
            if (m.topic == topic) {
                matter_ = &m;
            }
        }
        turn_ = turn;
    }

    // A text of about `length` characters from a greeting to a signature; the seed's short
    // text when `length` is 0.
    std::string body_text(const std::string& greeting_name, const std::string& signer,
                          std::size_t length = 0) {
        std::string text = "Hi " + greeting_name + ",\n\n";
        if (length > 0) {
            text += std::string(rng_.pick(kOpeners)) + "\n\n";
            // An estimate of the ending: two line breaks, the first closer and the signer, which
            // is 2 + 5 + 3 = 10 for a three-letter name. The closer drawn later may be longer, so
            // the length is met only roughly.
            const std::size_t closing = 2 + std::string_view(kClosers[0]).size() + signer.size();
            // Keeps the unsigned subtraction below from wrapping round to a huge length when the
            // greeting, opener and ending already fill the wanted size. The text then has no
            // paragraphs at all.
            if (text.size() + closing < length) {
                text += paragraphs(length - text.size() - closing);
            }
            text += std::string(rng_.pick(kClosers)) + "\n" + signer + "\n";
            return text;
        }
        // The same draws with a matter or without, so that the rest of the seed stays as it is.
        const std::string_view opener = rng_.pick(kOpeners);
        const std::string_view middle = rng_.pick(kMiddles);
        const bool more = rng_.chance(50);
        const std::string_view further = more ? rng_.pick(kMiddles) : std::string_view();
        if (matter_ != nullptr) {
            // Turns 0 to 3 take the entry of that number. Later ones alternate between the last
            // two: turn 4 gives 2 + 0 = 2, turn 5 gives 3, and turn 7, the highest in a thread of
            // eight, gives 3.
            const std::size_t at = turn_ < 4 ? turn_ : 2 + turn_ % 2;
            text += std::string(matter_->turns[at]) + "\n\n";
        } else {
            text += std::string(opener) + " " + std::string(middle) + "\n\n";
            if (more) {
                text += std::string(further) + "\n\n";
            }
        }
        text += std::string(rng_.pick(kClosers)) + "\n" + signer + "\n";
        return text;
    }

    // Splits the text at blank lines into <p> elements and turns single line breaks into <br>: "Hi
    // Ana,\n\nBest,\nLeon\n" becomes one paragraph for the greeting and one with
    // "Best,<br>Leon<br>". `extra` is inserted as it stands and must already be HTML.
    static std::string html_of(const std::string& text, const std::string& extra) {
        std::string html = "<div dir=\"ltr\">";
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find("\n\n", start);
            if (end == std::string::npos) {
                end = text.size();
            }
            // Escaping comes before the <br> tags are added; the other way round the tags
            // themselves would be escaped and shown as text.
            std::string para = corvanta_base::text::html_escape(text.substr(start, end - start));
            std::string with_breaks;
            for (const char c : para) {
                if (c == '\n') {
                    with_breaks += "<br>";
                } else {
                    with_breaks.push_back(c);
                }
            }
            html += "<p>" + with_breaks + "</p>";
            // Steps over the blank line. After the last paragraph `start` lands beyond the end of
            // the text, which ends the loop.
            start = end + 2;
        }
        html += extra + "</div>";
        return html;
    }

    // A conversation message from `from` to `to`.
    Mail conversation(const std::string& id, const std::string& thread, std::int64_t at,
                      const Person* from, const Person* to, const std::string& subject,
                      const std::vector<std::string>& references, bool with_files,
                      std::size_t text_length = 0) {
        Mail m;
        m.id = id;
        m.thread_id = thread;
        m.internal_ms = at;
        // A null `from` or `to` stands for the account. The callers here pass exactly one null, so
        // a message goes either from the account to a person or the other way.
        const std::string from_address = from != nullptr ? from->address() : account_address();
        const std::string to_address = to != nullptr ? to->address() : account_address();
        // Callers repeat this choice of domain when they compute the Message-ID for later
        // references; if the two differed, replies would cite a message that does not exist.
        const std::string domain =
            from != nullptr ? from->email.substr(from->email.find('@') + 1) : "corvanta.test";
        m.headers = {{"From", from_address},
                     {"To", to_address},
                     {"Subject", subject},
                     {"Date", mail_date(at)},
                     {"Message-ID", message_id(id, domain)},
                     {"MIME-Version", "1.0"}};
        // Empty for the first message of a thread, which then gets neither header. Otherwise
        // In-Reply-To names the latest message and References lists the whole chain, oldest first.
        if (!references.empty()) {
            std::string refs;
            for (const std::string& r : references) {
                refs += (refs.empty() ? "" : " ") + r;
            }
            m.headers.emplace_back("In-Reply-To", references.back());
            m.headers.emplace_back("References", refs);
        }
        const std::string greeting = to != nullptr ? to->first : "Dev";
        const std::string signer = from != nullptr ? from->first : "Dev";
        // The text is written before the file is drawn, so `with_files` does not change the words
        // of this message, though it shifts the draws after it.
        m.text = body_text(greeting, signer, text_length);
        std::string extra;
        if (with_files) {
            // Of 100 values, 0 to 54 give a PDF, 55 to 84 a PNG attachment and 85 to 99 a PNG
            // shown inside the text.
            const unsigned kind = static_cast<unsigned>(rng_.below(100));
            if (kind < 55) {
                // substr(10) leaves the last six digits of a 16-digit id for the file name. An id
                // shorter than ten characters would make substr throw.
                File f{id + "-pdf", "notes-" + id.substr(10) + ".pdf", "application/pdf",
                       tiny_pdf(subject), ""};
                m.files.push_back(std::move(f));
            } else {
                const std::uint32_t colour = static_cast<std::uint32_t>(rng_.next() & 0xffffffU);
                // The side is 8 to 31 pixels, so the picture's raw data fits into a single stored
                // block in tiny_png.
                File f{id + "-png", "photo-" + id.substr(10) + ".png", "image/png",
                       tiny_png(colour, 8 + static_cast<std::uint32_t>(rng_.below(24))), ""};
                if (kind >= 85) {
                    // The same id goes into the file and into the "cid:" link of `extra`, which is
                    // how a mail program finds the picture for the <img> tag.
                    f.content_id = "img-" + id + "@" + domain;
                    extra = "<p><img alt=\"sketch\" src=\"cid:" + f.content_id + "\"></p>";
                }
                m.files.push_back(std::move(f));
            }
        }
        m.html = html_of(m.text, extra);
        return m;
    }

    // `text_length` above 0: stories of about that many characters in all.
    Mail newsletter(const std::string& id, std::int64_t at, const Newsletter& n, std::size_t issue,
                    std::size_t text_length = 0) {
        Mail m;
        m.id = id;
        // The message's own id is its thread id, so an issue does not join the thread of an
        // earlier one.
        m.thread_id = id;
        m.internal_ms = at;
        const std::string domain(std::string(n.address).substr(n.address.find('@') + 1));
        const std::string subject = std::string(n.name) + " #" + std::to_string(issue) + ": " +
                                    std::string(rng_.pick(kTopics));
        const std::string unsubscribe =
            "https://lists.example.invalid/" + std::string(n.list) + "/unsubscribe/" + id;
        // List-Unsubscribe offers a mail address and a web address, and List-Unsubscribe-Post
        // marks the web one as usable with a single POST request. To holds the bare address,
        // unlike the named form in conversations.
        m.headers = {{"From", "\"" + std::string(n.name) + "\" <" + std::string(n.address) + ">"},
                     {"To", account_},
                     {"Subject", subject},
                     {"Date", mail_date(at)},
                     {"Message-ID", message_id(id, domain)},
                     {"MIME-Version", "1.0"},
                     {"List-Id", "<" + std::string(n.list) + ".lists.example.invalid>"},
                     {"List-Unsubscribe", "<mailto:unsubscribe@" + domain + "?subject=" + id +
                                              ">, <" + unsubscribe + ">"},
                     {"List-Unsubscribe-Post", "List-Unsubscribe=One-Click"},
                     {"Precedence", "bulk"}};
        // Drawn once, because the plain text and the HTML show the same stories; the short
        // sentences around them are drawn separately for each form. With a `text_length` of 0 this
        // takes no draw.
        const std::string stories = text_length > 0 ? paragraphs(text_length) : std::string();
        m.text = "This week in " + std::string(n.topic) + ": " + std::string(rng_.pick(kMiddles)) +
                 "\n\n" + std::string(rng_.pick(kMiddles)) + "\n\n" + stories +
                 "Read online: https://" + std::string(n.list) + ".example.invalid/issues/" +
                 std::to_string(issue) + "\nUnsubscribe: " + unsubscribe + "\n";
        const std::string images = "http://images.example.invalid/" + std::string(n.list);
        std::string stories_html;
        // The stories end in a blank line, so `from` reaches the end after the last one. If no
        // blank line followed, substr would take the rest of the text and the conditional below
        // would end the loop.
        for (std::size_t from = 0; from < stories.size();) {
            const std::size_t end = stories.find("\n\n", from);
            stories_html +=
                "<p>" + corvanta_base::text::html_escape(stories.substr(from, end - from)) + "</p>";
            from = end == std::string::npos ? stories.size() : end + 2;
        }
        // Holds remote pictures and a one-pixel image that a sender would use to see the mail
        // opened. The .invalid hosts are reserved not to resolve, and the pixel points to the
        // reader's own machine, so loading them reaches no outside server.
        m.html =
            "<html><body><table width=\"600\" align=\"center\"><tr><td>"
            "<img src=\"" +
            images + "/banner.png\" width=\"600\" height=\"120\" alt=\"" +
            corvanta_base::text::html_escape(n.name) + "\"></td></tr><tr><td><h1>" +
            corvanta_base::text::html_escape(subject) + "</h1><p>" +
            corvanta_base::text::html_escape(std::string(rng_.pick(kMiddles))) + "</p><img src=\"" +
            images + "/story-" + std::to_string(issue) + ".jpg\" width=\"560\" alt=\"\"><p>" +
            corvanta_base::text::html_escape(std::string(rng_.pick(kMiddles))) + "</p>" +
            stories_html + "<p><a href=\"https://" + std::string(n.list) +
            ".example.invalid/issues/" + std::to_string(issue) +
            "\">Read online</a> &middot; <a href=\"" + unsubscribe +
            "\">Unsubscribe</a></p><img src=\"http://127.0.0.1:9/open/" + id +
            ".gif\" width=\"1\" height=\"1\" alt=\"\"></td></tr></table></body></html>";
        // Only a starting value: make_seed, grow and make_arrival each replace it with a full set
        // of labels.
        m.labels = {"CATEGORY_PROMOTIONS"};
        return m;
    }

    Mail invitation(const std::string& id, std::int64_t at, const Person& organiser,
                    const std::string& title, std::int64_t start, std::int64_t end,
                    const std::string& uid) {
        Mail m;
        m.id = id;
        m.thread_id = id;
        m.internal_ms = at;
        const std::string domain = organiser.email.substr(organiser.email.find('@') + 1);
        m.headers = {{"From", organiser.address()},
                     {"To", account_},
                     {"Subject", "Invitation: " + title + " @ " + mail_date(start)},
                     {"Date", mail_date(at)},
                     {"Message-ID", message_id(id, domain)},
                     {"MIME-Version", "1.0"}};
        // The meeting address uses the last eight digits of the message id, while the calendar
        // event builds its own from the event id.
        m.text = organiser.first + " invited you to \"" + title +
                 "\".\n\nWhen: " + mail_date(start) + "\nJoining: https://meet.example.invalid/" +
                 id.substr(8) + "\n\nReply in your calendar to let " + organiser.first + " know.\n";
        m.html = html_of(m.text, "");
        // iCalendar lines end in CR LF. The UID is how a calendar ties this mail to an event it
        // already holds, so it has to be the event's iCalUID for a meeting that is in the
        // calendar.
        m.calendar =
            "BEGIN:VCALENDAR\r\nPRODID:-//Demo Calendar//EN\r\nVERSION:2.0\r\n"
            "METHOD:REQUEST\r\nBEGIN:VEVENT\r\nDTSTART:" +
            ical_time(start) + "\r\nDTEND:" + ical_time(end) + "\r\nDTSTAMP:" + ical_time(at) +
            "\r\nORGANIZER;CN=" + organiser.name() + ":mailto:" + organiser.email +
            "\r\nUID:" + uid + "\r\nATTENDEE;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:" + account_ +
            "\r\nSUMMARY:" + title + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        m.labels = {"CATEGORY_UPDATES"};
        return m;
    }

    Rng& rng() { return rng_; }

  private:
    Rng& rng_;
    std::string account_;
    const Matter* matter_ = nullptr;
    std::size_t turn_ = 0;
};

// Labels of a received message `age_ms` old.
std::vector<std::string> inbound_labels(Rng& rng, std::int64_t age_ms,
                                        std::vector<std::string> extra) {
    std::vector<std::string> labels;
    // A mail younger than 21 days gets INBOX without a draw, because the || stops early; an older
    // one takes a draw and stays in the inbox one time in four. How many draws a call takes thus
    // depends on the age.
    if (age_ms < 21 * kDay || rng.chance(25)) {
        labels.emplace_back("INBOX");
    }
    // A mail under five days old has two ways to be unread, 60 percent and then 4 percent of the
    // rest, 61.6 percent together. An older one has 4 percent.
    if ((age_ms < 5 * kDay && rng.chance(60)) || rng.chance(4)) {
        labels.emplace_back("UNREAD");
    }
    if (rng.chance(4)) {
        labels.emplace_back("STARRED");
    }
    labels.insert(labels.end(), extra.begin(), extra.end());
    // CATEGORY_PERSONAL is given only when the caller names no label, so a caller that adds one of
    // its own has to name a category too, as the project threads in make_seed do.
    if (extra.empty()) {
        labels.emplace_back("CATEGORY_PERSONAL");
    }
    return labels;
}

// What the mail loop of make_seed needs to know about a meeting from the calendar loop, so that
// the event and its invitation show the same title, times and UID. Past meetings fill the same
// structure without having an event.
struct Invite {
    std::string title;
    std::int64_t start;
    std::int64_t end;
    std::string uid;
    // An index into the `organisers` list of make_seed.
    std::size_t organiser;
};

// "organizer" and "self" are written only when true, and an empty name leaves out "displayName",
// as the account's own entry does.
Value attendee(const std::string& email, const std::string& name, std::string_view status,
               bool organiser, bool self) {
    Value a = Value::object({{"email", email}, {"responseStatus", status}});
    if (!name.empty()) {
        a.set("displayName", name);
    }
    if (organiser) {
        a.set("organizer", true);
    }
    if (self) {
        a.set("self", true);
    }
    return a;
}

// Taken by position and not by a draw: event i and past invitation i both use entry i modulo 16.
constexpr std::array<std::string_view, 16> kMeetings = {"Design review",
                                                        "Customer call: Northwind",
                                                        "Sprint planning",
                                                        "Budget check-in",
                                                        "Interview: platform engineer",
                                                        "Roadmap workshop",
                                                        "Vendor demo",
                                                        "Lunch and learn",
                                                        "Quarterly business review",
                                                        "Architecture sync",
                                                        "Hiring debrief",
                                                        "Launch rehearsal",
                                                        "Coffee chat",
                                                        "Security office hours",
                                                        "Partner kickoff",
                                                        "Retrospective"};

// The spread of a grown mailbox's text lengths around their median (of their logarithms).
constexpr double kGrownTextSigma = 0.75;

// The mail a grown mailbox has beyond the seed's: `count` messages over the last two years,
// from a stream of its own so the seed's part stays the same.
void grow(std::vector<Mail>& mails, std::size_t count, std::int64_t start_ms,
          const std::string& account) {
    Rng rng(kSeed ^ 0x67726f776e6d6169ULL);
    MailMaker maker(rng, account);
    // A different cast from the one in make_seed, though an address may turn up in both. make_seed
    // therefore counts the senders again by address after this call.
    const std::vector<Person> people = make_people(rng, kGrownSenders);
    const double median = std::log(kGrownMedianText);
    const auto text_length = [&] {
        // Text lengths follow a log-normal curve: one standard deviation multiplies or divides the
        // median by e^0.75, about 2.1, so roughly two thirds of the texts lie within that band.
        // The clamp cuts off the extremes on both sides.
        const double length = std::exp(median + kGrownTextSigma * rng.normal());
        return static_cast<std::size_t>(std::clamp(length, 120.0, 60'000.0));
    };
    // A few people write often, most seldom.
    const auto someone = [&]() -> const Person& {
        // Squaring pulls the draws towards the front of the list: values of `u` up to 0.5, half of
        // them, fall into the first quarter of the people.
        const double u = rng.uniform();
        const auto index = static_cast<std::size_t>(u * u * static_cast<double>(people.size()));
        // `u` can be exactly 1, which gives an index one past the end; the min brings it back to
        // the last person.
        return people[std::min(index, people.size() - 1)];
    };
    const std::int64_t span = std::int64_t{kGrownDays} * kDay;
    // Incremented before use, so the first issue is 1001, well above the 101 to 115 that make_seed
    // gives its newsletters.
    std::size_t issue = 1000;
    std::size_t made = 0;
    while (made < count) {
        if (rng.chance(10)) {
            const std::int64_t at = start_ms - rng.between(kHour, span);
            Mail m =
                maker.newsletter(hex_id(rng), at, rng.pick(kNewsletters), ++issue, text_length());
            m.labels = inbound_labels(rng, start_ms - at, {"CATEGORY_PROMOTIONS"});
            mails.push_back(std::move(m));
            ++made;
            continue;
        }
        // One to six messages, cut to what is still missing so that the function adds exactly
        // `count`. The last conversation may therefore be shorter than the one drawn.
        const std::size_t size = std::min<std::size_t>(1 + rng.below(6), count - made);
        const Person& other = someone();
        const std::string topic(rng.pick(kTopics));
        const bool account_starts = rng.chance(30);
        // Starts far enough back for the whole thread to lie before start_ms. Six messages start
        // at least 6 * 18 + 1 = 109 hours back, while their five gaps add up to 80 hours at most.
        std::int64_t at =
            start_ms - rng.between(static_cast<std::int64_t>(size) * 18 * kHour + kHour, span);
        std::vector<std::string> references;
        std::string thread_id;
        for (std::size_t k = 0; k < size; ++k) {
            // The sides alternate. When the account starts, it writes messages 0, 2 and 4;
            // otherwise it writes 1, 3 and 5.
            const bool from_account = (k % 2 == 0) == account_starts;
            const std::string id = hex_id(rng);
            if (k == 0) {
                thread_id = id;
            }
            Mail m =
                maker.conversation(id, thread_id, at, from_account ? nullptr : &other,
                                   from_account ? &other : nullptr, k == 0 ? topic : "Re: " + topic,
                                   references, !from_account && rng.chance(5), text_length());
            if (from_account) {
                m.labels = {"SENT"};
            } else {
                m.labels = inbound_labels(rng, start_ms - at, {});
            }
            // Added after the message is made, so a message cites its predecessors and not itself.
            // The domains are the ones that conversation() chooses for the same sender.
            references.push_back(
                maker.message_id(id, from_account ? "corvanta.test"
                                                  : other.email.substr(other.email.find('@') + 1)));
            mails.push_back(std::move(m));
            at += rng.between(20 * kMinute, 16 * kHour);
        }
        made += size;
    }
}

}  // namespace

// The date form of mail headers; time 0 gives "Thu, 01 Jan 1970 00:00:00 +0000". The offset can be
// a fixed text because utc_text works in UTC.
std::string mail_date(std::int64_t ms) {
    return utc_text(ms, "%a, %d %b %Y %H:%M:%S +0000");
}

// Writes a complete PNG file of `size` by `size` pixels without a compression library: the pixels
// go into deflate blocks of the stored kind, which hold them as they are. The chunks must come in
// the order IHDR, IDAT, IEND.
std::string tiny_png(std::uint32_t rgb, std::uint32_t size) {
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    put_u32(ihdr, size);
    put_u32(ihdr, size);
    // The length is given because the literal holds zero bytes, at the first of which the string
    // would otherwise end. With the two four-byte sizes this makes the 13 bytes of an IHDR chunk.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    png_chunk(out, "IHDR", ihdr);
    // The raw scanlines (filter byte 0, then RGB), in stored deflate blocks.
    std::string raw;
    for (std::uint32_t y = 0; y < size; ++y) {
        raw.push_back('\0');
        for (std::uint32_t x = 0; x < size; ++x) {
            // Diagonal bands four pixels wide: x + y from 0 to 3 takes the given colour, 4 to 7
            // the variant with some bits of each channel flipped, and so on.
            const bool stripe = ((x + y) / 4) % 2 == 0;
            const std::uint32_t c = stripe ? rgb : (rgb ^ 0x303030U);
            raw.push_back(static_cast<char>((c >> 16U) & 0xffU));
            raw.push_back(static_cast<char>((c >> 8U) & 0xffU));
            raw.push_back(static_cast<char>(c & 0xffU));
        }
    }
    // The two-byte zlib header; read as one big-endian number it must be a multiple of 31, and
    // 0x7801 is 31 * 991.
    std::string z = "\x78\x01";
    // The test for `at == 0` lets empty data through once, since even then the stream needs a
    // final block.
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        // A stored block has a 16-bit length, so longer data is split. For a side of 8 the data is
        // 8 * (1 + 3 * 8) = 200 bytes and fits into one block.
        const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + n >= raw.size();
        z.push_back(last ? '\x01' : '\x00');
        // The length and its complement, low byte first: 200 is written as c8 00 37 ff. A decoder
        // compares the two and rejects the block when they do not match.
        z.push_back(static_cast<char>(n & 0xffU));
        z.push_back(static_cast<char>((n >> 8U) & 0xffU));
        z.push_back(static_cast<char>(~n & 0xffU));
        z.push_back(static_cast<char>((~n >> 8U) & 0xffU));
        z.append(raw, at, n);
        at += n;
        if (last) {
            break;
        }
    }
    // The Adler-32 checksum that closes a zlib stream: `a` sums the bytes from 1, `b` sums the
    // values of `a`, both modulo 65521. It covers the raw scanlines and not the block headers, and
    // it is stored most significant byte first.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : raw) {
        a = (a + static_cast<std::uint8_t>(c)) % 65521U;
        b = (b + a) % 65521U;
    }
    put_u32(z, (b << 16U) | a);
    png_chunk(out, "IDAT", z);
    png_chunk(out, "IEND", "");
    return out;
}

// Writes a one-page PDF file showing `line`. The cross-reference table holds byte positions, so
// the objects have to be appended first and their offsets noted on the way.
std::string tiny_pdf(std::string_view line) {
    std::string safe;
    for (const char c : line) {
        // Parentheses delimit a PDF string and the backslash escapes, so each of these gets a
        // backslash in front. Bytes outside printable ASCII are left out of the line.
        if (c == '(' || c == ')' || c == '\\') {
            safe.push_back('\\');
        }
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f) {
            safe.push_back(c);
        }
    }
    const std::string stream = "BT /F1 18 Tf 72 720 Td (" + safe + ") Tj ET";
    // The position in this array is the object's number less one, and references such as "4 0 R"
    // rely on it, so reordering means renumbering them. /Length must be the exact byte count of
    // the stream.
    const std::array<std::string, 5> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string out = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // Taken before the object is appended, so it points to the object's first byte. The first
        // is 9, the length of the header line.
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    // Counts one entry more than there are objects, because entry 0 is the head of the free list;
    // /Size in the trailer uses the same count.
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t o : offsets) {
        char entry[24];
        // A cross-reference entry is exactly 20 bytes long, with the blank before the line break:
        // 10 digits, a space, 5 digits, a space, a letter and two closing characters. Readers
        // compute entry positions from that width.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", o);
        out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The steps share one stream in a fixed order: people, newsletters, calendar, invitations,
// conversations, contacts, issues. Mail beyond the base set comes from grow with a stream of its
// own, so contacts and issues do not depend on `messages`. A value at or below the base count
// leaves the base mail as it is; nothing is trimmed.
SeedData make_seed(std::int64_t start_ms, std::string_view account_email, std::uint64_t history_id,
                   std::size_t messages) {
    Rng rng(kSeed);
    SeedData seed;
    MailMaker maker(rng, std::string(account_email));
    const std::string account(account_email);

    // 64 correspondents and 4 organisers of meetings: with the 12 newsletters, 80 senders.
    std::vector<Person> people = make_people(rng, 140);
    // Must be as many as make_arrival asks for, so that later mail comes from people who already
    // write to this account. The people after the first 68 appear just in the address book.
    const std::vector<Person> correspondents(people.begin(), people.begin() + 64);
    const std::vector<Person> organisers(people.begin() + 64, people.begin() + 68);
    // Holds while the base mail is all there is; it is counted anew when the mailbox is grown.
    seed.senders = correspondents.size() + organisers.size() + kNewsletters.size();

    std::vector<Mail> mails;
    const auto add = [&](Mail m) { mails.push_back(std::move(m)); };
    std::size_t threads = 0;

    // Newsletters: 180 issues, one thread each, spread over the 90 days.
    for (std::size_t n = 0; n < kNewsletters.size(); ++n) {
        for (std::size_t issue = 1; issue <= 15; ++issue) {
            // Each issue has a slot of six days and lands in the first five days of age of it, so
            // a newsletter's issues stay in order. Issue 1 is 84 to 89 days and an hour old, issue
            // 15 up to 5 days and an hour. The extra hour keeps the newest in the past.
            const std::int64_t age =
                static_cast<std::int64_t>(90 - issue * 6) * kDay + rng.between(0, 5 * kDay) + kHour;
            Mail m = maker.newsletter(hex_id(rng), start_ms - age, kNewsletters[n], 100 + issue);
            std::vector<std::string> extra = {"CATEGORY_PROMOTIONS"};
            // Entries 3 and 8 of kNewsletters write about outdoor gear and books; the label's id
            // must match the one defined in seed.labels below.
            if (n == 3 || n == 8) {
                extra.emplace_back("Label_receipts");
            }
            m.labels = inbound_labels(rng, age, extra);
            add(std::move(m));
            ++threads;
        }
    }

    // The calendar (before the invitations, which refer to its events).
    std::vector<Invite> invites;
    std::vector<std::size_t> invited_events;
    for (std::size_t i = 0; i < kSeedEvents; ++i) {
        // Sixteen characters: the prefix and the first 13 digits of a drawn id. The meeting code
        // further down is cut from fixed positions of this string.
        const std::string id = "evt" + hex_id(rng).substr(0, 13);
        const std::string uid = id + "@calendar.corvanta.test";
        // On working days of the coming six weeks, between 08:00 and 16:30 UTC.
        const std::int64_t day = static_cast<std::int64_t>(1 + (i * 41) / kSeedEvents);
        // The division drops the time of day, which makes this a UTC midnight.
        const std::int64_t midnight = (start_ms / kDay + day) * kDay;
        // 0 to 17 half hours after 08:00, which ends at 08:00 + 8:30 = 16:30. The length on the
        // next line is one to four half hours.
        const std::int64_t start = midnight + 8 * kHour + rng.between(0, 17) * 30 * kMinute;
        const std::int64_t length = (1 + rng.between(0, 3)) * 30 * kMinute;
        std::string title(kMeetings[i % kMeetings.size()]);
        Value event = Value::object({{"kind", "calendar#event"},
                                     {"id", id},
                                     {"status", "confirmed"},
                                     {"htmlLink", "https://calendar.example.invalid/event/" + id},
                                     {"created", rfc3339_ms(start_ms - 20 * kDay)},
                                     {"updated", rfc3339_ms(start_ms - kDay)},
                                     {"summary", title},
                                     {"iCalUID", uid},
                                     {"sequence", 0}});
        // Such an event still takes the draws for a start time and a length but does not use them.
        const bool all_day = i == 7 || i == 29;
        if (all_day) {
            event.set("summary", i == 7 ? "Company offsite" : "Public holiday");
            event.set("start", Value::object({{"date", date_only(midnight)}}));
            // The end date of an all-day event is exclusive, so a single day ends on the date
            // after it.
            event.set("end", Value::object({{"date", date_only(midnight + kDay)}}));
            // Transparent events do not block the account's time when free slots are looked up.
            event.set("transparency", "transparent");
        } else {
            event.set("start",
                      Value::object({{"dateTime", rfc3339_ms(start)}, {"timeZone", "UTC"}}));
            event.set("end", Value::object(
                                 {{"dateTime", rfc3339_ms(start + length)}, {"timeZone", "UTC"}}));
        }
        // Recurring: a stand-up, a weekly 1:1, a fortnightly planning, a monthly review, a
        // daily focus block on weekdays only, a weekly lunch, a meeting on the second Tuesday
        // of each month and one on the last Friday.
        static constexpr std::array<std::pair<std::size_t, std::string_view>, 8> kRules = {{
            {0, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR"},
            {3, "RRULE:FREQ=WEEKLY;BYDAY=TU"},
            {9, "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=TH"},
            {14, "RRULE:FREQ=MONTHLY;COUNT=6"},
            {21, "RRULE:FREQ=DAILY;COUNT=20;BYDAY=MO,TU,WE,TH,FR"},
            {33, "RRULE:FREQ=WEEKLY;UNTIL=20991231T000000Z"},
            {12, "RRULE:FREQ=MONTHLY;BYDAY=2TU"},
            {18, "RRULE:FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1"},
        }};
        // The table's length serves as "no rule", both in the tests below and when deciding who
        // may be invited.
        std::size_t rule_index = kRules.size();
        for (std::size_t r = 0; r < kRules.size(); ++r) {
            if (kRules[r].first == i) {
                rule_index = r;
            }
        }
        if (rule_index < kRules.size() && !all_day) {
            // Runs parallel to kRules, so a rule added there needs a name here at the same
            // position. The rules at positions 6 and 7 are also known by number just below.
            static constexpr std::array<std::string_view, 8> kNames = {
                "Team stand-up", "1:1 with Ana", "Fortnightly planning", "Monthly review",
                "Focus time",    "Team lunch",   "Budget check",         "Month-end retrospective"};
            event.set("summary", kNames[rule_index]);
            if (rule_index >= 6) {
                // The series starts on a day of its rule within the six weeks (each six weeks
                // hold a second Tuesday and a last Friday), first in its day.
                const std::int64_t first =
                    first_monthly_day((start_ms / kDay + 1) * kDay, rule_index == 7);
                // At 07:30, before the day's other meetings.
                const std::int64_t moved = first + 7 * kHour + 30 * kMinute - start;
                // `moved` is the distance from the drawn start to 07:30 on the day found, so the
                // start becomes exactly that time; adding it to the end as well keeps the length.
                event.set("start", Value::object({{"dateTime", rfc3339_ms(start + moved)},
                                                  {"timeZone", "UTC"}}));
                event.set("end", Value::object({{"dateTime", rfc3339_ms(start + moved + length)},
                                                {"timeZone", "UTC"}}));
            }
            event.set("recurrence", Value::array({Value(kRules[rule_index].second)}));
        }
        const Person& organiser = organisers[i % organisers.size()];
        json::Array attendees;
        // Of the events 1, 5, 9, 13 and so on, those with a rule (9, 21 and 33) and the all-day
        // event 29 are left out, so an invitation stands for a single meeting with a time.
        const bool invited = !all_day && rule_index == kRules.size() && i % 4 == 1;
        if (invited) {
            // An invitation: someone else organises it and the account has not answered yet.
            event.set("organizer", Value::object({{"email", organiser.email},
                                                  {"displayName", organiser.name()}}));
            attendees.push_back(
                attendee(organiser.email, organiser.name(), "accepted", true, false));
            attendees.push_back(attendee(account, "", "needsAction", false, true));
            // The title is read back from the event, so the mail shows the name the calendar has;
            // the drawn title is used if the summary were not a string.
            invites.push_back({event.if_object()->find("summary")->if_string()
                                   ? *event.if_object()->find("summary")->if_string()
                                   : title,
                               start, start + length, uid, i % organisers.size()});
            invited_events.push_back(i);
        } else {
            event.set("organizer", Value::object({{"email", account}, {"self", true}}));
            attendees.push_back(attendee(account, "", "accepted", true, true));
        }
        if (!all_day) {
            const std::size_t guests = 1 + rng.below(4);
            for (std::size_t g = 0; g < guests; ++g) {
                const Person& p = correspondents[rng.below(correspondents.size())];
                static constexpr std::array<std::string_view, 4> kAnswers = {
                    "accepted", "tentative", "needsAction", "declined"};
                attendees.push_back(attendee(p.email, p.name(), rng.pick(kAnswers), false, false));
            }
            // Set only for events with a time; the list built for an all-day event is dropped.
            event.set("attendees", Value(std::move(attendees)));
        }
        if (!all_day && (i % 3 == 0 || invited)) {
            // Cuts the first ten of the id's 13 digits into groups of three, four and three. Link,
            // conference id and label share this code.
            const std::string code =
                id.substr(3, 3) + "-" + id.substr(6, 4) + "-" + id.substr(10, 3);
            event.set("hangoutLink", "https://meet.example.invalid/" + code);
            event.set("conferenceData",
                      Value::object(
                          {{"conferenceId", code},
                           {"entryPoints", Value::array({Value::object(
                                               {{"entryPointType", "video"},
                                                {"uri", "https://meet.example.invalid/" + code},
                                                {"label", "meet.example.invalid/" + code}})})}}));
        }
        if (!all_day && rng.chance(40)) {
            event.set("location", rng.chance(50) ? "Room 4.12" : "Harbour Works, 2nd floor");
        }
        if (rng.chance(50)) {
            event.set("description", "Agenda: " + std::string(rng.pick(kMiddles)));
        }
        event.set("reminders",
                  Value::object({{"useDefault", false},
                                 {"overrides", Value::array({Value::object(
                                                   {{"method", "popup"}, {"minutes", 10}})})}}));
        seed.events.push_back(std::move(event));
    }

    // Invitations: one per invited event, and more for meetings already past.
    for (std::size_t i = 0; i < 30; ++i) {
        std::int64_t at = 0;
        Invite invite;
        // The first entries announce the upcoming meetings collected above and are two hours to
        // four days old, so inbound_labels keeps them in the inbox. The others are about meetings
        // already held.
        if (i < invites.size()) {
            invite = invites[i];
            at = start_ms - rng.between(2 * kHour, 4 * kDay);
        } else {
            // A past meeting was 10 to 80 days ago and its invitation came two to six days before
            // it, so the mail is 12 to 86 days old and stays within the 90 days.
            const std::int64_t start = start_ms - rng.between(10 * kDay, 80 * kDay);
            invite = Invite{std::string(kMeetings[i % kMeetings.size()]), start, start + kHour,
                            "past-" + std::to_string(i) + "@calendar.corvanta.test",
                            i % organisers.size()};
            at = start - rng.between(2 * kDay, 6 * kDay);
        }
        const Person& organiser = organisers[invite.organiser];
        const std::string id = hex_id(rng);
        Mail m =
            maker.invitation(id, at, organiser, invite.title, invite.start, invite.end, invite.uid);
        m.labels = inbound_labels(rng, start_ms - at, {"CATEGORY_UPDATES"});
        add(std::move(m));
        ++threads;
        // For ten of them the account answered the organiser.
        if (i >= invites.size() && i % 2 == 0) {
            // The answer joins the invitation's thread and cites its Message-ID, worked out again
            // from the id and the organiser's domain. It comes within a day, which is before the
            // meeting, since the invitation was at least two days early. No new thread is counted.
            Mail reply = maker.conversation(
                hex_id(rng), id, at + rng.between(kHour, kDay), nullptr, &organiser,
                "Accepted: " + invite.title,
                {maker.message_id(id, organiser.email.substr(organiser.email.find('@') + 1))},
                false);
            reply.labels = {"SENT"};
            add(std::move(reply));
        }
    }

    // Conversations fill the rest but the mail in older character sets: 2 to 8 messages each.
    const std::size_t remaining_threads = kSeedThreads - kLegacyMail.size() - threads;
    // What is left once newsletters, invitations and answers are made and the three older-charset
    // mails are set aside. These are unsigned, so kSeedThreads and kSeedMessages have to exceed
    // what the steps above use.
    const std::size_t remaining_messages = kSeedMessages - kLegacyMail.size() - mails.size();
    std::vector<std::size_t> sizes(remaining_threads);
    std::size_t total = 0;
    for (std::size_t& s : sizes) {
        s = 2 + rng.below(7);
        total += s;
    }
    // Moves random threads by one message until the sum fits exactly. This ends only if the
    // messages number between two and eight times the threads, since sizes stay in that range; a
    // change to the seed's totals has to respect it.
    while (total != remaining_messages) {
        std::size_t& s = sizes[rng.below(sizes.size())];
        if (total < remaining_messages && s < 8) {
            ++s;
            ++total;
        } else if (total > remaining_messages && s > 2) {
            --s;
            --total;
        }
    }
    for (std::size_t t = 0; t < remaining_threads; ++t) {
        const Person& other = correspondents[t % correspondents.size()];
        // The third person is never `other`: the two indexes differ by 6t + 3, which is odd and so
        // not a multiple of 64. A list with an odd length would lose this.
        const Person* third =
            rng.chance(20) ? &correspondents[(t * 7 + 3) % correspondents.size()] : nullptr;
        const std::string topic(kTopics[rng.below(kTopics.size())]);
        const std::int64_t span = static_cast<std::int64_t>(sizes[t]) * 18 * kHour;
        // The thread begins early enough to end before start_ms: eight messages start at least 145
        // hours back, and their seven gaps add up to 112 hours at most.
        const std::int64_t first_at = start_ms - rng.between(span + kHour, 89 * kDay);
        const bool account_starts = rng.chance(30);
        const bool project = rng.chance(15);
        std::vector<std::string> references;
        std::string thread_id;
        std::int64_t at = first_at;
        for (std::size_t k = 0; k < sizes[t]; ++k) {
            const bool from_account = (k % 2 == 0) == account_starts;
            // The third person writes message 2 or 5 of a thread when the account does not,
            // depending on who starts.
            const Person* from =
                from_account ? nullptr : (third != nullptr && k % 3 == 2 ? third : &other);
            const Person* to = from_account ? &other : nullptr;
            const std::string id = hex_id(rng);
            if (k == 0) {
                thread_id = id;
            }
            const std::string subject = k == 0 ? topic : "Re: " + topic;
            // Has to come right before the message it is meant for; the call after it clears the
            // matter so that it cannot leak into another mail.
            maker.tell(topic, k);
            Mail m = maker.conversation(id, thread_id, at, from, to, subject, references,
                                        !from_account && rng.chance(14));
            maker.tell({}, 0);
            if (from_account) {
                m.labels = {"SENT"};
            } else {
                std::vector<std::string> extra;
                if (project) {
                    // Names the category too, because inbound_labels adds the personal one only
                    // when this list is empty.
                    extra = {"CATEGORY_PERSONAL", "Label_projects"};
                }
                m.labels = inbound_labels(rng, start_ms - at, extra);
            }
            if (third != nullptr) {
                m.headers.emplace_back("Cc", third->address());
            }
            // Has to equal the domain that conversation() used for this sender, or the references
            // of the next message would not match.
            const std::string domain =
                from != nullptr ? from->email.substr(from->email.find('@') + 1) : "corvanta.test";
            references.push_back(maker.message_id(id, domain));
            add(std::move(m));
            at += rng.between(20 * kMinute, 16 * kHour);
        }
        ++threads;
    }

    // Mail in older character sets, a message each, from three correspondents, two to four days
    // old (in the inbox, below the first screen of it).
    for (std::size_t k = 0; k < kLegacyMail.size(); ++k) {
        const LegacyMail& legacy = kLegacyMail[k];
        const Person& from = correspondents[k * 7 + 1];
        char id[17];
        // The ids are fixed and zero-padded to 16 digits. This loop takes nothing from `rng`, so
        // adding a mail to kLegacyMail does not shift the stream by itself, though it leaves one
        // thread and one message less for the conversations.
        std::snprintf(id, sizeof id, "%016llx", 0x1e6ac7000000000ULL + k);
        Mail m;
        m.id = id;
        m.thread_id = id;
        m.internal_ms = start_ms - static_cast<std::int64_t>(k + 2) * kDay - 2 * kHour;
        m.labels = {"INBOX", "UNREAD", "CATEGORY_PERSONAL"};
        const std::string_view subject = legacy.subject;
        // With a split, two encoded words separated by a blank, each encoded and converted on its
        // own.
        const std::string subject_header =
            legacy.split_at == 0
                ? encoded_word(subject, legacy.charset)
                : encoded_word(subject.substr(0, legacy.split_at), legacy.charset) + " " +
                      encoded_word(subject.substr(legacy.split_at), legacy.charset);
        m.headers = {
            {"From", encoded_word(legacy.name, legacy.charset) + " <" + from.email + ">"},
            {"To", maker.account_address()},
            {"Subject", subject_header},
            {"Date", mail_date(m.internal_ms)},
            {"Message-ID", maker.message_id(m.id, from.email.substr(from.email.find('@') + 1))},
            {"MIME-Version", "1.0"}};
        // A non-empty charset is what sends the mail down the one-part path of to_message. `text`
        // then holds converted bytes, and `snippet` keeps the UTF-8 original to cut from.
        m.charset = legacy.charset;
        m.text = encode_in(legacy.text, legacy.charset);
        m.snippet = legacy.text;
        add(std::move(m));
        ++threads;
    }

    if (messages > mails.size()) {
        grow(mails, messages - mails.size(), start_ms, account);
        // Holds views into the header strings of `mails`, so the list must not change while the
        // set is in use; the sort comes after this block.
        std::set<std::string_view> senders;
        for (const Mail& m : mails) {
            // Mail with the SENT label is the account's own and does not count as a sender.
            if (std::ranges::find(m.labels, "SENT") == m.labels.end()) {
                // From comes first; a sender counts once whatever name it writes.
                const std::string_view from = m.headers.front().second;
                // Keeps the part from '<' on, which is the address without the name. The min
                // handles a header without '<': substr would throw for a position past the end,
                // and this way the view is empty.
                senders.insert(from.substr(std::min(from.find('<'), from.size())));
            }
        }
        seed.senders = senders.size();
    }
    // Oldest first. Being stable, it leaves messages of the same time in the order they were made.
    // Conversion comes after it, so seed.messages and seed.attachments follow the same order.
    std::ranges::stable_sort(mails, {}, &Mail::internal_ms);
    for (const Mail& m : mails) {
        // The messages share one history id, as if they had been there from the start.
        seed.messages.push_back(to_message(m, history_id, seed.attachments));
    }
    // The first two ids are the ones attached to project threads and to two of the newsletters; a
    // message label without an entry here would have no name.
    seed.labels = {
        Value::object({{"id", "Label_projects"},
                       {"name", "Projects"},
                       {"type", "user"},
                       {"color", Value::object({{"backgroundColor", "#16a766"}})}}),
        Value::object({{"id", "Label_receipts"}, {"name", "Receipts"}, {"type", "user"}}),
        Value::object({{"id", "Label_travel"}, {"name", "Travel"}, {"type", "user"}}),
    };

    // The address book: the correspondents and organisers, more acquaintances, and ten
    // duplicates (the same person entered twice, once with another address or spelling).
    std::vector<Person> book(people.begin(), people.begin() + 140);
    for (std::size_t i = 0; i < 10; ++i) {
        // Takes people 0, 6, 12 up to 54, who are all correspondents, so a duplicate concerns
        // someone who also writes mail.
        Person dup = people[i * 6];
        if (i % 2 == 0) {
            // An even entry keeps its name and gets an address of the first name alone at a domain
            // chosen by position; an odd one keeps its address and has the first name cut to an
            // initial, "Ana" to "A.".
            dup.email =
                local_part(dup.first) + "@" + std::string(kDomains[(i + 3) % kDomains.size()]);
        } else {
            dup.first = dup.first.substr(0, 1) + ".";
        }
        book.push_back(std::move(dup));
    }
    for (std::size_t i = 0; i < book.size(); ++i) {
        const Person& p = book[i];
        char resource[40];
        // The remainder is below 10^19 and so has 19 digits at most, which fits the zero-padded
        // width; a full 64-bit value can have 20. With the prefix the text is 27 characters long.
        std::snprintf(resource, sizeof resource, "people/c%019llu",
                      static_cast<unsigned long long>(rng.next() % 10000000000000000000ULL));
        Value person = Value::object(
            {{"resourceName", resource},
             {"etag", "%Eg" + hex_id(rng).substr(0, 12)},
             {"names",
              Value::array({Value::object({{"displayName", p.first + " " + p.last},
                                           {"givenName", p.first},
                                           {"familyName", p.last},
                                           {"displayNameLastFirst", p.last + ", " + p.first}})})},
             {"emailAddresses",
              Value::array({Value::object({{"metadata", Value::object({{"primary", true}})},
                                           {"value", p.email},
                                           {"type", "work"}})})}});
        if (rng.chance(70)) {
            char phone[24];
            // Gives 0100 to 0199 after the 555 prefix, a range kept for fictional numbers.
            std::snprintf(phone, sizeof phone, "+1 555 01%02u",
                          static_cast<unsigned>(rng.below(100)));
            person.set("phoneNumbers",
                       Value::array({Value::object({{"value", phone}, {"type", "mobile"}})}));
        }
        person.set("organizations",
                   Value::array({Value::object({{"name", p.company}, {"title", p.title}})}));
        if (rng.chance(30)) {
            // Days stop at 28, so the date exists in each month; there is no year in it.
            person.set("birthdays", Value::array({Value::object(
                                        {{"date", Value::object({{"month", 1 + rng.below(12)},
                                                                 {"day", 1 + rng.below(28)}})}})}));
        }
        seed.contacts.push_back(std::move(person));
    }

    // Issues assigned to the account in the one repository.
    static constexpr std::array<std::string_view, 12> kIssueTitles = {
        "Crash when saving a draft offline",
        "Add keyboard shortcut for snooze",
        "Calendar week view cuts off long titles",
        "Sync stalls after sleep",
        "Improve search ranking for attachments",
        "Dark mode contrast in the sidebar",
        "Export contacts as vCard",
        "Flaky test in the send queue",
        "Document the plugin API",
        "Reminder fires twice for recurring events",
        "Support for shared calendars",
        "Slow start with large mailboxes"};
    // Counts from 1, as issue numbers do, and the tests on n below go by this number. Once the
    // titles are used up they start again with a suffix.
    for (std::size_t n = 1; n <= kSeedIssues; ++n) {
        const std::string repo(kDemoRepository);
        const std::int64_t created = start_ms - rng.between(2 * kDay, 80 * kDay);
        // The earlier of the two times keeps the update at least an hour in the past. Creation
        // lies two days back or more, so the result is still at least an hour after it.
        const std::int64_t updated =
            std::min(start_ms - kHour, created + rng.between(kHour, 20 * kDay));
        // Issues 5, 10, 15 and so on are closed; their closing time is the last update, and an
        // open issue has a null there.
        const bool closed = n % 5 == 0;
        Value issue = Value::object(
            {{"id", 900000 + n},
             {"node_id", "I_demo" + std::to_string(1000 + n)},
             {"number", n},
             {"title", std::string(kIssueTitles[(n - 1) % kIssueTitles.size()]) +
                           (n > kIssueTitles.size() ? " (follow-up)" : "")},
             {"body", std::string(rng.pick(kMiddles))},
             {"state", closed ? "closed" : "open"},
             {"url", "https://api.example.invalid/repos/" + repo + "/issues/" + std::to_string(n)},
             {"repository_url", "https://api.example.invalid/repos/" + repo},
             // The web address in the tracker's own form: the application's status write-back
             // reads the issue from it. A link only; nothing fetches it.
             {"html_url", "https://github.com/" + repo + "/issues/" + std::to_string(n)},
             {"user", Value::object({{"login", "ana-almeida"}})},
             {"assignee", Value::object({{"login", "dev-corvanta"}})},
             {"labels",
              Value::array({Value::object({{"name", n % 3 == 0 ? "bug" : "enhancement"}})})},
             {"comments", rng.below(9)},
             {"created_at", rfc3339_ms(created)},
             {"updated_at", rfc3339_ms(updated)},
             {"closed_at", closed ? Value(rfc3339_ms(updated)) : Value()}});
        // In the tracker's lists a pull request is an issue with this key, so every fourth entry
        // lets readers of the data meet that case.
        if (n % 4 == 0) {
            issue.set("pull_request",
                      Value::object({{"url", "https://api.example.invalid/repos/" + repo +
                                                 "/pulls/" + std::to_string(n)}}));
        }
        seed.issues.push_back(std::move(issue));
    }
    return seed;
}

// The result depends on the arguments alone: the same `n`, time, account and history id give the
// same message again, and no state is kept between calls. File bytes are added to the caller's
// list, whose earlier entries stay.
Value make_arrival(std::uint64_t n, std::int64_t at_ms, std::string_view account_email,
                   std::uint64_t history_id, std::vector<SeedAttachment>& attachments) {
    // The same people as the seed's (made from the same seed), a stream of its own for the rest.
    Rng seed_rng(kSeed);
    const std::vector<Person> people = make_people(seed_rng, 64);
    // The factor is odd, so different values of `n` give different seeds. Using n + 1 keeps n = 0
    // from giving kSeed itself, which would repeat the stream that the people were drawn from.
    Rng rng(kSeed ^ (0x9e3779b97f4a7c15ULL * (n + 1)));
    MailMaker maker(rng, std::string(account_email));
    Mail m;
    if (arrival_is_newsletter(n)) {
        // Newsletters go round the table by `n`, with issue numbers from 200 up, past the 101 to
        // 115 of the seed.
        m = maker.newsletter(hex_id(rng), at_ms, kNewsletters[n % kNewsletters.size()], 200 + n);
        m.labels = {"INBOX", "UNREAD", "CATEGORY_PROMOTIONS"};
    } else {
        const Person& from = people[rng.below(people.size())];
        const std::string id = hex_id(rng);
        // The id doubles as the thread id and the references are empty, so the arrival opens a
        // thread of its own. No matter has been set on this maker, so the body is made of random
        // sentences.
        m = maker.conversation(id, id, at_ms, &from, nullptr,
                               std::string(kTopics[rng.below(kTopics.size())]), {}, rng.chance(20));
        m.labels = {"INBOX", "UNREAD", "CATEGORY_PERSONAL"};
    }
    return to_message(m, history_id, attachments);
}

}  // namespace corvanta_cloud_dev::demo
