// Loading and unloading the plug-in at each interface version, and what it registers.
#include "tests/plugin/plugin_fixture.h"

namespace {

// What one interface version should lead to: the value the load returns, how many functions and
// script steps are registered, and whether the functions carry descriptions.
struct LoadCase {
  fmx::uint16 version;
  fmx::int64 answer;
  size_t functions;
  bool descriptions;
  size_t scriptSteps;
};

// PluginTest already brings the GoogleTest base class, so the parameter comes from
// WithParamInterface. TestWithParam would add that base a second time.
class LoadVersionTest : public PluginTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadVersionTest, AnswersAndRegistersForTheInterfaceVersion) {
  const LoadCase& c = GetParam();
  EXPECT_EQ(LoadPlugin(c.version), c.answer);
  EXPECT_EQ(host().functions().size(), c.functions);
  EXPECT_EQ(host().scriptStepCount(), c.scriptSteps);
  // A refused version registers nothing, so there is no function to inspect and the counts above
  // were the whole check.
  if (c.functions == 0) return;
  const fmhost::Registration* rqNew = host().Find("KVTL_RqNew");
  // Stops the test here when the function is missing, since the lines below read through the
  // pointer.
  ASSERT_NE(rqNew, nullptr);
  EXPECT_EQ(rqNew->id, 183);
  EXPECT_EQ(rqNew->hasDescription, c.descriptions);
  EXPECT_EQ(rqNew->flags, 0xFF01u);
  EXPECT_EQ(rqNew->prototype.rfind("KVTL_RqNew(", 0), 0u) << rqNew->prototype;
}

// The versions sit on both sides of each change: 49 and 256 are refused while 50 and 255 load,
// descriptions appear between 55 and 56, and script steps between 56 and 57. Version 56, for
// example, returns 65 and registers 37 functions with descriptions but no steps. From 57 on there
// is one step per function.
INSTANTIATE_TEST_SUITE_P(Versions, LoadVersionTest,
                         ::testing::Values(LoadCase{49, -1, 0, false, 0}, LoadCase{50, 65, 37, false, 0},
                                           LoadCase{55, 65, 37, false, 0}, LoadCase{56, 65, 37, true, 0},
                                           LoadCase{57, 65, 37, true, 37}, LoadCase{255, 65, 37, true, 37},
                                           LoadCase{256, -1, 0, false, 0}),
                         [](const ::testing::TestParamInfo<LoadCase>& testCase) {
                           // GoogleTest needs a unique name made of letters and digits for each
                           // case, and the version number alone provides the difference.
                           return "Version" + std::to_string(testCase.param.version);
                         });

TEST_F(PluginTest, RegistersEveryFunctionInAscendingOrderWithItsBounds) {
  LoadPlugin();
  struct Row {
    int id;
    const char* name;
    int min, max;
  };
  // The ids are not contiguous: 188, 199 and 205 have no function. A minimum below the maximum
  // marks optional arguments, as in the upload function, which takes three and up to two more.
  const Row rows[] = {
      {150, "KVTL_Version", 0, 1},
      {151, "KVTL_SGetStatus", 0, 0},
      {180, "KVTL_BeginSession", 0, 1},
      {181, "KVTL_Authorize", 1, 1},
      {182, "KVTL_EndSession", 0, 0},
      {183, "KVTL_RqNew", 2, 2},
      {184, "KVTL_RqSetFieldValue", 2, 2},
      {185, "KVTL_RqAddRelatedRecord", 1, 1},
      {186, "KVTL_RqCloseRelatedRecord", 0, 0},
      {187, "KVTL_RqExecute", 0, 0},
      {189, "KVTL_RsOpenFirstRecord", 0, 0},
      {190, "KVTL_RsOpenNextRecord", 0, 0},
      {191, "KVTL_RsGetFirstFieldValue", 1, 1},
      {192, "KVTL_RsOpenFirstRelatedRecord", 1, 1},
      {193, "KVTL_RsOpenNextRelatedRecord", 0, 0},
      {194, "KVTL_RsCloseRelatedRecord", 0, 0},
      {195, "KVTL_SCountEntities", 1, 1},
      {196, "KVTL_SGetXML", 1, 1},
      {197, "KVTL_SSaveSessionInfo", 0, 0},
      {198, "KVTL_SLoadSessionInfo", 1, 1},
      {200, "KVTL_RsUseJSON", 1, 1},
      {201, "KVTL_RsUseXML", 1, 1},
      {202, "KVTL_RqUseJSON", 1, 1},
      {203, "KVTL_RqUseXML", 1, 1},
      {204, "KVTL_SGetJSON", 1, 1},
      {206, "KVTL_RefreshSession", 0, 0},
      {207, "KVTL_LogSet", 0, 1},
      {208, "KVTL_LogClear", 0, 0},
      {209, "KVTL_SSetMinorVersion", 1, 1},
      {210, "KVTL_SGetMinorVersion", 0, 0},
      {211, "KVTL_RqAddRequestToBatch", 0, 0},
      {212, "KVTL_RsOpenFirstBatchRecord", 0, 0},
      {213, "KVTL_RsOpenNextBatchRecord", 0, 0},
      {214, "KVTL_SClearBatchQueues", 1, 1},
      {215, "KVTL_SUploadAttachment", 3, 5},
      {216, "KVTL_SDownloadAttachment", 2, 3},
      {217, "KVTL_SSendInvoice", 2, 2},
  };
  // The host's functions and the rows are walked in step, so a missing, additional or misplaced
  // function shows up as a mismatch at its position and in the rows after it.
  auto it = host().functions().begin();
  for (const Row& row : rows) {
    // Guards the dereference below: with fewer functions than rows the iterator would already be
    // at the end.
    ASSERT_NE(it, host().functions().end());
    const fmhost::Registration& r = it->second;
    EXPECT_EQ(r.id, row.id);
    EXPECT_EQ(r.name, row.name);
    EXPECT_EQ(r.minArgs, row.min) << row.name;
    EXPECT_EQ(r.maxArgs, row.max) << row.name;
    EXPECT_FALSE(r.description.empty()) << row.name;
    EXPECT_EQ(r.scriptStepName, row.name);
    // Comparing one character more than the name includes the opening parenthesis, so a prototype
    // for a longer name that merely starts the same is not accepted.
    EXPECT_EQ(r.prototype.compare(0, r.name.size() + 1, r.name + "("), 0) << r.prototype;
    ++it;
  }
  // Catches functions registered beyond the last row, which the loop would not reach.
  EXPECT_EQ(it, host().functions().end());
}

TEST_F(PluginTest, UnloadWithdrawsEveryFunctionAndScriptStep) {
  // Version 57 is the lowest one that registers script steps, so the unload has both kinds to
  // withdraw.
  LoadPlugin(57);
  // Shows that the registry was filled before the unload. Without this, the checks for emptiness
  // could pass after a load that registered nothing.
  ASSERT_NE(host().Find("KVTL_SSendInvoice"), nullptr);
  host().Unload();
  EXPECT_TRUE(host().functions().empty());
  EXPECT_EQ(host().scriptStepCount(), 0u);
}

TEST_F(PluginTest, IgnoresOtherMessages) {
  LoadPlugin();
  host().SendMessage(1);  // idle
  host().SendMessage(5);  // preferences
  // The call after the messages shows that the plug-in is still loaded and answering.
  EXPECT_EQ(Call("KVTL_Version", {"Short"}), "3.0.1.3");
}

// Each definition, byte for byte.
TEST_F(PluginTest, ScriptStepDefinitions) {
  LoadPlugin(57);
  const std::string results = R"(<parameter type="target" label="Results" showinline="true"/>)";
  // Wraps the parameters in the outer element and puts the result target first, so step("") is the
  // complete definition for a function without arguments.
  auto step = [&](const std::string& params) { return "<pluginstep>" + results + params + "</pluginstep>"; };
  // Builds one text parameter, where id is the zero-based position of the argument: calc("Field
  // Value", 1) describes the second one. It fits only definitions with exactly this attribute
  // order and spelling. Others put the label before showinline or write the datatype as "text",
  // and since the comparison is exact they are spelled out in the rows.
  auto calc = [](const char* label, int id) {
    return std::string(R"(<parameter type="calc" showinline="true" label=")") + label +
           R"(" datatype="Text" ID=")" + std::to_string(id) + R"("/>)";
  };
  struct Row {
    int id;
    std::string definition;
  };
  // The two attachment rows use the raw string delimiter x because their labels contain
  // "(Optional)" followed by a quote, and that pair of characters would end a plain raw string
  // early.
  const Row rows[] = {
      {151, step("")},
      {213, step("")},
      {150,
       step(
           R"(<parameter type="list" showinline="true" label="Version Type" default="0" ID="0"><value ID="0">Please Select</value><value ID="1">Short</value><value ID="2">Long</value></parameter>)")},
      {180,
       step(
           R"(<parameter type="bool" showinline="true" label="Use Sandbox Company" default="false" ID="0"/>)")},
      {181,
       step(
           R"(<parameter type="calc" showinline="true" label="Authorization Session String" datatype="text" ID="0"/>)")},
      {183, step(calc("Operation", 0) + calc("Entity Type", 1))},
      {184, step(calc("Field Name", 0) + calc("Field Value", 1))},
      {185, step(calc("Record Type", 0))},
      {192, step(calc("Record Type", 0))},
      {191, step(calc("Field Name", 0))},
      {195, step(calc("Entity Type", 0))},
      {196, step(calc("XML Document Type", 0))},
      {198, step(calc("Session Info String", 0))},
      {200, step(calc("JSON", 0))},
      {203, step(calc("XML", 0))},
      {204, step(calc("JSON Type", 0))},
      {207, step(R"(<parameter type="bool" showinline="true" label="Enable Log" default="false" ID="0"/>)")},
      {209,
       step(R"(<parameter type="calc" label="Minor Version" showinline="true" datatype="Text" ID="0"/>)")},
      {214, step(R"(<parameter type="calc" label="Queue Type" showinline="true" datatype="Text" ID="0"/>)")},
      {215,
       step(
           R"x(<parameter type="calc" label="For Entity Type" showinline="true" datatype="Text" ID="0"/><parameter type="calc" label="Entity ID" showinline="true" datatype="Text" ID="1"/><parameter type="calc" label="Attachable Source" showinline="true" datatype="Text" ID="2"/><parameter type="bool" label="Source From Container" showinline="true" default="false" ID="3"/><parameter type="calc" label="File Name (Optional)" showinline="true" datatype="Text" ID="4"/>)x")},
      {216,
       step(
           R"x(<parameter type="calc" label="Attachable ID" showinline="true" datatype="Text" ID="0"/><parameter type="calc" label="File Path (Optional)" showinline="true" datatype="Text" ID="1"/><parameter type="bool" label="Save to Container" showinline="true" default="false" ID="2"/>)x")},
      {217,
       step(
           R"(<parameter type="calc" label="Invoice ID" showinline="true" datatype="Text" ID="0"/><parameter type="calc" label="Recipient Email" showinline="true" datatype="Text" ID="1"/>)")},
  };
  for (const Row& row : rows) {
    // Looks each row up by id, so the order of the rows does not matter here. The cast gives the
    // id the key type of the host's table.
    auto it = host().functions().find(static_cast<fmx::int16>(row.id));
    ASSERT_NE(it, host().functions().end()) << row.id;
    EXPECT_EQ(it->second.scriptStepDefinition, row.definition) << row.id;
  }
}

TEST_F(PluginTest, ScriptStepCallsTheSameFunction) {
  LoadPlugin(57);
  fmhost::CallOptions viaStep;
  // Sends the call through the registered script step instead of the function, and the answer must
  // be the same as for a direct call.
  viaStep.scriptStep = true;
  EXPECT_EQ(Call("KVTL_Version", {"Short"}, viaStep), "3.0.1.3");
}

}  // namespace
