// Search through the handle: the embedder slot (lazy load, the failure latch, re-attachment,
// damaged model files), the embedding batch (a poisoned entity, a failing load), semantic search
// with vectors of the wrong length, the scoped inbox thread search and the index health checks.

#include "corvanta/storage_handle.hpp"

#include "api/embedder_testutil.hpp"
#include "base/logging_testutil.hpp"
#include "base/matchers_testutil.hpp"
#include "base/temp_dir_testutil.hpp"
#include "schema/sql_functions.hpp"
#include "sqlite/sqlite.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stop_token>

#include <sys/wait.h>
#include <unistd.h>

namespace corvanta_core {
namespace {

using corvanta_base::log::CaptureLogs;
using corvanta_base::log::Level;
using corvanta_base::testutil::HasErrorKind;
using corvanta_base::testutil::IsOk;
using corvanta_base::testutil::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using Kind = CoreStorageError::Kind;

// Tests embedding and search through a StorageHandle on a file in a temporary directory, with a
// second raw connection to the same file for rows and damage that the handle's own calls would not
// produce. Contacts saved through the handle enter the embedding queue; a tiny model, once
// attached, turns them into vectors that semantic search then finds. Thread and index tests insert
// messages by SQL, and the schema's triggers put them into the full-text index. Expected error
// texts are compared in full where they tell one failure from another. The closing test uses a
// child process to end a run without closing its handle.
constexpr std::size_t kVectorBytes = 1536;

// A success becomes "<ok>", so a call that unexpectedly works fails the comparison with readable
// text, and error() is never called on a result that holds a value.
std::string error_text(const auto& result) {
    return result ? std::string("<ok>") : result.error().display();
}

// Members are destroyed in reverse order of declaration, so both database connections go before
// the temporary directory that holds their file. Keep dir_ first when adding members.
class SearchHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The model files are just written here. No embedder is attached, so each test chooses
        // which files to attach and when.
        model = testutil::write_tiny_model(dir_.path() / "model");
        auto opened = StorageHandle::open(db_path());
        ASSERT_THAT(opened, IsOk());
        handle = std::move(*opened);
        // These flags do not create a file, so the handle has to open the database first; that
        // open also brings in the schema the raw statements rely on.
        auto raw = sqlite::Connection::open(db_path(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(raw.has_value()) << raw.error().display();
        side_.emplace(std::move(*raw));
        // The message triggers call the schema's SQL functions.
        ASSERT_TRUE(schema::register_sql_functions(*side_).has_value());
    }

    std::string db_path() const { return (dir_.path() / "account.db").string(); }
    std::string missing(std::string_view name) const { return (dir_.path() / name).string(); }

    // A failed assertion in this helper ends the helper alone, and the calling test runs on. The
    // statement text in the message shows which call it was.
    template <class... Ps>
    void side_exec(std::string_view sql, const Ps&... params) {
        auto done = side_->execute(sql, params...);
        ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().display();
    }

    // Saving a contact through the handle also queues it for embedding, which is what the pending
    // counts in the batch tests rest on.
    void add_contact(const std::string& id, const std::string& name, const std::string& notes) {
        Contact c;
        c.id = id;
        c.first_name = name;
        c.notes = notes;
        ASSERT_THAT(handle->upsert_contact(c), IsOk());
    }

    TempDir dir_{"corvanta-handle-search"};
    testutil::TinyModelFiles model;
    std::shared_ptr<StorageHandle> handle;
    std::optional<sqlite::Connection> side_;
};

// ---- the embedder slot ------------------------------------------------------------------------

TEST_F(SearchHandleTest, AFailedLoadLatchesUntilNewFilesAreAttached) {
    EXPECT_EQ(handle->embedder_model_id(), "all-MiniLM-L6-v2-v1");
    EXPECT_EQ(handle->embedder_dimensions(), 384);
    EXPECT_FALSE(handle->has_embedder());
    EXPECT_EQ(error_text(handle->embed_text("plan")), "storage error: embedder not configured");

    // Attaching succeeds although none of the three files exists, because the paths are stored
    // without being read. The handle counts as having an embedder until the first text forces the
    // load.
    ASSERT_TRUE(handle->attach_embedder(missing("w"), missing("t"), missing("c")));
    EXPECT_TRUE(handle->has_embedder());
    EXPECT_EQ(error_text(handle->embed_text("plan")), "storage error: embed: load embedder");
    EXPECT_FALSE(handle->has_embedder());

    // The files appear after the failure: the latch still answers, without reading them.
    std::filesystem::copy_file(model.weights, missing("w"));
    std::filesystem::copy_file(model.tokenizer, missing("t"));
    std::filesystem::copy_file(model.config, missing("c"));
    EXPECT_EQ(error_text(handle->embed_text("plan")),
              "storage error: embed: embedder unavailable: a prior model load failed");

    ASSERT_TRUE(handle->attach_embedder(model.weights, model.tokenizer, model.config));
    auto vector = handle->embed_text("budget meeting on friday");
    ASSERT_THAT(vector, IsOk());
    // 384 floats of 4 bytes each make 1536 bytes.
    EXPECT_EQ(vector->size(), kVectorBytes);

    // A working embedder is kept, loaded model and all, whatever the new paths say.
    ASSERT_TRUE(handle->attach_embedder(missing("x"), missing("y"), missing("z")));
    // Had the new paths been taken over, this call would have tried to load missing files and
    // failed. An equal vector shows that the loaded model stayed.
    EXPECT_EQ(handle->embed_text("budget meeting on friday"), vector);

    EXPECT_EQ(error_text(handle->embed_text("")), "storage error: embed: cannot embed empty text");
    // Refusing one text is no load failure, so the embedder stays usable.
    EXPECT_TRUE(handle->has_embedder());
}

TEST_F(SearchHandleTest, OpenWithEmbedderReadsNoModelFile) {
    // Just the configuration file is missing. The open still succeeds, and the gap shows at the
    // first embedding.
    auto opened = StorageHandle::open_with_embedder(missing("b.db"), CORVANTA_CRSQLITE_TEST_PATH,
                                                    model.weights, model.tokenizer, missing("c"));
    ASSERT_THAT(opened, IsOk());
    EXPECT_TRUE((*opened)->has_embedder());
    EXPECT_EQ(error_text((*opened)->embed_text("plan")), "storage error: embed: load embedder");
    EXPECT_FALSE((*opened)->has_embedder());
}

// Each damaged model is a load failure (never a crash or an allocation sized by the file).
TEST_F(SearchHandleTest, DamagedModelFilesAreLoadFailures) {
    struct Case {
        std::string name;
        std::function<void(const testutil::TinyModelFiles&)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated weights",
         [](const auto& f) {
             std::filesystem::resize_file(f.weights, std::filesystem::file_size(f.weights) / 2);
         }},
        {"weights not safetensors",
         [](const auto& f) { testutil::write_text_file(f.weights, "x"); }},
        {"hidden size 64",
         [](const auto& f) {
             // The small model is written to a folder of its own, then both its weights and its
             // configuration are copied over. The two agree with each other, so the width of 64
             // instead of 384 is the one thing left to refuse.
             auto small = testutil::write_tiny_model(
                 std::filesystem::path(f.weights).parent_path() / "small", {.hidden = 64});
             std::filesystem::copy_file(small.weights, f.weights,
                                        std::filesystem::copy_options::overwrite_existing);
             std::filesystem::copy_file(small.config, f.config,
                                        std::filesystem::copy_options::overwrite_existing);
         }},
        {"shapes disagree with the configuration",
         [](const auto& f) {
             auto config = testutil::tiny_model_config({});
             // 21 is the length of the replaced text, from its opening quote to the 8. If the
             // configuration text no longer held it, find would return npos and replace would
             // throw, so a changed format cannot pass unnoticed.
             config.replace(config.find("\"intermediate_size\":8"), 21, "\"intermediate_size\":9");
             testutil::write_text_file(f.config, config);
         }},
        {"layer count beyond the weights",
         [](const auto& f) {
             // The count fits an unsigned 32-bit number, while the weights hold just the layers of
             // the tiny model.
             testutil::write_text_file(f.config,
                                       testutil::tiny_model_config({.layers = 4000000000}));
         }},
        {"configuration not JSON", [](const auto& f) { testutil::write_text_file(f.config, "{"); }},
        {"tokenizer not JSON", [](const auto& f) { testutil::write_text_file(f.tokenizer, "[1"); }},
        {"tokenizer larger than the vocabulary",
         [](const auto& f) {
             auto config = testutil::tiny_model_config({});
             // The configuration shrinks from 32 entries to 10 while the tokenizer file stays as
             // written, so the tokenizer has more entries than the model. 15 is the length of the
             // replaced text.
             config.replace(config.find("\"vocab_size\":32"), 15, "\"vocab_size\":10");
             testutil::write_text_file(f.config, config);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own files and its own handle: damage must not carry over, and a
        // failed load would latch in a shared handle.
        TempDir scratch("corvanta-damaged-model");
        auto files = testutil::write_tiny_model(scratch.path());
        c.damage(files);
        auto fresh = StorageHandle::open_in_memory();
        ASSERT_THAT(fresh, IsOk());
        ASSERT_TRUE((*fresh)->attach_embedder(files.weights, files.tokenizer, files.config));
        EXPECT_EQ(error_text((*fresh)->embed_text("plan")), "storage error: embed: load embedder");
        EXPECT_FALSE((*fresh)->has_embedder());
    }
}

// ---- the embedding batch ----------------------------------------------------------------------

// The tiny model with a tokenizer whose unknown-word token is missing from its vocabulary: it
// cannot encode a word it does not know ("zebra"), so a text holding one cannot be embedded.
testutil::TinyModelFiles model_that_refuses_unknown_words(const TempDir& scratch) {
    auto files = testutil::write_tiny_model(scratch.path());
    std::ifstream in(files.tokenizer);
    std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The search is for this exact text, spacing included, so it depends on how the tiny model's
    // tokenizer file is written.
    const std::string unk = R"("unk_token": "[UNK]")";
    const auto at = json.find(unk);
    // An ASSERT cannot be used in a function that returns a value, so the check is an EXPECT and
    // the condition below keeps replace from throwing on npos.
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) {
        json.replace(at, unk.size(), R"("unk_token": "[MISSING]")");
    }
    testutil::write_text_file(files.tokenizer, json);
    return files;
}

TEST_F(SearchHandleTest, APoisonedEntityNeitherBlocksTheBatchNorStaysAtTheHeadOfTheQueue) {
    TempDir scratch("corvanta-poison-model");
    const auto files = model_that_refuses_unknown_words(scratch);
    ASSERT_TRUE(handle->attach_embedder(files.weights, files.tokenizer, files.config));
    add_contact("c1", "alpha", "");
    add_contact("c2", "beta", "");
    add_contact("c3", "gamma", "");
    // Queued last and first in id order: the head of the queue.
    add_contact("a-poison", "note", "budget review zebra");
    // The count covers all four contacts: nothing has tried the poisoned one yet, so it is pending
    // like the others.
    ASSERT_THAT(handle->pending_embedding_count(), ::testing::Optional(4));

    CaptureLogs logs;
    // With limit 2 the first round reads a-poison and c1: one fails, one is stored. The next
    // window is 1 still wanted plus 1 passed over, so 2 chunks are read again; a-poison is skipped
    // without a second attempt and c2 is stored. That gives two stored and a single warning.
    ASSERT_THAT(handle->embed_pending_batch(2), ::testing::Optional(2));
    auto warnings = logs.matching(Level::Warn, "embed_pending: skipping row: ");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_THAT(warnings[0].message,
                ::testing::StartsWith("embed_pending: skipping row: tokenize: "));
    EXPECT_EQ(warnings[0].field("entity_id"), "a-poison");
    EXPECT_EQ(warnings[0].field("entity_type"), "contact");

    // The driver's loop: every embeddable entity is stored, and the poisoned one is deferred
    // after its repeated failures instead of staying pending for ever.
    std::vector<std::int64_t> counts;
    // The cap of ten rounds keeps the test from running for ever if the batch kept reporting
    // progress.
    for (int round = 0; round < 10; ++round) {
        auto n = handle->embed_pending_batch(2);
        ASSERT_THAT(n, IsOk());
        counts.push_back(*n);
        if (*n == 0) {
            break;
        }
    }
    // Two of the three good contacts were stored before, so one is left for the first round and
    // none for the second. The poisoned contact has then been tried in at most three calls and no
    // longer counts as pending.
    EXPECT_THAT(counts, ElementsAre(1, 0));
    EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(0));
    EXPECT_THAT(handle->embed_pending_batch(2), ::testing::Optional(0));

    // Each stored vector finds its own entity first.
    auto query = handle->embed_text("gamma");
    ASSERT_THAT(query, IsOk());
    auto hits = handle->search_semantic(*query, handle->embedder_model_id(), {"contact"}, 3);
    ASSERT_THAT(hits, IsOk());
    ASSERT_EQ(hits->size(), 3u);
    EXPECT_EQ(hits->front().entity_id, "c3");
    // The query and the stored entity come from the same word, so their vectors match and the
    // score is 1 up to rounding.
    EXPECT_NEAR(hits->front().score, 1.0, 1e-4);
}

// Texts embedded on several threads are stored as on the caller's: each entity's vector, a
// poisoned entity passed over, the batch's count.
TEST_F(SearchHandleTest, ThreadsEmbedAndStoreAsTheCallersThreadDoes) {
    TempDir scratch("corvanta-threads-model");
    const auto files = model_that_refuses_unknown_words(scratch);
    ASSERT_TRUE(handle->attach_embedder(files.weights, files.tokenizer, files.config));
    const std::vector<std::string> names{"meeting", "budget",  "report", "lunch", "friday",
                                         "review",  "project", "alpha",  "beta",  "gamma"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        add_contact("c" + std::to_string(i), names[i], "");
    }
    add_contact("a-poison", "note", "budget review zebra");
    CaptureLogs logs;
    // Six texts are taken at first: one is embedded on the caller's thread and the other five are
    // shared by four workers. The poisoned one fails, so five are stored, and a second round reads
    // on for the sixth. That round has a single text to embed, which runs on the caller's thread.
    ASSERT_THAT(handle->embed_pending_batch(6, 4), ::testing::Optional(6));
    std::vector<std::int64_t> counts;
    for (int round = 0; round < 10; ++round) {
        auto n = handle->embed_pending_batch(6, 3);
        ASSERT_THAT(n, IsOk());
        counts.push_back(*n);
        if (*n == 0) {
            break;
        }
    }
    // Ten good contacts less the six already stored leave four. The limit of 6 is not reached, and
    // the round after finds nothing to store.
    EXPECT_THAT(counts, ElementsAre(4, 0));
    EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(0));
    // The number of warnings is left open, because each later call may try the poisoned contact
    // again until it is deferred.
    EXPECT_FALSE(logs.matching(Level::Warn, "embed_pending: skipping row: tokenize: ").empty());
    // Asking for one hit per name checks that vectors computed on different threads were stored
    // under the right contacts. A mix-up would put another id first.
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto query = handle->embed_text(names[i]);
        ASSERT_THAT(query, IsOk());
        auto hits = handle->search_semantic(*query, handle->embedder_model_id(), {"contact"}, 1);
        ASSERT_THAT(hits, IsOk());
        ASSERT_EQ(hits->size(), 1u);
        EXPECT_EQ(hits->front().entity_id, "c" + std::to_string(i));
        EXPECT_NEAR(hits->front().score, 1.0, 1e-4);
    }
}

// A batch asked to stop begins no text: nothing is stored and every entity stays pending, on
// the caller's thread and on the batch's own.
TEST_F(SearchHandleTest, AStoppedBatchBeginsNoTextAndLeavesTheQueueAsItWas) {
    ASSERT_TRUE(handle->attach_embedder(model.weights, model.tokenizer, model.config));
    add_contact("c1", "alpha", "");
    add_contact("c2", "beta", "");
    add_contact("c3", "gamma", "");
    std::stop_source stopping;
    // The stop is requested before any batch starts, so the outcome does not depend on timing.
    stopping.request_stop();
    // 0 takes the loop on the caller's thread, and 3 with three texts takes the path with workers.
    // Each has its own check for the stop.
    for (const unsigned threads : {0U, 3U}) {
        SCOPED_TRACE(threads);
        EXPECT_THAT(handle->embed_pending_batch(8, threads, stopping.get_token()),
                    ::testing::Optional(0));
        EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(3));
    }
    // Without a token no stop can be requested, so the same queue now empties: the stopped calls
    // neither used up nor deferred a contact.
    EXPECT_THAT(handle->embed_pending_batch(8, 3), ::testing::Optional(3));
    EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(0));
}

TEST_F(SearchHandleTest, AFailingLoadStopsTheBatchWithOneWarning) {
    add_contact("c1", "alpha", "");
    add_contact("c2", "beta", "");
    ASSERT_TRUE(handle->attach_embedder(missing("w"), missing("t"), missing("c")));
    CaptureLogs logs;
    ASSERT_THAT(handle->embed_pending_batch(32), ::testing::Optional(0));
    auto warnings = logs.matching(Level::Warn, "embed_pending");
    // Two contacts wait but one warning is logged: the batch returns at the first vector that
    // failed because the model did not load. It does so before a failure is recorded for the
    // contact, so a bad model does not count against the entities.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "embed_pending: skipping row: load embedder");
    EXPECT_FALSE(handle->has_embedder());

    logs.clear();
    // The latched failure makes the embedder unusable, and the batch returns 0 before reading the
    // queue or logging. The pending count is 0 for the same reason, although both contacts are
    // still queued.
    EXPECT_THAT(handle->embed_pending_batch(32), ::testing::Optional(0));
    EXPECT_THAT(handle->embed_pending_batch(32, 3), ::testing::Optional(0));
    EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(0));
    EXPECT_THAT(logs.events(), IsEmpty());
    // The entities stay queued for a working model.
    ASSERT_TRUE(handle->attach_embedder(model.weights, model.tokenizer, model.config));
    // A limit of 0 is raised to 1, so one contact is stored and the other stays pending.
    EXPECT_THAT(handle->embed_pending_batch(0), ::testing::Optional(1));
    EXPECT_THAT(handle->pending_embedding_count(), ::testing::Optional(1));
}

// ---- semantic search --------------------------------------------------------------------------

std::vector<std::uint8_t> unit_vector(std::size_t floats, std::size_t axis) {
    // The vector has length 1, with its single nonzero value at the given axis, which must be less
    // than the number of floats. The bytes are the floats as they lie in memory.
    std::vector<float> v(floats, 0.0f);
    v[axis] = 1.0f;
    std::vector<std::uint8_t> bytes(floats * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

TEST_F(SearchHandleTest, AQueryVectorOfAnotherLengthIsRefusedAndStoredOnesAreSkipped) {
    const std::string id = handle->embedder_model_id();
    add_contact("c1", "alpha", "");
    add_contact("c2", "beta", "");
    ASSERT_THAT(handle->store_embedding("contact", "c1", 0, "alpha", unit_vector(384, 0), id, 384),
                IsOk());
    // A short row stored under the same model (as an older writer could have left it).
    ASSERT_THAT(handle->store_embedding("contact", "c2", 0, "beta", unit_vector(3, 0), id, 3),
                IsOk());
    // Three floats are 12 bytes, but the call claims 384 dimensions. The store refuses a vector
    // whose size and stated dimensions disagree, while the consistent short row before was
    // accepted.
    EXPECT_THAT(handle->store_embedding("contact", "c2", 0, "beta", unit_vector(3, 0), id, 384),
                HasErrorKind(Kind::Other));

    // The lengths are empty, three floats, one float too short and one float too long (1532 and
    // 1540 bytes), so a check that merely sets a minimum or a maximum would not pass.
    for (std::size_t bytes :
         {std::size_t{0}, std::size_t{12}, kVectorBytes - 4, kVectorBytes + 4}) {
        SCOPED_TRACE(bytes);
        auto refused = handle->search_semantic(std::vector<std::uint8_t>(bytes, 0), id, {}, 5);
        ASSERT_THAT(refused, HasErrorKind(Kind::Other));
        EXPECT_THAT(refused.error().display(),
                    ::testing::StartsWith("storage error: invalid data: query vector is "));
    }
    // The empty list of entity types filters nothing, so c2 could be found as well. Its
    // three-float row is passed over without failing the search, which leaves c1 alone.
    auto hits = handle->search_semantic(unit_vector(384, 0), id, {}, 5);
    ASSERT_THAT(hits, IsOk());
    ASSERT_EQ(hits->size(), 1u);
    EXPECT_EQ(hits->front().entity_id, "c1");
}

// ---- the scoped thread search -----------------------------------------------------------------

class ThreadSearchTest : public SearchHandleTest {
  protected:
    // The time is passed to each search in the scope, so whether a snooze has ended does not
    // depend on the computer's clock.
    static constexpr double kNow = 1'700'000'000;

    void SetUp() override {
        SearchHandleTest::SetUp();
        // thread, channel, message status, unread?, favourite?, obligation, priority, snooze,
        // labels
        thread("t1", "ch1", "pending", 0, 0, "none", "normal", std::nullopt, "");
        // The first number goes into is_all_read, so 1 makes this the one thread without unread
        // messages. It is also the one that is a favourite, awaits a reply and has high priority,
        // so each of those filters has a single answer.
        thread("t2", "ch1", "pending", 1, 1, "reply", "high", std::nullopt, "");
        thread("t3", "ch2", "pending", 0, 0, "none", "normal", std::nullopt, "");
        // The snooze ends after kNow, which hides the thread from the inbox. The one of t6 below
        // ended before kNow, so that thread is back in it.
        thread("t4", "ch1", "pending", 0, 0, "none", "normal", kNow + 100, "");
        thread("t5", "ch1", "archived", 0, 0, "none", "normal", std::nullopt, "L1");
        thread("t6", "ch1", "pending", 0, 0, "none", "normal", kNow - 100, "");
        // This differs from t5 in status alone: both carry the label L1, and a label search has to
        // return the archived one and leave this one out.
        thread("t7", "ch1", "deleted", 0, 0, "none", "normal", std::nullopt, "L1");
    }

    // Writes one message and its thread row by SQL. The title is "budget" followed by the thread
    // id, so one query matches every thread and the scope alone decides the result. The message id
    // is the thread id with "m-" in front.
    void thread(const std::string& id, const std::string& channel, const std::string& status,
                int all_read, int favourite, const std::string& obligation,
                const std::string& priority, std::optional<double> snoozed,
                const std::string& label) {
        // The label is placed into the JSON text as it is, so it must not hold quotes or
        // backslashes.
        const std::string metadata = label.empty() ? "{}" : R"({"label_ids":[")" + label + R"("]})";
        side_exec(
            "INSERT INTO message(id, channel_id, thread_id, title, preview, status, timestamp, "
            "snoozed_until, metadata) VALUES (?1, ?2, ?3, 'budget ' || ?3, '', ?4, ?5, ?6, ?7)",
            "m-" + id, channel, id, status, kNow - 1000, snoozed, metadata);
        side_exec(
            "INSERT INTO thread(id, channel_id, external_id, is_all_read, has_favorited, "
            "obligation_status, priority) VALUES (?1, ?2, ?1, ?3, ?4, ?5, ?6)",
            id, channel, all_read, favourite, obligation, priority);
    }
};

TEST_F(ThreadSearchTest, EveryScopeFilterAppliesBeforeTheLimit) {
    struct Case {
        std::string name;
        std::string query;
        std::function<void(MessageThreadSearchScope&)> narrow;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"inbox of one channel", "budget", [](auto&) {}, {"t1", "t2", "t6"}},
        {"two channels",
         "budg",
         [](auto& s) { s.channel_ids.push_back("ch2"); },
         {"t1", "t2", "t3", "t6"}},
        {"no channel", "budget", [](auto& s) { s.channel_ids.clear(); }, {}},
        {"punctuation only", "!?* -- \"", [](auto&) {}, {}},
        {"unread", "budget", [](auto& s) { s.unread_only = true; }, {"t1", "t6"}},
        {"unread false filters nothing",
         "budget",
         [](auto& s) { s.unread_only = false; },
         {"t1", "t2", "t6"}},
        {"favourites, limit 1",
         "budget",
         [](auto& s) {
             s.favorited_only = true;
             // Three threads of ch1 match the word and one of them is a favourite. Were the limit
             // applied before the filter, another thread could take the single place and the
             // result would be empty.
             s.limit = 1;
         },
         {"t2"}},
        {"obligation", "budget", [](auto& s) { s.obligation = "reply"; }, {"t2"}},
        {"priority", "budget", [](auto& s) { s.priority = "high"; }, {"t2"}},
        {"snoozed past now", "budget", [](auto& s) { s.snoozed_only = true; }, {"t4"}},
        {"label finds archived, not deleted",
         "budget",
         [](auto& s) { s.label_external_id = "L1"; },
         {"t5"}},
        {"label with unread",
         "budget",
         [](auto& s) {
             // A label search is not tied to the inbox: t5 is archived and still found. Its
             // is_all_read is 0, so the unread filter added next keeps it.
             s.label_external_id = "L1";
             s.unread_only = true;
         },
         {"t5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MessageThreadSearchScope scope;
        scope.channel_ids = {"ch1"};
        scope.now = kNow;
        scope.limit = 50;
        // The case changes the scope after the defaults are set, so it can replace any of them,
        // even empty the channel list.
        c.narrow(scope);
        auto ids = handle->search_message_thread_ids_scoped(c.query, scope);
        ASSERT_THAT(ids, IsOk());
        // Order is ignored here; the tests that follow check it.
        EXPECT_THAT(*ids, UnorderedElementsAreArray(c.expected));
    }
    MessageThreadSearchScope zero;
    zero.channel_ids = {"ch1"};
    zero.now = kNow;
    auto one = handle->search_message_thread_ids_scoped("budget", zero);
    ASSERT_THAT(one, IsOk());
    // The limit was left at its default, and one thread comes back although three of ch1 match.
    EXPECT_EQ(one->size(), 1u);
}

// A conversation ranks by its best-ranked match and, among equal ranks, by its newest match of
// any rank; the limit counts the threads kept after the snooze filter, in that order.
TEST_F(ThreadSearchTest, ThreadsComeBestRankFirstThenNewestMatchAndTheLimitCountsKeptOnes) {
    // These rows go into a channel of their own, ch9, so the threads made in SetUp do not appear
    // in the results.
    const auto add = [&](const std::string& id, const std::string& thread, const std::string& title,
                         double at, std::optional<double> snoozed) {
        side_exec(
            "INSERT INTO message(id, channel_id, thread_id, title, preview, status, timestamp, "
            "snoozed_until) VALUES (?1, 'ch9', ?2, ?3, '', 'pending', ?4, ?5)",
            id, thread, title, at, snoozed);
    };
    // "budget" alone ranks better than "budget" among other words.
    add("a1", "a", "budget", kNow - 50, kNow + 100);
    add("b1", "b", "budget", kNow - 400, std::nullopt);
    add("c1", "c", "budget", kNow - 300, std::nullopt);
    add("d1", "d", "budget", kNow - 900, std::nullopt);
    // Thread d gets its rank from d1, its oldest message, and its time from this weaker but newer
    // match. Times before kNow are then 100 for d, 300 for c and 400 for b, which gives d, c, b.
    // Thread e has the newest message of all but just the weaker rank, so it comes last.
    add("d2", "d", "budget review of the quarter", kNow - 100, std::nullopt);
    add("e1", "e", "budget review of the quarter", kNow, std::nullopt);
    for (const std::string id : {"a", "b", "c", "d", "e"}) {
        side_exec("INSERT INTO thread(id, channel_id, external_id) VALUES (?1, 'ch9', ?1)", id);
    }
    struct Case {
        std::uint32_t limit;
        bool snoozed;
        std::vector<std::string> expected;
    };
    // Thread a ties for the best rank and is newer than d, but it is snoozed. If the limit of 2
    // counted it, d would be the only thread left; the expected d and c show that snoozed threads
    // are removed first.
    for (const Case& c : std::vector<Case>{
             {50, false, {"d", "c", "b", "e"}}, {2, false, {"d", "c"}}, {50, true, {"a"}}}) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " snoozed " << c.snoozed);
        MessageThreadSearchScope scope;
        scope.channel_ids = {"ch9"};
        scope.now = kNow;
        scope.limit = c.limit;
        scope.snoozed_only = c.snoozed;
        auto ids = handle->search_message_thread_ids_scoped("budget", scope);
        ASSERT_THAT(ids, IsOk());
        EXPECT_EQ(*ids, c.expected);
    }
}

// With one match a conversation, the conversations come in the order of the index's own
// "ORDER BY rank": also for words of which each weighs by the rows it is in, and for a word
// longer than the index's prefixes (searched as the one term it begins).
TEST_F(ThreadSearchTest, ConversationsFollowTheIndexRankForQueriesOfSeveralWords) {
    const std::vector<std::pair<std::string, std::string>> titles = {
        {"p1", "quarterly budget"},
        {"p2", "budget review of the quarterly plan"},
        {"p3", "the budget, the review, the quarterly numbers"},
        {"p4", "review"},
        {"p5", "quarterly review review"},
        {"p6", "budget budget budget quarterly"},
        {"p7", "a long note about the quarterly budget and its review in the spring"},
    };
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const auto& [thread, title] = titles[i];
        side_exec(
            "INSERT INTO message(id, channel_id, thread_id, title, preview, status, timestamp) "
            "VALUES (?1, 'ch8', ?2, ?3, '', 'pending', ?4)",
            "m-" + thread, thread, title, kNow - static_cast<double>(i));
        side_exec("INSERT INTO thread(id, channel_id, external_id) VALUES (?1, 'ch8', ?1)", thread);
    }
    // The second text is what the first should mean to the index: each word matches as a prefix.
    // "quarterl" therefore finds "quarterly".
    for (const auto& [query, expression] : std::vector<std::pair<std::string, std::string>>{
             {"budget quarterly", "budget* quarterly*"},
             {"quarterl rev", "quarterl* rev*"},
             {"the budg", "the* budg*"}}) {
        SCOPED_TRACE(query);
        // The expected order comes from the index itself through the side connection. The lookup
        // table leads from a full-text row to the message, and the channel condition leaves out
        // the rows of SetUp.
        auto ranked = side_->query_all<std::string>(
            "SELECT m.thread_id FROM search_index s JOIN search_index_lookup l ON l.fts_rowid = "
            "s.rowid JOIN message m ON m.id = l.entity_id WHERE search_index MATCH ?1 AND "
            "m.channel_id = 'ch8' ORDER BY s.rank",
            expression);
        ASSERT_TRUE(ranked.has_value());
        const std::vector<std::string> expected = std::move(*ranked);
        // With fewer than three results the order would prove little, so a query that matches too
        // few titles fails here.
        ASSERT_GE(expected.size(), 3u);
        MessageThreadSearchScope scope;
        scope.channel_ids = {"ch8"};
        scope.now = kNow;
        scope.limit = 50;
        auto ids = handle->search_message_thread_ids_scoped(query, scope);
        ASSERT_THAT(ids, IsOk());
        EXPECT_EQ(*ids, expected);
    }
}

// ---- index health -----------------------------------------------------------------------------

TEST_F(ThreadSearchTest, HealthChecksFindAnUnpairedRowAndTheRebuildMendsIt) {
    add_contact("c1", "alpha", "");
    // Six visible messages and one contact.
    EXPECT_THAT(handle->search_index_health(), ::testing::Optional(SearchIndexHealth{7, 7}));
    EXPECT_THAT(handle->search_index_size(), ::testing::Optional(7));

    // Same number of rows in both tables, one pair broken.
    side_exec("UPDATE search_index_lookup SET entity_id = 'elsewhere' WHERE entity_id = 'c1'");
    // The row counts still agree at 7, so counting alone would miss the fault. The -1 reports the
    // broken pair in place of a count.
    EXPECT_THAT(handle->search_index_health(), ::testing::Optional(SearchIndexHealth{7, -1}));

    EXPECT_THAT(handle->rebuild_search_index(), ::testing::Optional(7));
    EXPECT_THAT(handle->search_index_health(), ::testing::Optional(SearchIndexHealth{7, 7}));

    // The cached check trusts a recorded audit and records an in-step one.
    side_exec("DELETE FROM _data_migration WHERE key = 'search_index_health_cache_v1'");
    // With its record deleted, the cached check has to audit the index itself. It finds 7 and 7
    // and records that.
    EXPECT_THAT(handle->cached_search_index_health(), ::testing::Optional(SearchIndexHealth{7, 7}));
    side_exec("DELETE FROM search_index_lookup WHERE entity_id = 'c1'");
    // A row is now missing, yet the answer is {0, 0}: it comes from the record just made, without
    // counting again. Two equal zeros mean that no count was taken, not that the index is empty.
    EXPECT_THAT(handle->cached_search_index_health(), ::testing::Optional(SearchIndexHealth{0, 0}));
}

// Damage inside the full-text files, as a disk or a crash leaves it: the audit finds each state,
// the rebuild makes the index again from the data, and the data itself is not touched.
TEST_F(ThreadSearchTest, DamagedFullTextTablesAreFoundAndRebuiltFromTheData) {
    // The word "quarterly" is put into the message body and into no title, so finding it depends
    // on the body index alone.
    side_exec(
        "UPDATE message SET data = '{\"text\":\"quarterly figures attached\"}' WHERE id = "
        "'m-t1'");
    // Bodies are indexed in a pass of their own, so without this call the search for "quarterly"
    // would find nothing even before any damage.
    ASSERT_THAT(handle->index_pending_message_bodies(100), IsOk());
    // All messages are joined into one string in id order, so a single comparison covers the whole
    // data. COALESCE is needed because joining with NULL gives NULL, and group_concat leaves such
    // rows out.
    const std::string data_sql =
        "SELECT group_concat(id || '|' || status || '|' || title || '|' || COALESCE(data, ''), "
        "';') FROM (SELECT * FROM message ORDER BY id)";
    const auto data_before = side_->query_one<std::string>(data_sql);
    ASSERT_TRUE(data_before.has_value());
    // A failed search gives an empty set, which differs from the expected ids and so fails the
    // comparison.
    const auto found = [&](std::string_view query) {
        auto hits = handle->search_fts(query, {"message"}, 50);
        std::set<std::string> ids;
        for (const SearchHit& hit : hits.value_or(std::vector<SearchHit>{})) {
            ids.insert(hit.entity_id);
        }
        return ids;
    };
    // This search knows no inbox, so the snoozed, the archived and the other channel's messages
    // are all found. The deleted m-t7 is not in the index.
    const std::set<std::string> budget = {"m-t1", "m-t2", "m-t3", "m-t4", "m-t5", "m-t6"};
    ASSERT_EQ(found("budget"), budget);
    ASSERT_EQ(found("quarterly"), std::set<std::string>{"m-t1"});

    struct Case {
        std::string name;
        // Statements on the file behind the handle's back; none for the whole file.
        std::vector<std::string> damage;
    };
    // The undamaged case comes first to show that the checks do not raise a false alarm. The
    // others run on the same database, each starting from the index that the rebuild before it
    // left. Zeroed blocks keep their length, so their size does not give the damage away.
    const std::vector<Case> cases = {
        {"whole", {}},
        {"title index segments zeroed",
         {"UPDATE search_index_data SET block = zeroblob(length(block)) WHERE id > 10"}},
        {"title index row without the text it indexes",
         {"DELETE FROM search_index_content WHERE id = (SELECT MIN(id) FROM "
          "search_index_content)"}},
        {"body index segments zeroed",
         {"UPDATE message_body_index_data SET block = zeroblob(length(block)) WHERE id > 10"}},
        {"title index structure overwritten",
         {"UPDATE search_index_data SET block = X'0102030405060708' WHERE id = 10"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& statement : c.damage) {
            side_exec(statement);
        }
        const bool damaged = !c.damage.empty();
        // The cached check is asked before the full one. It too has to see the damage, even though
        // an earlier audit found the index whole.
        auto cached = handle->cached_search_index_health();
        ASSERT_THAT(cached, IsOk());
        EXPECT_EQ(cached->damaged, damaged);
        auto health = handle->search_index_health();
        ASSERT_THAT(health, IsOk());
        EXPECT_EQ(health->damaged, damaged);
        // Damage also makes the two counts differ, so a caller that compares only the counts
        // notices it as well.
        EXPECT_EQ(health->expected != health->actual, damaged);

        // The six visible messages are indexed again; this test has no contact.
        EXPECT_THAT(handle->rebuild_search_index(), ::testing::Optional(6));
        EXPECT_THAT(handle->search_index_health(), ::testing::Optional(SearchIndexHealth{6, 6}));
        // This is the full-text module's own check, written as an insert of a command. It stores
        // no row and fails if the index is inconsistent, so success of the statement is the
        // verdict.
        EXPECT_TRUE(
            side_->execute("INSERT INTO search_index(search_index) VALUES('integrity-check')")
                .has_value());
        EXPECT_TRUE(side_
                        ->execute("INSERT INTO message_body_index(message_body_index) "
                                  "VALUES('integrity-check')")
                        .has_value());
        EXPECT_EQ(found("budget"), budget);
        // The body text is found again without another indexing pass, so the rebuild restores the
        // body index along with the titles.
        EXPECT_EQ(found("quarterly"), std::set<std::string>{"m-t1"});
        EXPECT_EQ(side_->query_one<std::string>(data_sql), data_before);
    }
}

}  // namespace
// A handle opened after a run that ended without closing its handle (its process gone at once,
// as a crash or a kill ends it) says so; one opened after a closed handle, or on a new file, does
// not.
TEST(StorageHandleClose, AnOpenAfterARunThatNeverClosedTheFileIsTold) {
    TempDir dir;
    const std::string path = (dir.path() / "account.db").string();
    // Opens the file, asks the question and closes the handle on return, so each call is itself a
    // run that ended properly. No handle is open in this process when it forks below.
    const auto left_open = [&] {
        auto opened = StorageHandle::open(path);
        EXPECT_THAT(opened, IsOk());
        return opened && (*opened)->opened_after_unclean_close();
    };
    EXPECT_FALSE(left_open());
    EXPECT_FALSE(left_open());

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        auto opened = StorageHandle::open(path);
        // _Exit ends the child without running destructors, so the handle is still open when the
        // process goes. It also keeps the child from running the rest of the test program.
        std::_Exit(opened ? 0 : 1);
    }
    int status = 0;
    // Waiting makes sure the child is gone before the file is opened again. Its exit code of 0
    // confirms that it had opened the file, without which there would be no unclean end to detect.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_TRUE(left_open());
    // The call before closed its handle, so the unclean end is reported once and not again.
    EXPECT_FALSE(left_open());
}

}  // namespace corvanta_core
