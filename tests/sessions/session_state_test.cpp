// Each FileMaker session's state: its own request, response and record, made on its first call, released
// when FileMaker says the session ended, and bounded by the setting maxSessions.
#include "tests/sessions/sessions_fixture.h"

namespace {

class SessionStateTest : public SessionsTest {
 protected:
  // Session `session` starts a query for the customer named `name`.
  void Compose(uint64_t session, const std::string& name) {
    ASSERT_EQ(CallAs(session, "KVTL_RqNew", {"Query", "Customer"}), "0");
    ASSERT_EQ(CallAs(session, "KVTL_RqSetFieldValue", {"DisplayName", name}), "0");
  }
  std::string Request(uint64_t session) { return CallAs(session, "KVTL_SGetJSON", {"rq"}); }
};

TEST_F(SessionStateTest, WhatOneSessionComposesReadsOrFailsNeverShowsInAnother) {
  StartPlugin();
  const std::string success = "CODE: 0\nSEVERITY: General\nMESSAGE: Success\nSOURCE: ";
  Compose(2, "Two");
  Compose(3, "Three");
  ASSERT_EQ(CallAs(3, "KVTL_RsUseJSON", {R"({"Customer":{"DisplayName":"Three's"}})"}), "0");
  ASSERT_EQ(CallAs(3, "KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(CallAs(2, "KVTL_RsOpenFirstRecord"), "!!ERROR!!");
  const std::string failure = CallAs(2, "KVTL_SGetStatus");
  EXPECT_NE(failure, success);
  EXPECT_EQ(CallAs(3, "KVTL_SGetStatus"), success);
  EXPECT_NE(Request(2).find("'Two'"), std::string::npos) << Request(2);
  EXPECT_EQ(Request(2).find("Three"), std::string::npos) << Request(2);
  EXPECT_EQ(CallAs(3, "KVTL_RsGetFirstFieldValue", {"DisplayName"}), "Three's");
  EXPECT_EQ(CallAs(2, "KVTL_RsGetFirstFieldValue", {"DisplayName"}), "!!ERROR!!");
  EXPECT_EQ(CallAs(4, "KVTL_SGetJSON", {"rq"}), "No request loaded.");
  EXPECT_EQ(CallAs(4, "KVTL_SGetStatus"), CallAs(99, "KVTL_SGetStatus"));
}

TEST_F(SessionStateTest, TheSessionEndMessageReleasesItsState) {
  StartPlugin();
  Compose(5, "Five");
  Compose(6, "Six");
  host().EndSession(5);
  EXPECT_EQ(Request(5), "No request loaded.");
  EXPECT_NE(Request(6).find("'Six'"), std::string::npos);
  host().EndSession(12345);  // a session the plug-in never saw
  EXPECT_NE(Request(6).find("'Six'"), std::string::npos);
}

TEST_F(SessionStateTest, PastMaxSessionsTheLeastRecentlyUsedIdleSessionIsReleased) {
  StartPlugin({{"maxSessions", "3"}});  // session 1 turned logging on
  Compose(11, "Eleven");
  Compose(12, "Twelve");
  Compose(1, "One");  // session 11 is now the least recently used
  Compose(13, "Thirteen");
  // (Each look is a call too: the session that asks after 11 last makes one more state.)
  EXPECT_NE(Request(12).find("'Twelve'"), std::string::npos);
  EXPECT_NE(Request(13).find("'Thirteen'"), std::string::npos);
  EXPECT_EQ(Request(11), "No request loaded.");
  EXPECT_NE(ReadLog().find("Released the state of 1 idle FileMaker session(s): more than 3 sessions (setting "
                           "maxSessions)"),
            std::string::npos);
}

}  // namespace

// The date formatters are shared by every session; each read of a date or time field from sessions at once
// gives what one session alone gets.
TEST_F(SessionStateTest, DateFieldsReadFromSessionsAtOnceAreWhatOneSessionReads) {
  StartPlugin();
  const std::string record =
      R"({"Invoice":{"TxnDate":"2025-03-14","DueDate":"2026-11-30",)"
      R"("MetaData":{"CreateTime":"2025-03-14T09:26:53-07:00","LastUpdatedTime":"2024-12-31T23:59:59Z"}}})";
  const std::vector<std::string> fields = {"TxnDate", "DueDate", "MetaData::CreateTime",
                                           "MetaData::LastUpdatedTime"};
  ASSERT_EQ(CallAs(40, "KVTL_RsUseJSON", {record}), "0");
  ASSERT_EQ(CallAs(40, "KVTL_RsOpenFirstRecord"), "0");
  std::vector<std::string> alone;
  for (const std::string& field : fields) alone.push_back(CallAs(40, "KVTL_RsGetFirstFieldValue", {field}));
  for (const std::string& value : alone) ASSERT_FALSE(value.empty() || value == "!!ERROR!!") << value;

  std::vector<int> mismatches(9, 0);
  AtOnce(8, [&](int k) {
    const uint64_t session = 40 + static_cast<uint64_t>(k);
    if (CallAs(session, "KVTL_RsUseJSON", {record}) != "0" ||
        CallAs(session, "KVTL_RsOpenFirstRecord") != "0") {
      ++mismatches[static_cast<size_t>(k)];
      return;
    }
    for (int round = 0; round < 150; ++round)
      for (size_t i = 0; i < fields.size(); ++i)
        if (CallAs(session, "KVTL_RsGetFirstFieldValue", {fields[i]}) != alone[i])
          ++mismatches[static_cast<size_t>(k)];
  });
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(mismatches[static_cast<size_t>(k)], 0) << "session " << 40 + k;
}
