// The function reference refuses to be written incomplete or stale, and reads script-step definitions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "plugin/function_table.h"
#include "tools/docgen/reference_writer.h"
#include "tools/docgen/step_parameters.h"

namespace {

std::map<fmx::int16, fmhost::Registration> EveryFunctionOfTheTable() {
  std::map<fmx::int16, fmhost::Registration> functions;
  fmx::int16 id = 150;
  for (const ExternalFunction& row : ExternalFunctions()) {
    fmhost::Registration& r = functions[id];
    r.id = id++;
    r.name = row.name;
    r.prototype = r.name + "()";
    r.hasScriptStep = true;
    r.scriptStepDefinition =
        "<pluginstep><parameter type=\"target\" label=\"Results\" showinline=\"true\"/></pluginstep>";
  }
  return functions;
}

TEST(ReferenceWriterTest, EveryRegisteredFunctionAndNoOtherHasARow) {
  const std::vector<ExternalFunction>& rows = ExternalFunctions();
  std::string text, error;
  std::map<fmx::int16, fmhost::Registration> functions = EveryFunctionOfTheTable();
  ASSERT_TRUE(docgen::WriteReference(functions, rows, &text, &error)) << error;
  EXPECT_NE(text.find("### KVTL_SSendInvoice\n"), std::string::npos);

  std::map<fmx::int16, fmhost::Registration> added = functions;
  added[300].id = 300;
  added[300].name = "KVTL_SBrandNew";
  EXPECT_FALSE(docgen::WriteReference(added, rows, &text, &error));
  EXPECT_EQ(error, "KVTL_SBrandNew (id 300) is registered but has no row in plugin/function_table.cpp");

  std::map<fmx::int16, fmhost::Registration> removed = functions;
  removed.erase(removed.begin());
  EXPECT_FALSE(docgen::WriteReference(removed, rows, &text, &error));
  EXPECT_EQ(error, "KVTL_Version has a row in plugin/function_table.cpp but is not registered");

  // A row whose section the reference does not have would leave the function out of it.
  std::vector<ExternalFunction> misplaced = rows;
  misplaced.back().group = "Invoices";
  EXPECT_FALSE(docgen::WriteReference(functions, misplaced, &text, &error));
  EXPECT_EQ(error, "KVTL_SSendInvoice: the reference has no section \"Invoices\"");

  std::map<fmx::int16, fmhost::Registration> broken = functions;
  broken.begin()->second.scriptStepDefinition = "<pluginstep><parameter";
  EXPECT_FALSE(docgen::WriteReference(broken, rows, &text, &error));
  EXPECT_EQ(error.rfind("KVTL_Version: the script-step definition is not readable", 0), 0u) << error;
}

TEST(ReferenceWriterTest, ReadsStepParameters) {
  std::vector<docgen::StepParameter> p;
  ASSERT_TRUE(docgen::ParseStepParameters(
      "<pluginstep><parameter type=\"target\" label=\"Results\" showinline=\"true\"/>"
      "<parameter type=\"list\" showinline=\"true\" label=\"Version Type\" default=\"0\" ID=\"0\">"
      "<value ID=\"0\">Please Select</value><value ID=\"1\">Short</value></parameter>"
      "<parameter type=\"calc\" label=\"File Name (Optional)\" showinline=\"true\" datatype=\"Text\" "
      "ID=\"4\"/>"
      "</pluginstep>",
      &p));
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[0].type, "target");
  EXPECT_EQ(p[0].id, "");
  EXPECT_EQ(p[1].label, "Version Type");
  EXPECT_EQ(p[1].defaultValue, "0");
  EXPECT_EQ(p[1].values,
            (std::vector<std::pair<std::string, std::string>>{{"0", "Please Select"}, {"1", "Short"}}));
  EXPECT_EQ(p[2].id, "4");
  EXPECT_EQ(p[2].datatype, "Text");
  EXPECT_FALSE(docgen::ParseStepParameters("", &p));
  EXPECT_FALSE(docgen::ParseStepParameters("<other/>", &p));
}

}  // namespace
