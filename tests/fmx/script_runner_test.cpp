/*
 * Feeds scripts of plug-in calls to a ScriptRunner and compares its status, output and messages
 * with expected text. A script is checked as a whole before it starts: a bad line gives status 2
 * and no output, whereas a call that fails while running gives an error line and the script goes
 * on with status 0. Most tests use a new runner for each script, and one keeps a runner to see its
 * variables last. The remaining tests look at the pieces below the runner: the JSON result line,
 * the gzip container and Base64.
 */
#include "tools/fmhost/script_runner.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <jansson.h>
#include <zlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/fmhost/output_format.h"
#include "tools/fmhost/values.h"

namespace {

struct Outcome {
  // 0 when the script ran, even if calls in it failed; 2 when it was turned down before running.
  int status;
  std::string out, err;
};

class ScriptRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dates are written in the system locale of this copy of the value code.
    fmx::Locale::SetSystemLocaleName("en_US");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no script runs on a host
    // that is not loaded.
    ASSERT_TRUE(host_.Open(nullptr));
    ASSERT_EQ(host_.Load(65), 65);
    // The temporary stream closes at the end of the statement, so the five bytes are on disk
    // before a script reads them.
    std::ofstream(note_, std::ios::binary) << "hello";
  }
  void TearDown() override { fmx::Locale::SetSystemLocaleName(""); }

  // Builds a new runner for each call, so variables do not carry over from one case to the next.
  // The presets show both spellings SetVariable accepts: "pre" is read in a script as $pre, while
  // "$$g" is given with its signs.
  Outcome Run(const std::string& script, fmhost::ScriptOptions options = {}) {
    fmhost::ScriptRunner runner(host_, options);
    runner.SetVariable("pre", fmhost::TextValue("p"));
    runner.SetVariable("$$g", fmhost::NumberValue(5));
    std::istringstream in(script);
    std::ostringstream out, err;
    int status = runner.Run(in, out, err);
    return {status, out.str(), err.str()};
  }
  std::string WithNote(std::string script) {
    // The search starts from the front after each replacement, so the path put in must not itself
    // contain "NOTE", or the loop would not end.
    for (size_t p; (p = script.find("NOTE")) != std::string::npos;) script.replace(p, 4, note_);
    return script;
  }

  // The members are initialized in this order; note_ calls dir_ and so has to come after it.
  fmhost::PluginHost host_{TEST_BUNDLE_DIR};
  ScratchDir dir_{"fmhost_script"};
  const std::string note_ = dir_.File("note.txt");
};

// TP_Describe writes the type and value of each argument it receives, which makes visible what the
// parser built from the script. A nested call hands on its result with its type, and output is
// written for the outermost call of a line alone.
TEST_F(ScriptRunnerTest, ArgumentsInFileMakerNotation) {
  struct Case {
    const char* script;
    const char* out;
  };
  const std::vector<Case> cases = {
      {R"(TP_Describe ( "a\"b\\c\nd\te\r" ))", "line 1: TP_Describe = \"text:a\\\"b\\\\c\\nd\\te\\r\"\n"},
      {"TP_Describe ( 12 ; -3.5 ; 1e3 ; .5 ; +2 )",
       "line 1: TP_Describe = \"number:12|number:-3.5|number:1000|number:0.5|number:2\"\n"},
      {"TP_Describe", "line 1: TP_Describe = \"\"\n"},
      {"TP_Describe ( )", "line 1: TP_Describe = \"\"\n"},
      {"TP_Describe ( TP_Echo ( \"x\" ) ; TP_Count ( 1 ; 2 ) )",
       "line 1: TP_Describe = \"text:x|number:2\"\n"},
      {"$a = TP_Echo ( \"v\" )\nTP_Describe ( $a ; $unset ; $$g ; $pre )",
       "line 1: TP_Echo = \"v\"\nline 2: TP_Describe = \"text:v|text:|number:5|text:p\"\n"},
      {"TP_Describe ( Date ( 3 ; 5 ; 2024 ) ; Time ( 9 ; 7 ; 3 ) ; "
       "Timestamp ( Date ( 3 ; 5 ; 2024 ) ; Time ( 9 ; 7 ; 3 ) ) ; date ( 13 ; 1 ; 2023 ) ; Time ( 0 ; 90 ; "
       "0 ) )",
       "line 1: TP_Describe = \"date:2024-03-05|time:09:07:03|timestamp:2024-03-05T09:07:03|date:2024-01-01|"
       "time:01:30:00\"\n"},
      {"# a comment\n\n   \nstep TP_Echo ( \"s\" )\n", "line 4: TP_Echo = \"step:s\"\n"},
      {"$r = step TP_Echo ( 1 )\nTP_Echo ( $r )",
       "line 1: TP_Echo = \"step:1\"\nline 2: TP_Echo = \"step:1\"\n"},
      {"TP_Count ( 1 ; 2 ; 3 )\nTP_Count ( 1 )",
       "line 1: TP_Count: error: TP_Count takes 1 to 2 arguments, not 3: not delivered\nline 2: TP_Count = "
       "1\n"},
      {"step TP_Count ( 1 )", "line 1: TP_Count: error: TP_Count has no script step\n"},
      {"TP_Describe ( TP_Count )",
       "line 1: TP_Describe: error: TP_Count takes 1 to 2 arguments, not 0: not "
       "delivered\n"},
      {"TP_Echo ( Date ( 2 ; 30 ; 2024 ) )", "line 1: TP_Echo = date \"3/1/2024\"\n"},
      {"TP_Echo ( Timestamp ( \"3/5/2024\" ; \"9:07:03\" ) )",
       "line 1: TP_Echo = timestamp \"3/5/2024 9:07:03\"\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.script);
    EXPECT_EQ(o.status, 0) << c.script << "\n" << o.err;
    EXPECT_EQ(o.out, c.out) << c.script;
  }

  // The raw string is interrupted because escapes are not processed inside one, and the accented
  // letter has to arrive as its two UTF-8 bytes. The semicolon and parenthesis inside the quotes
  // belong to the text and do not end the argument.
  Outcome literal = Run(R"(TP_Describe("x;y)z" ; "" ; "caf)"
                        "\xC3\xA9"
                        R"("))");
  EXPECT_EQ(literal.out, "line 1: TP_Describe = \"text:x;y)z|text:|text:caf\xC3\xA9\"\n");

  Outcome files =
      Run(WithNote("TP_Describe ( File ( \"NOTE\" ) ; ZLib ( \"NOTE\" ) ; file ( TP_Echo ( \"NOTE\" ) ) )"));
  EXPECT_EQ(files.status, 0) << files.err;
  // FILE=5 is the length of "hello" and FNAM=8 that of "note.txt". The compressed size is left
  // open, as it depends on the compressor. The third argument shows that a path may come from a
  // nested call.
  EXPECT_NE(files.out.find("\"container:FILE=5,FNAM=8|container:ZLIB="), std::string::npos) << files.out;
  EXPECT_NE(files.out.find("|container:FILE=5,FNAM=8\""), std::string::npos) << files.out;

  // The file is read when its line runs, not when the script is checked, so a missing one costs
  // just that line and the next still runs.
  Outcome missing = Run("TP_Echo ( File ( \"/nonexistent/x.pdf\" ) )\nTP_Echo ( 1 )");
  EXPECT_EQ(missing.status, 0);
  EXPECT_NE(missing.out.find("line 1: TP_Echo: error: File: read /nonexistent/x.pdf: "), std::string::npos);
  EXPECT_NE(missing.out.find("line 2: TP_Echo = 1\n"), std::string::npos);
}

TEST_F(ScriptRunnerTest, BadLinesAndUnknownFunctionsStopTheScriptBeforeItRuns) {
  struct Case {
    std::string script;
    std::string err;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"TP_Nope ( 1 )", "line 2: unknown function TP_Nope"},
      {"TP_Echo ( 1 )\nTP_Nope ( 1 )\nTP_Echo ( 1 )\nTP_Nope ( 1 )", "line 3: unknown function TP_Nope"},
      {"TP_Describe ( TP_Nope )", "line 2: unknown function TP_Nope"},
      {"step TP_Nope", "line 2: unknown function TP_Nope"},
      {"TP_Describe ( \"unterminated )", "line 2: unterminated string"},
      {"TP_Describe ( \"\\q\" )", "line 2: unknown escape \\q"},
      {"TP_Describe ( 1 ; )", "line 2: unexpected \")\""},
      {"TP_Describe ( 1 ", "line 2: expected \";\" or \")\""},
      {"TP_Describe ( 1 ) extra", "line 2: unexpected text after the call"},
      {"$x TP_Echo ( 1 )", "line 2: expected \"=\" after $x"},
      {"$ = TP_Echo ( 1 )", "line 2: expected a variable name"},
      {"\"literal\"", "line 2: expected a function call"},
      {"Date ( 1 ; 2 ; 2024 )", "line 2: Date is no plug-in function"},
      {"TP_Describe ( Date ( 1 ; 2 ) )", "line 2: Date takes 3 arguments"},
      {"TP_Describe ( 1e999 )", "line 2: number out of range"},
      {"TP_Describe ( @ )", "line 2: unexpected \"@\""},
      {"TP_Describe ( ( 1 ) )", "line 2: unexpected \"(\""},
      {[] {
         std::string s = "TP_Describe";
         // None of the 5000 parentheses is closed, so getting the depth message shows that the
         // limit is met before the end of the line is.
         for (int i = 0; i < 5000; ++i) s += " ( TP_Echo";
         return s;
       }(),
       "line 2: arguments nested too deeply"},
      // The loop steps: out of place, malformed, or holding a line that is no statement.
      {"Loop\nTP_Echo ( 1 ;\nEnd Loop", "line 3: unexpected end of line"},
      {"Loop\nLoop\nExit Loop If [ TP_Nope = 1 ]\nEnd Loop\nEnd Loop", "line 4: unknown function TP_Nope"},
      {"End Loop", "line 2: End Loop without a Loop"},
      {"Exit Loop If [ 1 = 1 ]", "line 2: Exit Loop If outside a Loop"},
      {"Loop\nLoop\nEnd Loop", "line 2: Loop without an End Loop"},
      {"Loop\nExit Loop If $x = 1\nEnd Loop", "line 3: expected \"[\" after Exit Loop If"},
      {"Loop\nExit Loop If [ $x ]\nEnd Loop", "line 3: expected \"=\", \"\xE2\x89\xA0\" or \"<>\""},
      {"Loop\nExit Loop If [ $x = 1\nEnd Loop", "line 3: expected \"]\""},
      {"Loop\nExit Loop If [ $x = ]\nEnd Loop", "line 3: unexpected \"]\""},
      {"Loop\nExit Loop If [ 1 = 1 ] 2\nEnd Loop", "line 3: unexpected text after \"]\""},
      {"Loop ;\nEnd Loop", "line 2: unexpected text after the call"},
  };
  for (const Case& c : cases) {
    // The valid call in front must print nothing either, which shows that the check covers all
    // lines before the first one runs.
    Outcome o = Run("TP_Echo ( \"before\" )\n" + c.script + "\nTP_Echo ( \"after\" )\n");
    // The cut at 60 characters keeps the deeply nested script out of the failure message.
    EXPECT_EQ(o.status, 2) << c.script.substr(0, 60);
    EXPECT_EQ(o.out, "") << c.script.substr(0, 60);
    EXPECT_NE(o.err.find(c.err), std::string::npos) << c.script.substr(0, 60) << "\n" << o.err;
  }
}

// Output carries the line number in the script, so a line inside a loop shows the same number on
// each pass. Calls inside a condition print nothing unless they fail.
TEST_F(ScriptRunnerTest, LoopsInFileMakerNotation) {
  struct Case {
    const char* name;
    std::string script;
    std::string out;
  };
  // TP_Walk keeps a position for each name inside the plug-in and starts again after "END". The
  // cases use different names and walk each to its end, so none depends on where another stopped.
  // In the second case the walk gives "1" on the first pass and "END" on the next, which equals
  // "end", hence two lines of "pass". In the nested case the inner walk starts at "1" again for
  // the second outer record. The last case must leave the loop on the error, as its condition
  // would fail the same way on each pass.
  const std::vector<Case> cases = {
      {"a walk until END",
       "TP_Echo ( \"start\" )\n"
       "Loop\n"
       "  $r = TP_Walk ( \"a\" ; 3 )\n"
       "  Exit Loop If [ $r = \"END\" ]\n"
       "  TP_Echo ( $r )\n"
       "End Loop\n"
       "TP_Echo ( \"done\" )",
       "line 1: TP_Echo = \"start\"\n"
       "line 3: TP_Walk = \"1\"\nline 5: TP_Echo = \"1\"\n"
       "line 3: TP_Walk = \"2\"\nline 5: TP_Echo = \"2\"\n"
       "line 3: TP_Walk = \"3\"\nline 5: TP_Echo = \"3\"\n"
       "line 3: TP_Walk = \"END\"\n"
       "line 7: TP_Echo = \"done\"\n"},
      {"the call in the condition, text compared without regard to case",
       "Loop\nTP_Echo ( \"pass\" )\nexit loop if [ \"end\" = TP_Walk ( \"b\" ; 1 ) ]\nend loop",
       "line 2: TP_Echo = \"pass\"\nline 2: TP_Echo = \"pass\"\n"},
      {"an exit on the first pass",
       "Loop\nExit Loop If [ 1 = 1.0 ]\nTP_Echo ( \"never\" )\nEnd Loop\nTP_Echo ( 2 )",
       "line 5: TP_Echo = 2\n"},
      {"\xE2\x89\xA0 and <>",
       "Loop\n$r = TP_Walk ( \"c\" ; 1 )\nExit Loop If [ $r \xE2\x89\xA0 \"1\" ]\nEnd Loop\n"
       "Loop\nExit Loop If [ TP_Count ( 1 ; 2 ) <> 3 ]\nEnd Loop\nTP_Echo ( $r )",
       "line 2: TP_Walk = \"1\"\nline 2: TP_Walk = \"END\"\nline 8: TP_Echo = \"END\"\n"},
      {"nested loops, each Exit Loop If leaving its own",
       "Loop\n"
       "  $o = TP_Walk ( \"outer\" ; 2 )\n"
       "  Exit Loop If [ $o = \"END\" ]\n"
       "  Loop\n"
       "    $i = TP_Walk ( \"inner\" ; 2 )\n"
       "    Exit Loop If [ $i = \"END\" ]\n"
       "    TP_Describe ( $o ; $i )\n"
       "  End Loop\n"
       "End Loop",
       "line 2: TP_Walk = \"1\"\n"
       "line 5: TP_Walk = \"1\"\nline 7: TP_Describe = \"text:1|text:1\"\n"
       "line 5: TP_Walk = \"2\"\nline 7: TP_Describe = \"text:1|text:2\"\n"
       "line 5: TP_Walk = \"END\"\n"
       "line 2: TP_Walk = \"2\"\n"
       "line 5: TP_Walk = \"1\"\nline 7: TP_Describe = \"text:2|text:1\"\n"
       "line 5: TP_Walk = \"2\"\nline 7: TP_Describe = \"text:2|text:2\"\n"
       "line 5: TP_Walk = \"END\"\n"
       "line 2: TP_Walk = \"END\"\n"},
      {"lines written out word for word, loops among them, each with its own line and partners",
       "$r = TP_Walk ( \"d\" ; 2 )\nTP_Echo ( $r )\n$r = TP_Walk ( \"d\" ; 2 )\n  TP_Echo ( $r )  \n"
       "Loop\nExit Loop If [ 1 = 1 ]\nEnd Loop\nLoop\nExit Loop If [ 1 = 1 ]\nEnd Loop\n"
       "$r = TP_Walk ( \"d\" ; 2 )\nTP_Echo ( $r )",
       "line 1: TP_Walk = \"1\"\nline 2: TP_Echo = \"1\"\nline 3: TP_Walk = \"2\"\nline 4: TP_Echo = \"2\"\n"
       "line 11: TP_Walk = \"END\"\nline 12: TP_Echo = \"END\"\n"},
      {"a condition that cannot be evaluated ends its loop",
       "Loop\nExit Loop If [ TP_Count = 0 ]\nEnd Loop\nTP_Echo ( 1 )",
       "line 2: Exit Loop If: error: TP_Count takes 1 to 2 arguments, not 0: not delivered\n"
       "line 4: TP_Echo = 1\n"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(c.script);
    EXPECT_EQ(o.status, 0) << c.name << "\n" << o.err;
    EXPECT_EQ(o.out, c.out) << c.name;
  }
}

// A runner keeps its variables from one script to the next, those set from outside among them; a variable
// first named by a later script starts as the empty text, and a failed call leaves the old value.
TEST_F(ScriptRunnerTest, VariablesLastFromOneScriptToTheNext) {
  // One runner for the whole test; the Run of the fixture would start with new variables each
  // time.
  fmhost::ScriptRunner runner(host_, {});
  auto run = [&](const std::string& script) {
    std::istringstream in(script);
    std::ostringstream out, err;
    EXPECT_EQ(runner.Run(in, out, err), 0) << err.str();
    return out.str();
  };
  runner.SetVariable("pre", fmhost::TextValue("p"));
  // The second assignment fails because its call is not delivered, so $a must still be "one" in
  // the next script.
  EXPECT_EQ(run("$a = TP_Echo ( \"one\" )\n$a = TP_Count"),
            "line 1: TP_Echo = \"one\"\n"
            "line 2: TP_Count: error: TP_Count takes 1 to 2 arguments, not 0: not delivered\n");
  runner.SetVariable("$b", fmhost::NumberValue(2));
  EXPECT_EQ(run("TP_Describe ( $a ; $b ; $new ; $pre )\n$pre = TP_Echo ( 3 )"),
            "line 1: TP_Describe = \"text:one|number:2|text:|text:p\"\nline 2: TP_Echo = 3\n");
  // A script may assign to a variable set from outside, and the type changes with it: $pre was
  // text and is now a number.
  EXPECT_EQ(run("TP_Describe ( $pre )"), "line 1: TP_Describe = \"number:3\"\n");
}

TEST_F(ScriptRunnerTest, JsonLines) {
  fmhost::ScriptOptions json;
  json.json = true;
  struct Case {
    std::string script;
    std::string out;
  };
  // Numbers and dates are written as JSON strings, so the type field is what tells a number 0 from
  // a text "0". A container becomes an object with one entry per stream: the file's bytes in
  // Base64, "hello" giving "aGVsbG8=", and its name as plain text. The code field is left out when
  // the code is 0.
  const std::vector<Case> cases = {
      {"TP_Echo ( \"0\" )", R"({"line":1,"function":"TP_Echo","type":"text","result":"0"})"},
      {"TP_Echo ( \"a\\\"\\n\" )", R"({"line":1,"function":"TP_Echo","type":"text","result":"a\"\n"})"},
      {"TP_Count ( 1 ; 2 )", R"({"line":1,"function":"TP_Count","type":"number","result":"2"})"},
      {"TP_Echo ( -0.25 )", R"({"line":1,"function":"TP_Echo","type":"number","result":"-0.25"})"},
      {"TP_Echo ( File ( \"NOTE\" ) )",
       R"({"line":1,"function":"TP_Echo","type":"container","result":{"FILE":"aGVsbG8=","FNAM":"note.txt"}})"},
      {"TP_Echo ( Date ( 3 ; 5 ; 2024 ) )",
       R"({"line":1,"function":"TP_Echo","type":"date","result":"3/5/2024"})"},
      {"TP_Count",
       R"({"line":1,"function":"TP_Count","type":"error","error":"TP_Count takes 1 to 2 arguments, not 0: not delivered"})"},
      {"TP_Throw",
       R"({"line":1,"function":"TP_Throw","type":"error","error":"TP_Throw: exception escaped the function: test failure"})"},
  };
  for (const Case& c : cases) {
    Outcome o = Run(WithNote(c.script), json);
    EXPECT_EQ(o.status, 0) << o.err;
    // Each result takes exactly one line, so a line break inside a text has to be escaped.
    EXPECT_EQ(o.out, c.out + "\n");
  }
}

// The JSON lines are written without a JSON library; each must be what Jansson writes for the same object.
TEST_F(ScriptRunnerTest, JsonLinesAreWhatJanssonWrites) {
  std::vector<std::string> texts = {
      "",
      "plain",
      "q\"b\\s/",
      std::string("\x01\x02\x1f\x7f\b\f\n\r\t", 9),
      "caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x98\x80",
      std::string(5000, 'x') + "\"",
  };
  // Texts of up to nine units with one that needs care at each place: the quoting reads units in groups.
  for (const char* special : {"\x01", "\x1f", "\"", "\\", "\x7f", " ", "~", "\xC3\xA9", "\xE2\x82\xAC"}) {
    // The length counts the special character as one place, even where it takes two or three
    // bytes. Length 3 with the special at 1 gives "a", the special, "b". Nine specials at 45
    // places each make 405 texts.
    for (size_t length = 1; length <= 9; ++length) {
      for (size_t at = 0; at < length; ++at) {
        texts.push_back(std::string(at, 'a') + special + std::string(length - at - 1, 'b'));
      }
    }
  }
  for (const std::string& text : texts) {
    fmhost::CallResult result;
    result.delivered = true;
    result.result = fmhost::TextValue(text);
    // A code other than 0 makes the line carry its code field, which comes after the result.
    result.code = -7;
    json_t* object = json_object();
    json_object_set_new(object, "line", json_integer(12));
    json_object_set_new(object, "function", json_string("TP_Echo"));
    json_object_set_new(object, "type", json_string("text"));
    // Jansson accepts only valid UTF-8 here, so the texts above have to be valid. The explicit
    // length avoids relying on a terminator.
    json_object_set_new(object, "result", json_stringn(text.data(), text.size()));
    json_object_set_new(object, "code", json_integer(-7));
    // The keys are written in the order they were set above, without spaces, so that order has to
    // match the field order of ResultLine.
    char* expected = json_dumps(object, JSON_COMPACT | JSON_PRESERVE_ORDER);
    EXPECT_EQ(fmhost::ResultLine(12, "TP_Echo", result, true), expected) << text.substr(0, 20);
    // The string from json_dumps belongs to the caller. The values were handed over to the object
    // by the _new calls, so releasing the object releases them too.
    free(expected);
    json_decref(object);
  }
}

// With the bounds off, three arguments reach TP_Count, which answers 3 with code 7. The option
// also holds for nested calls: the inner TP_Count runs without arguments and gives the number 0
// instead of an error, and as its code is 0 the second line has no code field.
TEST_F(ScriptRunnerTest, NoBoundsDeliversToTheFunctionsOwnCheck) {
  fmhost::ScriptOptions options;
  options.json = true;
  options.noBounds = true;
  Outcome o = Run("TP_Count ( 1 ; 2 ; 3 )\nTP_Describe ( TP_Count )", options);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out,
            "{\"line\":1,\"function\":\"TP_Count\",\"type\":\"number\",\"result\":\"3\",\"code\":7}\n"
            "{\"line\":2,\"function\":\"TP_Describe\",\"type\":\"text\",\"result\":\"number:0\"}\n");
}

TEST_F(ScriptRunnerTest, ZLibContainerHoldsTheGzipOfTheFile) {
  fmx::Data container;
  std::string error;
  ASSERT_TRUE(fmhost::ZLibContainer(note_, &container, &error)) << error;
  const fmx::BinaryData& binary = container.GetBinaryData();
  ASSERT_EQ(binary.GetCount(), 1);
  ASSERT_EQ(binary.GetType(0), fmx::QuadChar("ZLIB"));
  // A copy, because zlib's next_in is given a pointer to bytes that are not const.
  std::vector<unsigned char> zipped = *binary.Stream(0);
  ASSERT_GE(zipped.size(), 2u);
  EXPECT_EQ(zipped[0], 0x1F);  // the gzip magic
  EXPECT_EQ(zipped[1], 0x8B);

  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib expect a gzip header and trailer instead of
  // its own format.
  ASSERT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  unsigned char out[64];
  stream.next_in = zipped.data();
  stream.avail_in = static_cast<uInt>(zipped.size());
  stream.next_out = out;
  stream.avail_out = sizeof out;
  // Z_FINISH asks for everything in one call and gives Z_STREAM_END only if the whole output fits;
  // 64 bytes are plenty for the five expected.
  EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), stream.total_out), "hello");
  inflateEnd(&stream);

  // A directory is refused with a message that says so, instead of giving an empty container.
  EXPECT_FALSE(fmhost::ZLibContainer(dir_.path(), &container, &error));
  EXPECT_NE(error.find("is a directory"), std::string::npos);
}

TEST(Base64Test, Rfc4648Vectors) {
  // One byte left over gives two padding signs, two give one, and a full group of three gives
  // none. The last case has bytes above 0x7F: FF FE splits into the six-bit values 63, 63 and 56,
  // which are "/", "/" and "4", plus one padding sign.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFF\xFE", "//4="},
  };
  for (const auto& [bytes, text] : cases) {
    // Going through unsigned char keeps the byte 0xFF at 255 where plain char is signed.
    EXPECT_EQ(fmhost::Base64(std::vector<unsigned char>(bytes.begin(), bytes.end())), text);
  }
}

}  // namespace
