#include "api/mcp/contact_tools.hpp"

#include "api/mcp/tool_testutil.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

namespace json = corvanta_base::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using tooltest::items;
using tooltest::member;

class ContactsFindTest : public tooltest::ToolFixture {
  protected:
    void SetUp() override {
        ToolFixture::SetUp();
        add("ada", [](Contact& c) {
            c.first_name = "Ada";
            c.last_name = "McLovelace";
            c.email = "ada@example.org";
            c.company = "Engines Ltd";
            c.phone_mobile = "+44 1";
            c.phone_work = "+44 2";
        });
        add("bob", [](Contact& c) {
            c.first_name = "Bob";
            c.last_name = "Stone";
            c.job_title = "Mason";
            c.phone_home = "+1 555";
        });
        add("nick", [](Contact& c) {
            c.first_name = "  ";
            c.nickname = "Nicky";
        });
        add("mail", [](Contact& c) { c.email = "solo@example.net"; });
        add("nobody", [](Contact&) {});
        add("archived", [](Contact& c) {
            c.last_name = "Stone";
            c.is_archived = true;
        });
        add("deleted", [](Contact& c) {
            c.last_name = "Stone";
            c.status = "deleted";
        });
    }
    template <class F>
    void add(std::string id, F fill) {
        Contact c;
        c.id = std::move(id);
        fill(c);
        ASSERT_THAT(handle->upsert_contact(c), corvanta_base::testutil::IsOk());
    }
    std::vector<std::string> ids(std::string_view args) {
        std::vector<std::string> out;
        const json::Object answer = ok(tool, args);
        for (const json::Value& c : items(answer, "contacts")) {
            out.push_back(*member(*c.if_object(), "id").if_string());
        }
        return out;
    }

    ToolRegistration tool = contacts::find();
};

TEST_F(ContactsFindTest, MatchesFieldsAndTheDisplayNameWithoutCase) {
    struct Case {
        std::string args;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {R"({"query":"MCLOVE"})", {"ada"}},
        {R"({"query":"ada mclovelace"})", {"ada"}},  // only through the display name
        {R"({"query":" stone"})", {"bob"}},          // the space comes from the display name
        {R"({"query":"stone"})", {"bob"}},           // archived and deleted never listed
        {R"({"query":"mason"})", {"bob"}},
        {R"({"query":"engines"})", {"ada"}},
        {R"({"query":"nicky"})", {"nick"}},
        {R"({"query":"example"})", {"mail", "ada"}},  // list order: last name, then first
        {R"({"query":"zzz"})", {}},
    };
    for (const Case& c : cases) {
        EXPECT_THAT(ids(c.args), ElementsAreArray(c.ids)) << c.args;
    }
}

TEST_F(ContactsFindTest, RendersNamesAndTheFirstPresentPhone) {
    json::Object answer = ok(tool, R"({"query":"e"})");
    std::vector<std::pair<std::string, json::Value>> seen;
    for (const json::Value& c : items(answer, "contacts")) {
        const json::Object& o = *c.if_object();
        seen.emplace_back(*member(o, "name").if_string(), member(o, "phone"));
        EXPECT_EQ(o.size(), 9U);
    }
    EXPECT_THAT(seen, ElementsAre(std::pair<std::string, json::Value>{"solo@example.net", {}},
                                  std::pair<std::string, json::Value>{"Ada McLovelace", "+44 1"},
                                  std::pair<std::string, json::Value>{"Bob Stone", {}}));
    EXPECT_EQ(member(answer, "count"), json::Value(3));

    Contact empty;
    EXPECT_EQ(contacts::contact_display_name(empty), "");
    Contact last_only;
    last_only.last_name = " Stone ";
    EXPECT_EQ(contacts::contact_display_name(last_only), " Stone ");
}

TEST_F(ContactsFindTest, LimitAndArgumentErrors) {
    for (int i = 0; i < 120; ++i) {
        add("bulk" + std::to_string(1000 + i), [](Contact& c) { c.company = "Bulk"; });
    }
    struct Case {
        std::string args;
        std::size_t listed;
    };
    for (const Case& c : std::vector<Case>{{R"({"query":"bulk"})", 25},
                                           {R"({"query":"bulk","limit":0})", 25},
                                           {R"({"query":"bulk","limit":-4})", 25},
                                           {R"({"query":"bulk","limit":7})", 7},
                                           {R"({"query":"bulk","limit":500})", 100}}) {
        EXPECT_EQ(ids(c.args).size(), c.listed) << c.args;
    }
    EXPECT_EQ(failure(tool, R"({})"), "invalid parameters: `query` is required");
    EXPECT_EQ(failure(tool, R"({"query":3})"), "invalid parameters: `query` is required");
    EXPECT_EQ(failure(tool, R"({"query":" "})"), "invalid parameters: `query` must not be empty");

    side_exec("DROP TABLE contact");
    EXPECT_TRUE(failure(tool, R"({"query":"a"})").starts_with("storage error: "));
}

TEST_F(ContactsFindTest, NoMatchIsAnEmptyList) {
    json::Object answer = ok(tool, R"({"query":"nothing like it"})");
    EXPECT_EQ(answer,
              *json::Value::object({{"contacts", json::Value::array()}, {"count", 0}}).if_object());
}

}  // namespace
}  // namespace corvanta_core::mcp
