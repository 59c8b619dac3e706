// A channel's labeling mode through the handle: the mode its source's capability configuration
// declares, and nothing whenever a step of that lookup is missing or unreadable.

#include "api/handle_fixture_testutil.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace corvanta_core {
namespace {

class LabelingModeTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        Source source;
        source.id = "src";
        source.name = "Mail";
        source.slug = "mail";
        ASSERT_TRUE(handle->upsert_source(source).has_value());
        for (const char* slug : {"email", "messages", "calendar", "notes"}) {
            Capability capability;
            capability.id = std::string("cap-") + slug;
            capability.name = slug;
            capability.slug = slug;
            ASSERT_TRUE(handle->upsert_capability(capability).has_value());
        }
        link("email", R"({"labeling":{"mode":"folders"}})");
        link("messages", R"({"sync":null})");
        link("calendar", "not json");
        // "notes" is not configured for the source.
        Connection connection;
        connection.id = "conn";
        connection.user_id = "user";
        connection.source_id = "src";
        connection.name = "Work";
        connection.source_data = "{}";
        ASSERT_TRUE(handle->upsert_connection(connection).has_value());
        for (const char* slug : {"email", "messages", "calendar", "notes"}) {
            Channel channel;
            channel.id = std::string("ch-") + slug;
            channel.connection_id = "conn";
            channel.source_id = "src";
            channel.capability = slug;
            channel.name = slug;
            channel.external_id = slug;
            ASSERT_TRUE(handle->upsert_channel(channel).has_value());
        }
    }

    void link(const std::string& slug, std::string config) {
        SourceCapability row;
        row.id = "link-" + slug;
        row.source_id = "src";
        row.capability_id = "cap-" + slug;
        row.configuration_json = std::move(config);
        ASSERT_TRUE(handle->upsert_source_capability(row).has_value());
    }
};

TEST_F(LabelingModeTest, TheDeclaredModeOrNothing) {
    struct Case {
        const char* channel;
        std::optional<std::string> mode;
    };
    const Case cases[] = {
        {"ch-email", "folders"},       {"ch-messages", std::nullopt},  // no labeling entry
        {"ch-calendar", std::nullopt},  // configuration does not read
        {"ch-notes", std::nullopt},     // capability not configured for the source
        {"missing", std::nullopt},      // no such channel
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channel);
        EXPECT_EQ(handle->labeling_mode(c.channel), c.mode);
    }
}

}  // namespace
}  // namespace corvanta_core
