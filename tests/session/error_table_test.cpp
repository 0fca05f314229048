// The table of the controller's own errors: every row as KVTL_SGetStatus would report it, and the
// conventions the rows keep; and the conventions of the API client's table, whose rows the controller
// copies into its record.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>

#include "platform/log/log.h"
#include "qbo/client_errors.h"
#include "qbo/environment.h"
#include "session/error_table.h"
#include "session/qo_error.h"
#include "session/qo_funcs.h"

namespace {

bool IsExceptionType(const std::string& type) {
  return type == "EXCEPTION" || type == "Exception";
}

TEST(ErrorTable, RowsKeepTheConventionsOfTheStatus) {
  const std::set<std::string> types = {"ERROR", "Error", "EXCEPTION", "Exception", "Validation Error"};
  std::set<std::string> names;
  std::set<std::tuple<std::string, std::string, std::string, int32_t>> rows;
  ASSERT_FALSE(AllErrors().empty());
  for (const ErrorSpec* error : AllErrors()) {
    SCOPED_TRACE(error->name);
    EXPECT_TRUE(names.insert(error->name).second) << "a name used twice";
    EXPECT_LT(error->code, 0);
    EXPECT_EQ(types.count(error->type), 1u) << error->type;
    // A fixed text is never empty, and never holds "Fault": the record would read it as a service fault.
    if (error->message != nullptr) {
      EXPECT_NE(std::string(error->message), "");
      EXPECT_EQ(std::string(error->message).find("Fault"), std::string::npos);
    }
    if (error->source != nullptr) {
      EXPECT_NE(std::string(error->source), "");
    }
    // An exception type goes with the code of a caught exception or the general failure code.
    if (IsExceptionType(error->type)) {
      EXPECT_TRUE(error->code == -990 || error->code == -1000) << error->code;
    }
    if (std::string(error->type) == "Validation Error") {
      EXPECT_TRUE(error->code == -500 || error->code == -501);
    }
    const auto row = std::make_tuple(std::string(error->message ? error->message : ""),
                                     std::string(error->source ? error->source : ""),
                                     std::string(error->type), error->code);
    EXPECT_TRUE(rows.insert(row).second) << "the same error twice";
  }
}

// Each row through the controller's record: the fixed text with the cause after it, or the cause alone;
// the row's source, or the operation's name where the row has none.
TEST(ErrorTable, TheRecordReportsEachRowAsAScriptSeesIt) {
  qlog::Log log;  // off
  const core::Environment environment = core::ProcessEnvironment(log);
  QOFuncs controller(environment);
  for (const ErrorSpec* error : AllErrors()) {
    SCOPED_TRACE(error->name);
    const std::string cause = error->message == nullptr ? "the cause" : "";
    controller.SetError(*error, cause, "TheOperation");
    EXPECT_EQ(controller.ErrorRecord().toString(),
              "CODE: " + std::to_string(error->code) + "\nSEVERITY: " + error->type +
                  "\nMESSAGE: " + (error->message ? std::string(error->message) : cause) +
                  "\nSOURCE: " + (error->source ? error->source : "TheOperation"));
  }
  controller.SetError(errors::kLogFileNotOpened, "/var/log/x.txt");
  EXPECT_EQ(
      controller.ErrorRecord().toString(),
      "CODE: -200\nSEVERITY: Error\nMESSAGE: Log file cannot be opened: /var/log/x.txt\nSOURCE: KVTL_LogSet");
}

// The client's rows reach the record as they stand (CopyClientError): a fixed text holding "Fault" would be
// read as a service fault there.
TEST(ClientErrorTable, RowsKeepTheConventionsOfTheStatus) {
  const std::set<std::string> types = {"ERROR", "Error", "EXCEPTION", "Exception"};
  std::set<std::string> names;
  std::set<std::tuple<std::string, std::string, std::string, int32_t>> rows;
  ASSERT_FALSE(AllClientErrors().empty());
  for (const ClientErrorSpec* error : AllClientErrors()) {
    SCOPED_TRACE(error->name);
    EXPECT_TRUE(names.insert(error->name).second) << "a name used twice";
    ASSERT_NE(error->source, nullptr);
    EXPECT_NE(std::string(error->source), "");
    if (error->type != nullptr) {
      EXPECT_EQ(types.count(error->type), 1u) << error->type;
    }
    if (error->message != nullptr) {
      EXPECT_NE(std::string(error->message), "");
      EXPECT_EQ(std::string(error->message).find("Fault"), std::string::npos);
    }
    // A row that takes its code from the cause takes its text from it too.
    EXPECT_LE(error->code, 0);
    if (error->code == 0) {
      EXPECT_EQ(error->message, nullptr);
    }
    const auto row =
        std::make_tuple(std::string(error->message ? error->message : ""), std::string(error->source),
                        std::string(error->type ? error->type : ""), error->code);
    EXPECT_TRUE(rows.insert(row).second) << "the same error twice";
  }
}

}  // namespace
