// Company sessions: a FileMaker session works with the company it last loaded, one that loaded none with
// the company loaded last by any session, and one whose load failed with none.
#include <map>

#include "tests/sessions/sessions_fixture.h"

namespace {

class CompanySessionsTest : public SessionsTest {
 protected:
  // Creates an invoice whose note is `note` as session `session`; answers the execution's result.
  std::string CreateInvoice(uint64_t session, const std::string& note) {
    CallAs(session, "KVTL_RqNew", {"Create", "Invoice"});
    CallAs(session, "KVTL_RqAddRelatedRecord", {"CustomerRef"});
    CallAs(session, "KVTL_RqSetFieldValue", {"value", "58"});
    CallAs(session, "KVTL_RqCloseRelatedRecord");
    CallAs(session, "KVTL_RqSetFieldValue", {"PrivateNote", note});
    CallAs(session, "KVTL_RqAddRelatedRecord", {"Line"});
    CallAs(session, "KVTL_RqSetFieldValue", {"DetailType", "SalesItemLineDetail"});
    CallAs(session, "KVTL_RqSetFieldValue", {"Amount", "10"});
    CallAs(session, "KVTL_RqCloseRelatedRecord");
    return CallAs(session, "KVTL_RqExecute");
  }

  // The notes of the invoices of the company session `session` works with.
  std::multiset<std::string> Notes(uint64_t session) {
    std::multiset<std::string> notes;
    CallAs(session, "KVTL_RqNew", {"Query", "Invoice"});
    CallAs(session, "KVTL_RqSetFieldValue", {"MAXRESULTS", "1000"});
    EXPECT_EQ(CallAs(session, "KVTL_RqExecute"), "0") << CallAs(session, "KVTL_SGetStatus");
    for (std::string next = "0"; next == "0"; next = CallAs(session, "KVTL_RsOpenNextRecord")) {
      std::string note = CallAs(session, "KVTL_RsGetFirstFieldValue", {"PrivateNote"});
      if (note.rfind("session ", 0) == 0) notes.insert(note);
    }
    return notes;
  }
};

// Two hosted solutions connected to two companies at once: every write lands in its own session's company,
// and a session that loads nothing works with the company loaded last.
TEST_F(CompanySessionsTest, TwoCompaniesAtOnceNeverPostIntoEachOther) {
  StartPlugin();
  // Two companies of one environment: the bundled one and one made for the test.
  const std::string other = "9130357766900001";
  ASSERT_EQ(Emulator()
                .Post("/_emulator/seed", R"({"environment":"production","realmId":")" + other + R"("})")
                .status,
            200);
  const std::string a = SessionInfo(IssueTokens("production"));
  const std::string b = SessionInfo(IssueTokens("production", 3600, other));
  AtOnce(8, [&](int k) {
    const uint64_t session = static_cast<uint64_t>(k);
    ASSERT_EQ(CallAs(session, "KVTL_SLoadSessionInfo", {k <= 4 ? a : b}), "0")
        << CallAs(session, "KVTL_SGetStatus");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(CreateInvoice(session, "session " + std::to_string(k)), "0")
          << CallAs(session, "KVTL_SGetStatus");
    }
  });
  const std::multiset<std::string> inA = Notes(1), inB = Notes(5);
  for (int k = 1; k <= 8; ++k) {
    const std::string note = "session " + std::to_string(k);
    EXPECT_EQ((k <= 4 ? inA : inB).count(note), 5u) << note;
    EXPECT_EQ((k <= 4 ? inB : inA).count(note), 0u) << note;
  }

  // Session 8 loads B again, after everyone: a ninth session that never loads works with B.
  ASSERT_EQ(CallAs(8, "KVTL_SLoadSessionInfo", {b}), "0");
  EXPECT_EQ(CreateInvoice(9, "session 9"), "0") << CallAs(9, "KVTL_SGetStatus");
  EXPECT_EQ(Notes(5).count("session 9"), 1u);
  EXPECT_EQ(Notes(1).count("session 9"), 0u);
  // Session 1 still works with A, the company it loaded.
  EXPECT_EQ(CreateInvoice(1, "session 1 again"), "0");
  EXPECT_EQ(Notes(1).count("session 1 again"), 1u);
}

// Exchanges of different sessions run at the same time, but never more than the service's limit of ten in
// flight for one company: the emulator answers an eleventh with its throttle fault.
TEST_F(CompanySessionsTest, AtMostTenExchangesOfACompanyAreInFlight) {
  StartPlugin();
  ASSERT_EQ(LoadSession(SessionInfo(IssueTokens("production"))), "0") << Status();
  AddFault(R"({"count":14,"delaySeconds":0.3})");
  AtOnce(14, [&](int k) {
    const uint64_t session = static_cast<uint64_t>(k);
    EXPECT_EQ(CallAs(session, "KVTL_RqNew", {"Query", "Customer"}), "0");
    EXPECT_EQ(CallAs(session, "KVTL_RqExecute"), "0") << CallAs(session, "KVTL_SGetStatus");
  });
}

// An expired token of a company is renewed once: the first session that finds it expired renews it while
// the others wait, and they all use the renewed token.
TEST_F(CompanySessionsTest, SessionsFindingTheTokenExpiredRenewItOnce) {
  StartPlugin();
  const TokenSet tokens = IssueTokens("production");
  // The load's renewal answers a token that counts as expired at once (the service still takes it).
  AddFault(R"({"status":200,"count":1,"body":)" +
           QuotedJson(R"({"token_type":"bearer","expires_in":0,"refresh_token":")" + tokens.refreshToken +
                      R"(","x_refresh_token_expires_in":8726400,"access_token":")" + tokens.accessToken +
                      R"("})") +
           "}");
  ASSERT_EQ(LoadSession(SessionInfo(tokens, {{"expires_on", "0.000000"}})), "0") << Status();
  const size_t before = TokenRequests();
  AtOnce(8, [&](int k) {
    const uint64_t session = static_cast<uint64_t>(k);
    EXPECT_EQ(CallAs(session, "KVTL_RqNew", {"Query", "Customer"}), "0");
    EXPECT_EQ(CallAs(session, "KVTL_RqExecute"), "0") << CallAs(session, "KVTL_SGetStatus");
  });
  EXPECT_EQ(TokenRequests(), before + 1);
}

// A load that fails leaves no session begun: the company loaded before is not used for the next create, and
// its string is not handed out as the new one's.
TEST_F(CompanySessionsTest, AFailedLoadLeavesNoSessionBegun) {
  StartPlugin();
  const std::string a = SessionInfo(IssueTokens("production"));
  ASSERT_EQ(LoadSession(a), "0") << Status();
  const size_t before = Notes(1).size();

  const struct {
    const char* what;
    std::string text;
  } failures[] = {
      {"not a session string", "!!! not base64 !!!"},
      {"a revoked token", SessionInfo(IssueTokens("sandbox"), {{"access_token", "revoked"}})},
  };
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    ASSERT_EQ(LoadSession(a), "0") << Status();
    EXPECT_EQ(LoadSession(failure.text), "!!ERROR!!");
    EXPECT_EQ(CreateInvoice(1, "session 1"), "!!ERROR!!");
    EXPECT_EQ(
        Status(),
        "CODE: -1001\nSEVERITY: Error\nMESSAGE: Session not authenticated or begun.\nSOURCE: KVTL_RqExecute");
    EXPECT_EQ(SaveSession(), "!!ERROR!!");
    EXPECT_EQ(Call("KVTL_Authorize", {""}), "!!ERROR!!");
  }
  // Nothing reached company A, and another session still works with it (the latest good load).
  EXPECT_EQ(Notes(2).size(), before);
  EXPECT_EQ(CreateInvoice(2, "session 2"), "0");
  // The failed session begins again with a load that works.
  ASSERT_EQ(LoadSession(a), "0");
  EXPECT_EQ(CreateInvoice(1, "session 1"), "0");
}

}  // namespace
