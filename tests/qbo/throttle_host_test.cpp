// The plug-in as FileMaker loads it, with its settings file's default: a throttled answer is the call's
// error at once, as it has always been, and nothing is sent again.
#include "tests/qbo/client_fixture.h"

namespace {

TEST_F(SessionTest, AThrottledAnswerFailsAtOnceByDefault) {
  AddFault(R"({"count":1,"throttle":true})");
  ASSERT_EQ(Call("KVTL_RqNew", {"Query", "Customer"}), "0") << Status();
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_NE(Status().find("ThrottleExceeded"), std::string::npos) << Status();
  size_t queries = 0;
  for (const RecordedRequest& r : Requests(10)) queries += r.path.find("/query") != std::string::npos;
  EXPECT_EQ(queries, 1u);
  // The next call is not throttled and goes through.
  EXPECT_EQ(Call("KVTL_RqExecute"), "0") << Status();
}

}  // namespace
