// Multipart uploads, links, and the temporary download URL.
#include "tests/emulator/emulator_harness.h"

namespace emulator_test {
namespace {

const std::string kBoundary = "3F2504E0-4F89-11D3-9A0C-0305E82C3301";
// Bytes that trip a careless parser: line breaks, a fake delimiter prefix, NUL and high bytes.
const char kFileLiteral[] = "line one\r\n--3F2504E0 not a boundary\r\n\0\xff\xfe end";
// The explicit length keeps the NUL in the middle, where a plain conversion from the literal would
// stop, and the minus one drops the literal's own terminator. That makes 44 bytes. The second line
// begins like the real delimiter, "--3F2504E0", but goes on differently.
const std::string kFileBytes(kFileLiteral, sizeof kFileLiteral - 1);

// The JSON of the first part: one file linked to one entity. The values are pasted in unescaped,
// so they must need no JSON escaping.
std::string metadata(const char* entity_type, const char* id) {
  return std::string(R"({"AttachableRef":[{"EntityRef":{"type":")") + entity_type + R"(","value":")" + id +
         R"("}}],"FileName":"report card.bin","ContentType":"application/octet-stream"})";
}

// A body in the usual form; `eol` ends header lines, `after` follows each part's content.
std::string body(const std::string& meta, const std::string& eol, const std::string& after,
                 const std::string& part_length_header = "") {
  // Two parts and the closing delimiter, which differs from the others by its final "--". The
  // doubled eol is the blank line that ends a part's headers. A part_length_header goes among the
  // headers of the file part and must bring its own line ending.
  return "--" + kBoundary + eol + "Content-Disposition: form-data; name=\"file_metadata_01\"" + eol +
         "Content-Type: application/json" + eol + eol + meta + after + "--" + kBoundary + eol +
         "Content-Disposition: form-data; name=\"file_content_01\"; filename=\"report card.bin\"" + eol +
         part_length_header + "Content-Type: application/octet-stream" + eol + eol + kFileBytes + after +
         "--" + kBoundary + "--" + eol;
}

class AttachmentTest : public EmulatorTest {
 protected:
  // The caller gives the content type apart from the payload, so a test can make the two disagree
  // about the boundary.
  Answer upload(const std::string& payload, const std::string& content_type) {
    return post(api("upload?minorversion=75"), payload, content_type, bearer());
  }
  std::string fetch(const std::string& url, int* status) {
    std::string path = url.substr(url.find('/', std::string("http://").size()));
    Answer answer = get(path);
    *status = answer.status;
    return answer.body;
  }
};

TEST_F(AttachmentTest, UploadStoresTheExactBytesForEachBodyForm) {
  // The stored member is what a download must give back, which can differ from kFileBytes when a
  // line break belongs to the file. The last two cases send the same doubled line break: without a
  // part length one CRLF is kept as content, and with a Content-Length of 44 the file ends exactly
  // there.
  struct Case {
    const char* name;
    std::string payload;
    std::string content_type;
    std::string stored;
  } cases[] = {
      {"CRLF", body(metadata("Invoice", "130"), "\r\n", "\r\n"), "multipart/form-data; boundary=" + kBoundary,
       kFileBytes},
      {"LF only", body(metadata("Invoice", "130"), "\n", "\n"), "multipart/form-data; boundary=" + kBoundary,
       kFileBytes},
      {"quoted boundary", body(metadata("Invoice", "130"), "\r\n", "\r\n"),
       "multipart/form-data; boundary=\"" + kBoundary + "\"", kFileBytes},
      // Two line breaks after the content: the first is part of the file, as the multipart rules have it.
      {"double CRLF", body(metadata("Invoice", "130"), "\r\n", "\r\n\r\n"),
       "multipart/form-data; boundary=" + kBoundary, kFileBytes + "\r\n"},
      {"part Content-Length",
       body(metadata("Invoice", "130"), "\r\n", "\r\n\r\n",
            "Content-Length: " + std::to_string(kFileBytes.size()) + "\r\n"),
       "multipart/form-data; boundary=" + kBoundary, kFileBytes},
  };
  for (const Case& c : cases) {
    Answer answer = upload(c.payload, c.content_type);
    ASSERT_EQ(answer.status, 200) << c.name << "\n" << answer.body;
    // Owns the tree that attachable points into, so it has to live until the end of the loop body.
    JsonPtr json = answer.json();
    const json_t* attachable =
        json_object_get(json_array_get(json_object_get(json.get(), "AttachableResponse"), 0), "Attachable");
    // Jansson's getters answer null for a null argument, so one check covers a missing step
    // anywhere on the way down.
    ASSERT_NE(attachable, nullptr) << c.name << "\n" << answer.body;
    EXPECT_EQ(str(attachable, "FileName"), "report card.bin") << c.name;
    // Compared with the stored size and not with the payload's, so a line break kept or dropped
    // wrongly shows here as well as in the bytes.
    EXPECT_EQ(json_integer_value(json_object_get(attachable, "Size")),
              static_cast<long long>(c.stored.size()))
        << c.name;
    std::string id = str(attachable, "Id");
    EXPECT_EQ(str(attachable, "FileAccessUri"),
              std::string("/v3/company/") + kSandboxRealm + "/download/" + id);

    // The answer's body is the link itself, as plain text and not JSON. It and the TempDownloadUri
    // of the upload must both lead to the same bytes.
    Answer link = post(api("download/" + id + "?minorversion=75"), "", "application/json", bearer());
    ASSERT_EQ(link.status, 200) << c.name;
    int status = 0;
    EXPECT_EQ(fetch(link.body, &status), c.stored) << c.name;
    EXPECT_EQ(status, 200);
    EXPECT_EQ(fetch(str(attachable, "TempDownloadUri"), &status), c.stored) << c.name;
  }
}

// The request as a whole succeeds with 200, and the fault takes the place of the Attachable in its
// item, so a caller has to look inside the answer to learn that the link failed.
TEST_F(AttachmentTest, FailedLinkIsAFaultInsideTheAnswer) {
  Answer answer =
      upload(body(metadata("Estimate", "75"), "\r\n", "\r\n"), "multipart/form-data; boundary=" + kBoundary);
  ASSERT_EQ(answer.status, 200);
  JsonPtr json = answer.json();
  const json_t* fault =
      json_object_get(json_array_get(json_object_get(json.get(), "AttachableResponse"), 0), "Fault");
  ASSERT_NE(fault, nullptr) << answer.body;
  EXPECT_EQ(str(json_array_get(json_object_get(fault, "Error"), 0), "Detail"),
            "Business Validation Error: The entity Estimate 75 that you are trying to link does not exist. "
            "Estimate 75");
}

// Apart from the length mismatch, the cases start from a body that is accepted elsewhere, so the
// refusal comes from the one thing changed. The cut before the last delimiter removes the end mark
// but leaves both parts whole; the false part length says 3 where the file has 44 bytes.
TEST_F(AttachmentTest, MalformedBodiesAreRefused) {
  std::string good = body(metadata("Invoice", "130"), "\r\n", "\r\n");
  struct Case {
    const char* name;
    std::string payload;
    std::string content_type;
  } cases[] = {
      {"no boundary parameter", good, "multipart/form-data"},
      {"wrong boundary", good, "multipart/form-data; boundary=other"},
      {"no closing delimiter", good.substr(0, good.rfind("--" + kBoundary + "--")),
       "multipart/form-data; boundary=" + kBoundary},
      {"part length mismatch", body(metadata("Invoice", "130"), "\r\n", "\r\n", "Content-Length: 3\r\n"),
       "multipart/form-data; boundary=" + kBoundary},
      {"not multipart", good, "application/json"},
  };
  for (const Case& c : cases) EXPECT_EQ(upload(c.payload, c.content_type).status, 400) << c.name;
}

TEST_F(AttachmentTest, DownloadUrlServesTheSeededFileAndIsRefusedAfterFifteenMinutes) {
  Answer link = get(api("download/170"), {{"minorversion", "75"}}, bearer());
  ASSERT_EQ(link.status, 200) << link.body;
  int status = 0;
  EXPECT_EQ(fetch(link.body, &status), "Delivered and signed, Bay 4.");
  // One second more than the 900 for which a link is valid. The emulator's clock is moved, so the
  // test needn't wait.
  ASSERT_EQ(post("/_emulator/clock", "{\"advanceSeconds\":901}").status, 200);
  std::string refusal = fetch(link.body, &status);
  EXPECT_EQ(status, 403) << "the storage service refuses an expired link";
  // An rfind from position 0 that gives 0 means the text begins with this prefix. The prefix stops
  // at <Expires> because the moment after it depends on the clock.
  EXPECT_EQ(refusal.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>AccessDenied</Code>"
                          "<Message>Request has expired</Message><X-Amz-Expires>900</X-Amz-Expires><Expires>",
                          0),
            0u)
      << refusal;
  // Just the presence of these members is checked, since their values are not fixed by the test.
  for (const char* member : {"<ServerTime>", "<RequestId>", "<HostId>"})
    EXPECT_NE(refusal.find(member), std::string::npos) << member;
  // Keeps the link up to and including "/_files/", which is 8 characters, and puts another key
  // after it, without the rest of the old link. The refusal must then say "Access Denied" and not
  // that the request expired.
  std::string forged = link.body.substr(0, link.body.find("/_files/") + 8) + "NoSuchKey/receipt.txt";
  EXPECT_NE(fetch(forged, &status).find("<Code>AccessDenied</Code><Message>Access Denied</Message>"),
            std::string::npos);
  EXPECT_EQ(status, 403);
  EXPECT_EQ(get(api("download/99999"), {}, bearer()).status, 400);
}

// Each read signs a new link, as the service does: a link read just before use never runs out.
TEST_F(AttachmentTest, EveryReadAnswersAFreshTemporaryLink) {
  // Walks from the answer down to the Attachable and gives its link. An empty path skips the first
  // step, for a read whose answer holds the Attachable directly; "QueryResponse" goes through the
  // page, where the Attachable is an array and its first row is taken.
  auto link_of = [&](const Answer& answer, const char* path) {
    JsonPtr json = answer.json();
    const json_t* at = json.get();
    for (const char* step : {path, "Attachable"}) {
      if (*step == '\0') continue;
      at = json_object_get(at, step);
      if (json_is_array(at)) at = json_array_get(at, 0);
    }
    return str(at, "TempDownloadUri");
  };
  std::string first = link_of(get(api("attachable/170"), {}, bearer()), "");
  ASSERT_FALSE(first.empty());
  // Moved past the lifetime of the first link, so that the links read next work only if they were
  // signed again.
  ASSERT_EQ(post("/_emulator/clock", "{\"advanceSeconds\":901}").status, 200);
  int status = 0;
  fetch(first, &status);
  EXPECT_EQ(status, 403);  // the old link ran out
  std::string read = link_of(get(api("attachable/170"), {}, bearer()), "");
  std::string queried = link_of(
      get(api("query"), {{"query", "select * from Attachable where Id = '170'"}}, bearer()), "QueryResponse");
  // A read by id and a query must both sign anew; the check against the first link catches one
  // that hands out the old text.
  for (const std::string& link : {read, queried}) {
    EXPECT_NE(link, first);
    EXPECT_EQ(fetch(link, &status), "Delivered and signed, Bay 4.");
    EXPECT_EQ(status, 200);
  }
}

// The body has an Id and no SyncToken, and that is enough for an attachable. Afterwards its
// download is refused with 400, while an invoice sent the same way is refused for want of the
// token.
TEST_F(AttachmentTest, AnAttachableIsDeletedByItsIdAlone) {
  Answer deleted = post(api("attachable?operation=delete"), R"({"Id":"170"})", "application/json", bearer());
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  JsonPtr json = deleted.json();
  EXPECT_EQ(str(json_object_get(json.get(), "Attachable"), "status"), "Deleted");
  EXPECT_EQ(get(api("download/170"), {}, bearer()).status, 400);
  // Other entities still need their SyncToken.
  EXPECT_EQ(post(api("invoice?operation=delete"), R"({"Id":"130"})", "application/json", bearer()).status,
            400);
}

}  // namespace
}  // namespace emulator_test
