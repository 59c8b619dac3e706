#include "device_sync/notification_payload.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

TEST(NotificationPayloadDecode, AcceptedForms) {
    struct Case {
        const char* text;
        NotificationPayload expected;
    };
    const std::vector<Case> cases = {
        {R"({"notification_type":"webhook","data_id":"c1","capability":"email"})",
         {"webhook", "c1", std::nullopt, "email", std::nullopt}},
        {R"( {"capability":null,"extra":[1,{"a":2}],"notification_type":"dataset"} )",
         {"dataset", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
        {R"(["connection_destroy","k1","k1",null,"x"])",
         {"connection_destroy", "k1", "k1", std::nullopt, "x"}},
    };
    for (const Case& c : cases) {
        auto decoded = decode(notification_payload_form(), c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().display();
        EXPECT_EQ(*decoded, c.expected) << c.text;
    }
}

TEST(NotificationPayloadDecode, RejectedForms) {
    for (const char* text : {
             R"({"data_id":"c1"})",                                             // no type
             R"({"notification_type":"webhook","data_id":"a","data_id":"b"})",  // duplicate
             R"({"notification_type":"webhook"} x)",                            // trailing text
             R"({"notification_type":null})",                                   // type must be text
             R"({"notification_type":"webhook","data_id":7})",                  // member not text
             R"(["webhook","c1",null,"email"])",                                // four values
             R"(["webhook","c1",null,"email",null,null])",                      // six values
             R"("webhook")",                                                    // neither form
             "",
         }) {
        auto decoded = decode(notification_payload_form(), text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_FALSE(decoded.error().display().empty()) << text;
    }
    auto missing = decode(notification_payload_form(), R"({"data_id":"c1"})");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "missing field `notification_type`");
}

}  // namespace
}  // namespace corvanta_core::device_sync
