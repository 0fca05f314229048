// Ids as the service makes them: numbers in a request read as their text, and Ids of 19 digits issued and
// read, past what a client that reads them as doubles keeps.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

// Sends Ids as JSON numbers and Ids too long for a double, and checks that they come back digit
// for digit as text. The fixture's entity parses an answer into a holder owned by the caller,
// because the pointer it returns is borrowed from that tree. The long-Id test depends on its
// order: the seed call sets the next Id, the upload takes it, and the customer created afterwards
// takes the one after it.
const char kRecordedId[] = "5000000000000503624";  // the recorded upload's Attachable

class IdsTest : public EmulatorTest {
 protected:
  // Filling a holder again releases the tree it held, so an entity that is still to be read needs
  // a holder of its own.
  const json_t* entity(const Answer& answer, const char* name, JsonPtr* holder) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    *holder = answer.json();
    return json_object_get(holder->get(), name);
  }
  // The multipart body is written by hand: a blank line parts the headers from the content, and
  // the last boundary needs its closing two dashes.
  Answer upload() {
    const std::string boundary = "b0undary";
    std::string body =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file_metadata_01\"\r\nContent-Type: "
        "application/json\r\n\r\n{\"AttachableRef\":[{\"EntityRef\":{\"type\":\"Invoice\","
        "\"value\":\"130\"}}],\"FileName\":\"no_detail.xml\",\"ContentType\":\"text/xml\"}\r\n--" +
        boundary +
        "\r\nContent-Disposition: form-data; name=\"file_content_01\"; "
        "filename=\"no_detail.xml\"\r\nContent-Type: text/xml\r\n\r\n<a/>\r\n--" +
        boundary + "--\r\n";
    return post(api("upload"), body, "multipart/form-data; boundary=" + boundary, bearer());
  }
};

TEST_F(IdsTest, NumbersWhereTheServiceHoldsTextAreReadAsText) {
  JsonPtr holder;
  const json_t* customer =
      entity(api_post("customer", R"({"DisplayName":"Numbered Ids"})"), "Customer", &holder);
  std::string id = str(customer, "Id");
  JsonPtr updated_holder;
  // The Id goes in without quotes, as a JSON number. The note is a real change, so the token goes
  // from 0 to 1.
  const json_t* updated = entity(
      api_post("customer", "{\"Id\":" + id + ",\"SyncToken\":0,\"sparse\":true,\"Notes\":\"by number\"}"),
      "Customer", &updated_holder);
  EXPECT_EQ(str(updated, "Id"), id);
  EXPECT_EQ(str(updated, "SyncToken"), "1");

  JsonPtr invoice_holder;
  const json_t* invoice =
      entity(api_post("invoice", R"({"Line":[{"Amount":5,"DetailType":"SalesItemLineDetail",
      "SalesItemLineDetail":{"ItemRef":{"value":1}}}],"CustomerRef":{"value":59}})"),
             "Invoice", &invoice_holder);
  EXPECT_EQ(str(json_object_get(invoice, "CustomerRef"), "value"), "59");
  // The name was not in the request, so it shows that the number 59 found the stored customer.
  EXPECT_EQ(str(json_object_get(invoice, "CustomerRef"), "name"), "Bill Windsor");
}

TEST_F(IdsTest, NineteenDigitIdsAreIssuedAndRead) {
  ASSERT_EQ(post("/_emulator/seed", std::string(R"({"environment":"sandbox","nextId":)") + kRecordedId + "}")
                .status,
            200);
  Answer uploaded = upload();
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  // Searched in the raw answer, so that no JSON parsing on this side can touch the digits.
  EXPECT_NE(uploaded.body.find(std::string("\"Id\":\"") + kRecordedId + "\""), std::string::npos)
      << uploaded.body;

  JsonPtr holder;
  const json_t* read =
      entity(get(api(std::string("attachable/") + kRecordedId), {}, bearer()), "Attachable", &holder);
  EXPECT_EQ(str(read, "FileName"), "no_detail.xml");
  EXPECT_EQ(get(api(std::string("download/") + kRecordedId), {}, bearer()).status, 200);

  JsonPtr next_holder;
  const json_t* next =
      entity(api_post("customer", R"({"DisplayName":"After The Long One"})"), "Customer", &next_holder);
  const std::string next_id = str(next, "Id");
  EXPECT_EQ(next_id, "5000000000000503625");
  // Doubles of this size lie 1024 apart, so Ids ending in 624 and 625 round to the same one.
  EXPECT_EQ(std::stod(next_id), std::stod(kRecordedId)) << "as doubles the two Ids are one";

  JsonPtr page_holder;
  for (const std::string& id : {std::string(kRecordedId), next_id}) {
    // The second Id belongs to a customer, so it must find no attachment; compared as doubles, it
    // would find the upload.
    const json_t* page = query_response("select * from Attachable where Id = '" + id + "'", &page_holder);
    EXPECT_EQ(rows(page, "Attachable"), id == kRecordedId ? 1u : 0u) << id << ": Ids compare digit by digit";
  }
  // One digit more than the recorded Id, 20 in all, is refused as an invalid Id and not cut short.
  Answer too_long = get(api("customer/50000000000005036240"), {}, bearer());
  EXPECT_EQ(too_long.status, 400);
  EXPECT_NE(too_long.body.find("\"code\":\"2030\""), std::string::npos) << too_long.body;
  EXPECT_EQ(post("/_emulator/seed", R"({"environment":"sandbox","nextId":0})").status, 400);
}

}  // namespace
}  // namespace emulator_test
