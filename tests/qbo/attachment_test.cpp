// Attachments and invoice sending through the host against the emulator: uploads from files and containers,
// the multipart body on the wire, validation, faults, downloads to paths and containers, and invoice e-mail.
#include <dirent.h>
#include <jansson.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/qbo/client_fixture.h"
#include "tools/fmhost/values.h"

namespace {

// Bytes that trip a careless writer or reader: line breaks, a fake delimiter, NUL and high bytes.
const char kBinaryLiteral[] = "line one\r\n--not a boundary\r\n\0\xff\xfe end\r\n";
// The length is passed because the literal holds a NUL. Built from the pointer alone, the string
// would stop there, after 28 of its 37 bytes, and the high bytes would never be tested. The "- 1"
// drops the terminator that sizeof counts.
const std::string kBinary(kBinaryLiteral, sizeof kBinaryLiteral - 1);
const char kSeededText[] = "Delivered and signed, Bay 4.";  // the file of Attachable 170, "receipt.txt"

// Replaces whatever the path held. Binary mode keeps line breaks as given. The folder must exist
// already, since an ofstream creates the file but no folders.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A missing file and an empty one both read as "", so a test that has to tell them apart also
// looks at stat or FolderEntries.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lists one level, files and folders alike, without "." and "..". readdir promises no order, so
// callers compare against an empty list or a single name, or look at each entry by itself. A
// folder that cannot be opened gives an empty list.
std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// Takes over the caller's reference to the value, which lets a fresh json_pack result be passed
// inline; the value must not be used afterwards. The dumped text is a separate allocation and is
// freed here too. A null value gives "".
std::string JsonText(json_t* value) {
  char* text = json_dumps(value, JSON_COMPACT);
  std::string out = text ? text : "";
  free(text);
  json_decref(value);
  return out;
}

// The marker keeps a missing stream apart from a stream of no bytes, which gives "". Copying by
// iterators keeps NUL bytes, so the result can be compared with kBinary directly.
std::string StreamText(const fmx::BinaryData& data, const fmx::QuadChar& type) {
  int32_t index = data.GetIndex(type);
  if (index < 0) return "<no stream>";
  const std::vector<unsigned char>& bytes = *data.Stream(index);
  return std::string(bytes.begin(), bytes.end());
}

// Gives each test three folders of its own below tempDir_: one that stands for the volumes root,
// one for the files a test uploads or downloads, and one that TMPDIR points to. With the temporary
// folder to itself, a test can demand that it is empty after a download and so catch copies left
// behind.
class AttachmentFunctionsTest : public ClientTest {
 protected:
  // The base class goes first because the folders are made below tempDir_. TMPDIR is set here,
  // before a test calls Start, so it is in place when the plugin starts.
  void SetUp() override {
    ClientTest::SetUp();
    volumes_ = tempDir_ + "/Volumes";
    mkdir(volumes_.c_str(), 0700);
    files_ = tempDir_ + "/files";
    mkdir(files_.c_str(), 0700);
    temp_ = tempDir_ + "/tmp";
    mkdir(temp_.c_str(), 0700);
    const char* old = std::getenv("TMPDIR");
    // Copied into a string at once: the pointer getenv returned may no longer be valid after
    // setenv. An unset variable is kept as "", which TearDown takes as the sign to unset it again.
    oldTemp_ = old ? old : "";
    setenv("TMPDIR", temp_.c_str(), 1);
  }
  // The environment belongs to the whole process, so TMPDIR is put back before the base class
  // cleans up; otherwise later tests would inherit a path into this test's folder.
  void TearDown() override {
    if (oldTemp_.empty())
      unsetenv("TMPDIR");
    else
      setenv("TMPDIR", oldTemp_.c_str(), 1);
    ClientTest::TearDown();
  }
  // Called by each test instead of from SetUp, because settings such as uploadMaxMegabytes have to
  // be known when the plugin starts. The volumes root is set last and wins over one in the
  // overrides. The session is loaded here as well, so a test can upload or download right after
  // it.
  void Start(std::map<std::string, std::string> overrides = {}) {
    overrides["volumesRoot"] = volumes_;
    StartPlugin(overrides);
    ASSERT_EQ(LoadSession(SessionInfo(IssueTokens())), "0") << Status();
  }
  std::string Field(const std::string& name) { return Call("KVTL_RsGetFirstFieldValue", {name}); }
  // The Id of the Attachable that the last successful upload answered.
  std::string UploadedId() { return Field("Id"); }
  // Tests take this count before and after a call to show that nothing was sent. It is capped at
  // 2000, so the comparison means something only while fewer requests than that are recorded.
  size_t RequestCount() { return Requests(2000).size(); }

  std::string volumes_, files_, temp_, oldTemp_;
};

TEST_F(AttachmentFunctionsTest, UploadsFromFilesAndContainersKeepTheExactBytes) {
  Start();
  const std::string plain = files_ + "/scan.PDF";
  WriteFile(plain, kBinary);
  mkdir((volumes_ + "/Shared").c_str(), 0700);
  // This file exists only below the volumes root. The row passes "/Shared/only-here.png", so the
  // upload has to fall back to volumesRoot plus the path to find it. The added "png" makes its
  // bytes differ from those of the first row.
  WriteFile(volumes_ + "/Shared/only-here.png", kBinary + "png");
  const std::string zipped = files_ + "/zipped.txt";
  WriteFile(zipped, "compressed " + kBinary);

  fmx::Data fileContainer, zlibContainer;
  std::string error;
  ASSERT_TRUE(fmhost::FileContainer(plain, &fileContainer, &error)) << error;
  ASSERT_TRUE(fmhost::ZLibContainer(zipped, &zlibContainer, &error)) << error;

  struct Row {
    const char* what;
    std::vector<fmx::Data> args;
    std::string fileName;
    std::string contentType;
    std::string bytes;
  };
  // The third argument is a path unless the fourth is a yes-like flag, which makes it a container;
  // the fifth is the file name. The last row shows that a given name wins: the container is made
  // from zipped.txt but must arrive as notes.txt, with the type taken from that name.
  const Row rows[] = {
      {"file",
       {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), fmhost::TextValue(plain)},
       "scan.PDF",
       "application/pdf",
       kBinary},
      {"file found only under the volumes root",
       {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), fmhost::TextValue("/Shared/only-here.png")},
       "only-here.png",
       "image/png",
       kBinary + "png"},
      {"container with a FILE stream, named by its own FNAM",
       {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), fileContainer, fmhost::TextValue("yes")},
       "scan.PDF",
       "application/pdf",
       kBinary},
      {"container with only a ZLIB stream",
       {fmhost::TextValue("Customer"), fmhost::TextValue("58"), zlibContainer, fmhost::TextValue("Y"),
        fmhost::TextValue("notes.txt")},
       "notes.txt",
       "text/plain",
       "compressed " + kBinary},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(CallData("KVTL_SUploadAttachment", row.args), "0") << Status();
    // Kept in a variable before the download below, which sends requests of its own and would
    // change what LastRequest returns.
    RecordedRequest sent = LastRequest();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/production/v3/company/" + std::string(kProductionRealm) + "/upload");
    // rfind with position 0 tests only the start of the query, because the requestid that follows
    // differs from call to call.
    EXPECT_EQ(sent.query.rfind("minorversion=55&requestid=", 0), 0u) << sent.query;
    EXPECT_EQ(sent.header("accept"), "application/json");
    // The answer is the response: the new Attachable's fields read like a record's.
    std::string id = UploadedId();
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(Field("FileName"), row.fileName);
    EXPECT_EQ(Field("ContentType"), row.contentType);
    // The bytes the service keeps are the file's, byte for byte.
    ASSERT_EQ(Call("KVTL_SDownloadAttachment", {id, files_ + "/back." + id}), "0") << Status();
    // The id in the file name gives each row a target of its own, so a row cannot pass on the
    // bytes that an earlier one downloaded.
    EXPECT_EQ(ReadFile(files_ + "/back." + id), row.bytes);
  }
}

// The body on the wire, row by row, for the boundary the request announced; a name that could break the part
// header is escaped there and only there.
TEST_F(AttachmentFunctionsTest, MultipartBodyOnTheWire) {
  Start();
  const std::string text = "first line\r\nsecond line\n";
  const std::string path = files_ + "/memo.txt";
  WriteFile(path, text);
  fmx::Data container;
  std::string error;
  ASSERT_TRUE(fmhost::FileContainer(path, &container, &error)) << error;
  const std::string awkward = "memo \"draft\"\r\n.txt";
  ASSERT_EQ(
      CallData("KVTL_SUploadAttachment", {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), container,
                                          fmhost::TextValue("true"), fmhost::TextValue(awkward)}),
      "0")
      << Status();
  RecordedRequest sent = LastRequest();
  const std::string prefix = "multipart/form-data; boundary=";
  const std::string contentType = sent.header("content-type");
  ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
  const std::string boundary = contentType.substr(prefix.size());
  EXPECT_EQ(boundary.size(), 36u);
  // A raw literal, so the backslashes are really on the wire: JSON writes the quotes as \" and the
  // line breaks as \r\n. The part header further down carries the same name as %22, %0D and %0A,
  // so the two escapings must not be mixed up.
  const std::string metadata =
      R"({"FileName": "memo \"draft\"\r\n.txt", "ContentType": "text/plain", "AttachableRef": [{"EntityRef": )"
      R"({"type": "Invoice", "value": "130"}}]})";
  // The whole body is compared, so every line break counts. An empty line ends each part's
  // headers, the CRLF after the content belongs to the next delimiter, and the last delimiter ends
  // in "--". The text's own final "\n" stays, giving "\n\r\n--" at the end of the file part.
  const std::string expected =
      "--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file_metadata_01\"\r\n" +
      "Content-Type: application/json\r\n\r\n" + metadata + "\r\n" + "--" + boundary + "\r\n" +
      "Content-Disposition: form-data; name=\"file_content_01\"; "
      "filename=\"memo %22draft%22%0D%0A.txt\"\r\n" +
      "Content-Type: text/plain\r\n\r\n" + text + "\r\n" + "--" + boundary + "--\r\n";
  EXPECT_EQ(sent.body, expected);
  EXPECT_EQ(sent.header("content-length"), std::to_string(expected.size()));
  EXPECT_FALSE(UploadedId().empty());
  // The name comes back with its quotes and line break intact, so the service read it from the
  // JSON metadata and not from the percent-escaped header.
  EXPECT_EQ(Field("FileName"), awkward);
  std::string copy = Call("KVTL_SGetJSON", {"rs"});
  EXPECT_NE(copy.find("\"AttachableResponse\""), std::string::npos) << copy;

  // Every upload has a boundary of its own.
  ASSERT_EQ(CallData("KVTL_SUploadAttachment", {fmhost::TextValue("Invoice"), fmhost::TextValue("130"),
                                                container, fmhost::TextValue("true")}),
            "0")
      << Status();
  EXPECT_NE(LastRequest().header("content-type"), contentType);
}

// The media type comes from the last extension of the name, in any case; names outside the table get none.
TEST_F(AttachmentFunctionsTest, MediaTypesFollowTheExtension) {
  Start();
  // "archive.tar.csv" shows that only the last extension counts. "scan.tiff" and "README" get an
  // empty type, yet their uploads succeed like the others. The .jpg and .jpeg spellings have
  // different types here, so they are not interchangeable.
  const std::pair<const char*, const char*> rows[] = {
      {"Report.PDF", "application/pdf"},
      {"scan.tiff", ""},
      {"README", ""},
      {"book.xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"book.xls", "application/vnd.ms-excel"},
      {"photo.jpg", "image/jpg"},
      {"photo.JPEG", "image/jpeg"},
      {"archive.tar.csv", "text/csv"},
  };
  for (const auto& [name, type] : rows) {
    SCOPED_TRACE(name);
    const std::string path = files_ + "/" + name;
    WriteFile(path, "x");
    ASSERT_EQ(Call("KVTL_SUploadAttachment", {"Invoice", "130", path}), "0") << Status();
    const std::string body = LastRequest().body;
    // The type must appear both in the metadata and in the file part. For an empty type this looks
    // for "ContentType": "" with nothing between the quotes, so the field has to be sent even when
    // there is no type.
    EXPECT_NE(body.find("\"ContentType\": \"" + std::string(type) + "\""), std::string::npos) << body;
    // Including the content "x" ties the match to the file part, since the metadata part has a
    // Content-Type line too. With no type the line must still be there, with an empty value.
    EXPECT_NE(body.find("\r\nContent-Type: " + std::string(type) + "\r\n\r\nx\r\n"), std::string::npos)
        << body;
  }
}

TEST_F(AttachmentFunctionsTest, ValidationFailsBeforeAnyTraffic) {
  Start();
  fmx::BinaryData notGzip;
  const std::string junk = "not gzip data at all, but long enough";
  notGzip.Add(fmx::QuadChar('Z', 'L', 'I', 'B'), static_cast<fmx::uint32>(junk.size()), junk.data());
  fmx::Data badZlib;
  badZlib.SetBinaryData(notGzip);
  fmx::BinaryData onlyFile;
  // Holds a FILE stream but no FNAM, so the name can come only from the fifth argument. One row
  // leaves that out to get the name error; another gives it, so that the empty entity id is the
  // only thing wrong.
  onlyFile.Add(fmx::QuadChar('F', 'I', 'L', 'E'), 3, "abc");
  fmx::Data unnamed;
  unnamed.SetBinaryData(onlyFile);
  auto text = [](const char* t) { return fmhost::TextValue(t); };
  const std::string missing = files_ + "/no such file.pdf";

  // Status texts are compared exactly, including case. The argument checks report "ERROR" from
  // UploadAttachment, while a file that cannot be read reports "Error" from
  // KVTL_SUploadAttachableFile; the defaults cover the first kind.
  auto status = [](const std::string& message, const std::string& source = "UploadAttachment",
                   const std::string& type = "ERROR") {
    return "CODE: -4\nSEVERITY: " + type + "\nMESSAGE: " + message + "\nSOURCE: " + source;
  };
  struct Row {
    const char* what;
    std::vector<fmx::Data> args;
    std::string status;
  };
  // The rows with an empty type or id name /x.pdf, which the test never creates. They expect the
  // argument's error and not the unreadable file's, so arguments are checked before the file is
  // read. With the flag set, the text "abc" is refused as file data and not tried as a path.
  const Row rows[] = {
      {"empty path", {text("Invoice"), text("130"), text("")}, status("Invalid file path specified")},
      {"empty entity type", {text(""), text("130"), text("/x.pdf")}, status("Invalid entity type specified")},
      {"empty entity id", {text("Invoice"), text(""), text("/x.pdf")}, status("Invalid entity ID specified")},
      {"unreadable file",
       {text("Invoice"), text("130"), fmhost::TextValue(missing)},
       status("Could not read contents of file at this location.", "KVTL_SUploadAttachableFile", "Error")},
      {"container flag on a text",
       {text("Invoice"), text("130"), text("abc"), text("YES")},
       status("Invalid file data specified")},
      {"ZLIB stream that is not gzip",
       {text("Invoice"), text("130"), badZlib, text("1"), text("a.txt")},
       status("Invalid file data specified")},
      {"container without any name",
       {text("Invoice"), text("130"), unnamed, text("on")},
       status("Invalid file name specified")},
      {"container with an empty entity id",
       {text("Invoice"), text(""), unnamed, text("on"), text("a.txt")},
       status("Invalid entity ID specified")},
  };
  const size_t before = RequestCount();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(CallData("KVTL_SUploadAttachment", row.args), "!!ERROR!!");
    EXPECT_EQ(Status(), row.status);
  }
  EXPECT_EQ(RequestCount(), before);
}

// Each row: what an upload's path names, or what a container holds. Only a regular file is read, its size
// checked against uploadMaxMegabytes first; anything else goes the unreadable file's way, to the volumes
// folder and then to the -4 record, at once and without traffic. A file of no bytes uploads as such, from a
// path or a container alike.
TEST_F(AttachmentFunctionsTest, UploadsReadOnlyRegularFilesWithinTheLimit) {
  // 0.001 × 1048576 is 1048.576 and the fraction is dropped, which leaves 1048. The files of 1048
  // and 1049 bytes below sit on either side of that limit.
  Start({{"uploadMaxMegabytes", "0.001"}});  // 1048 bytes
  const std::string folder = files_ + "/a folder";
  mkdir(folder.c_str(), 0700);
  const std::string folderWithFallback = files_ + "/shadowed";
  mkdir(folderWithFallback.c_str(), 0700);
  // files_ is an absolute path, so the volumes root needs the same chain of folders beneath it for
  // the fallback file. mkdir makes one level at a time, hence the shell's "mkdir -p", with quotes
  // around the path.
  ASSERT_EQ(std::system(("mkdir -p '" + volumes_ + files_ + "'").c_str()), 0);
  WriteFile(volumes_ + folderWithFallback, "from the volumes folder");
  const std::string fifo = files_ + "/fifo";
  // Nothing ever writes to this FIFO. Opening it for reading in the ordinary way would wait for a
  // writer and hang the test, so the upload has to judge the file's type before it reads. The
  // /dev/zero row is alike: reading it never reaches an end.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = files_ + "/large.txt";
  WriteFile(large, std::string(1049, 'x'));
  const std::string largest = files_ + "/largest.txt";
  WriteFile(largest, std::string(1048, 'x'));
  const std::string empty = files_ + "/empty.txt";
  WriteFile(empty, "");
  fmx::Data inflatesTooFar;  // a few bytes of gzip that inflate past the limit
  std::string error;
  ASSERT_TRUE(fmhost::ZLibContainer(large, &inflatesTooFar, &error)) << error;
  // Makes a container with a FILE stream and no FNAM, which is why the rows that use it also pass
  // a name. An empty string gives a stream of length 0, which is present but holds nothing.
  auto containerOf = [](const std::string& bytes) {
    fmx::BinaryData data;
    data.Add(fmx::QuadChar('F', 'I', 'L', 'E'), static_cast<fmx::uint32>(bytes.size()), bytes.data());
    fmx::Data value;
    value.SetBinaryData(data);
    return value;
  };
  auto text = [](const std::string& t) { return fmhost::TextValue(t); };
  const std::string unreadable =
      "CODE: -4\nSEVERITY: Error\nMESSAGE: Could not read contents of file at this location.\nSOURCE: "
      "KVTL_SUploadAttachableFile";
  const std::string tooLarge =
      "CODE: -4\nSEVERITY: Error\nMESSAGE: The file is too large to upload: it holds more than the limit of "
      "1048 bytes (setting uploadMaxMegabytes).\nSOURCE: KVTL_SUploadAttachableFile";
  struct Row {
    const char* what;
    std::vector<fmx::Data> source;  // the third argument on
    std::string status;             // "": uploaded
    std::string sent;               // the file's bytes on the wire, when uploaded
  };
  const Row rows[] = {
      {"a directory", {text(folder)}, unreadable, ""},
      {"a directory, with a file of its path in the volumes folder",
       {text(folderWithFallback)},
       "",
       "from the volumes folder"},
      {"a FIFO", {text(fifo)}, unreadable, ""},
      {"a device", {text("/dev/zero")}, unreadable, ""},
      {"a file above the limit", {text(large)}, tooLarge, ""},
      {"a file at the limit", {text(largest)}, "", std::string(1048, 'x')},
      {"a container above the limit",
       {containerOf(std::string(1049, 'x')), text("yes"), text("large.txt")},
       tooLarge,
       ""},
      {"a ZLIB stream that inflates above the limit",
       {inflatesTooFar, text("yes"), text("large.txt")},
       tooLarge,
       ""},
      {"a file of no bytes", {text(empty)}, "", ""},
      {"a container holding a file of no bytes", {containerOf(""), text("yes"), text("empty.txt")}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<fmx::Data> args = {text("Invoice"), text("130")};
    args.insert(args.end(), row.source.begin(), row.source.end());
    // Counted anew for each row, because the rows that upload add requests between the refused
    // ones.
    const size_t before = RequestCount();
    if (!row.status.empty()) {
      EXPECT_EQ(CallData("KVTL_SUploadAttachment", args), "!!ERROR!!");
      EXPECT_EQ(Status(), row.status);
      EXPECT_EQ(RequestCount(), before);
      continue;
    }
    ASSERT_EQ(CallData("KVTL_SUploadAttachment", args), "0") << Status();
    const std::string body = LastRequest().body;
    // Looks for the end of the headers, the exact bytes and the next delimiter in one piece. For a
    // file of no bytes that is an empty line followed at once by the delimiter; the metadata part
    // cannot match it, since its JSON stands in between.
    EXPECT_NE(body.find("\r\n\r\n" + row.sent + "\r\n--"), std::string::npos) << body;
    EXPECT_FALSE(UploadedId().empty());
  }
}

TEST_F(AttachmentFunctionsTest, FaultAnswersFailTheUpload) {
  Start();
  const std::string path = files_ + "/a.txt";
  WriteFile(path, "abc");
  // A link to a record that does not exist: the service answers HTTP 200 with the fault inside.
  EXPECT_EQ(Call("KVTL_SUploadAttachment", {"Estimate", "75", path}), "!!ERROR!!");
  EXPECT_NE(Status().find("that you are trying to link does not exist"), std::string::npos) << Status();
  // A failed upload still leaves a response to walk. Here the fault came inside an HTTP 200
  // answer, so its errors are opened as related records of the first record. In the HTTP 400 case
  // below, the fault is itself the record and its type is read directly.
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRelatedRecord", {"Error"}), "0");
  EXPECT_EQ(Field("code"), "6000");
  EXPECT_NE(Call("KVTL_SGetJSON", {"rs"}).find("AttachableResponse"), std::string::npos);
  // A refused request: its fault is the response, read like a record.
  AddFault(JsonText(json_pack(
      "{s:i,s:s}", "status", 400, "body",
      R"({"Fault":{"Error":[{"Message":"Request has invalid or unsupported property","Detail":"Bad part",)"
      R"("code":"2010"}],"type":"ValidationFault"},"time":"t"})")));
  EXPECT_EQ(Call("KVTL_SUploadAttachment", {"Invoice", "130", path}), "!!ERROR!!");
  // Shows how a fault maps to the status: its code becomes CODE, its type becomes SEVERITY, and
  // Message and Detail are joined by an empty line.
  EXPECT_EQ(
      Status(),
      "CODE: 2010\nSEVERITY: ValidationFault\nMESSAGE: Request has invalid or unsupported property\n\nBad "
      "part\nSOURCE: KVTL_SUploadAttachableFile");
  ASSERT_EQ(Call("KVTL_RsOpenFirstRecord"), "0");
  EXPECT_EQ(Field("type"), "ValidationFault");
}

TEST_F(AttachmentFunctionsTest, DownloadsToPaths) {
  Start();
  const std::string target = files_ + "/receipt.txt";
  WriteFile(target, "an older file");
  ASSERT_EQ(Call("KVTL_SDownloadAttachment", {"170", target}), "0") << Status();
  EXPECT_EQ(ReadFile(target), kSeededText);  // replaced
  // A download to a path makes two requests, first a POST for the link and then the fetch of the
  // file. The older of the last two is therefore the link request.
  RecordedRequest link = Requests(2).front();
  EXPECT_EQ(link.method, "POST");
  EXPECT_EQ(link.path, "/production/v3/company/" + std::string(kProductionRealm) + "/download/170");

  // A link that answers 404: the earlier file stays, and no temporary file is left beside it.
  WriteFile(target, "kept");
  // Faults are used up in order, one for each request. This one has no delay and changes nothing;
  // it lets the link request through so that the 404 meets the fetch of the file.
  AddFault(R"({"delaySeconds":0})");
  AddFault(
      R"({"status":404,"body":"<Error><Code>NoSuchKey</Code></Error>","contentType":"application/xml"})");
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"170", target}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Failed to download file from the download URL: the link "
            "answered HTTP status 404\nSOURCE: DownloadAttachment");
  EXPECT_EQ(ReadFile(target), "kept");

  // Both a missing target folder and an empty id have to be noticed before the link is requested,
  // so the count must stand still over the two calls.
  const size_t before = RequestCount();
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"170", files_ + "/missing folder/receipt.txt"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: FilePath is invalid.\nSOURCE: DownloadAttachment");
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"", target}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -4\nSEVERITY: ERROR\nMESSAGE: Attachable ID cannot be empty.\nSOURCE: DownloadAttachment");
  EXPECT_EQ(RequestCount(), before);

  // An attachable the service does not know: its fault.
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"99999", target}), "!!ERROR!!");
  EXPECT_NE(Status().find("Object Not Found"), std::string::npos) << Status();
  // Covers all the failures above: no partial file is left, and the folder "missing folder" was
  // not created.
  EXPECT_EQ(FolderEntries(files_), std::vector<std::string>{"receipt.txt"});
}

TEST_F(AttachmentFunctionsTest, DownloadToContainerMatchesTheUpload) {
  Start();
  const std::string path = files_ + "/upload.bin";
  WriteFile(path, kBinary);
  fmx::Data container;
  std::string error;
  ASSERT_TRUE(fmhost::FileContainer(path, &container, &error)) << error;
  const std::string name = "reports/2026/q4 summary.pdf";  // directory parts in the Attachable's name
  ASSERT_EQ(
      CallData("KVTL_SUploadAttachment", {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), container,
                                          fmhost::TextValue("yes"), fmhost::TextValue(name)}),
      "0")
      << Status();
  const std::string id = UploadedId();

  for (int run = 0; run < 2; ++run) {  // two downloads of one name never share a file
    // Goes to the host directly because the result is a container, whose streams have to be read;
    // the Call helper gives back only text.
    fmhost::CallResult r =
        host().Call("KVTL_SDownloadAttachment",
                    {fmhost::TextValue(id), fmhost::TextValue(""), fmhost::TextValue("TRUE")});
    ASSERT_TRUE(r.delivered) << r.error;
    const fmx::BinaryData& data = r.result.GetBinaryData();
    EXPECT_EQ(StreamText(data, fmx::QuadChar('F', 'I', 'L', 'E')), kBinary) << Status();
    // The container must carry the full name, slashes included, whatever file the download was
    // saved to on the way.
    EXPECT_EQ(StreamText(data, fmx::QuadChar('F', 'N', 'A', 'M')), name);
  }
  // The copies made on the way are gone with their folders once the container values are made.
  EXPECT_EQ(FolderEntries(temp_), std::vector<std::string>{});

  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"", "", "yes"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -4\nSEVERITY: ERROR\nMESSAGE: Attachable ID cannot be empty.\nSOURCE: DownloadAttachment");
  // The link is fine but the file behind it is gone.
  AddFault(R"({"delaySeconds":0})");
  // A second pass-through is needed here. A download into a container makes one more request
  // before the file fetch than a download to a path does, so the 404 has to be third in line.
  AddFault(R"({"delaySeconds":0})");
  AddFault(R"({"status":404,"body":"gone","contentType":"text/plain"})");
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {id, "", "yes"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Failed to download file from the download URL: the link "
            "answered HTTP status 404\nSOURCE: DownloadAttachment");
  EXPECT_EQ(FolderEntries(temp_), std::vector<std::string>{});
}

// Each row: a download to a path. Only a whole 2xx answer replaces the file there; a replaced file keeps its
// mode and a new one gets the mode of a file the process creates; a failure says why.
TEST_F(AttachmentFunctionsTest, DownloadsReplaceOnlyWithAWholeFileAndSayWhyNot) {
  Start();
  // The mask can only be read by setting it, so it is set to 0 and put back at once. It decides
  // the mode expected of a new file: a mask of 022 gives 0666 & ~022 = 0644.
  const mode_t mask = umask(0);
  umask(mask);
  const std::string kept = files_ + "/kept.txt";
  const std::string longName = files_ + "/" + std::string(300, 'n') + ".txt";
  const std::string failed =
      "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Failed to download file from the download URL: ";
  struct Row {
    const char* what;
    std::string target;
    bool exists;            // the target holds "kept", mode 0640, before
    std::string fileFault;  // what meets the fetch of the file, or ""
    std::string status;     // "": downloaded
    mode_t mode;            // of the target afterwards
  };
  const Row rows[] = {
      {"a redirect without a Location", kept, true, R"({"status":302,"body":""})",
       failed + "the link answered HTTP status 302", 0640},
      {"a file replaced", kept, true, "", "", 0640},
      {"a new file", files_ + "/new.txt", false, "", "", static_cast<mode_t>(0666 & ~mask)},
      {"a name too long for the file system", longName, false, "",
       failed + "cannot save " + longName + ": the file name is too long", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if (row.exists) {
      WriteFile(row.target, "kept");
      // The mode is set explicitly because WriteFile leaves an existing file's mode alone and
      // creates a new one by the umask. 0640 can then be told from a default such as 0644.
      ASSERT_EQ(chmod(row.target.c_str(), 0640), 0);
    }
    if (!row.fileFault.empty()) {
      AddFault(R"({"delaySeconds":0})");  // the link comes
      AddFault(row.fileFault);
    }
    if (row.status.empty()) {
      ASSERT_EQ(Call("KVTL_SDownloadAttachment", {"170", row.target}), "0") << Status();
    } else {
      EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"170", row.target}), "!!ERROR!!");
      EXPECT_EQ(Status(), row.status + "\nSOURCE: DownloadAttachment");
    }
    struct stat info {};
    // For the 300-letter name stat itself fails, which counts as "not there". That is what the row
    // expects, since nothing existed before and the download failed.
    const bool there = stat(row.target.c_str(), &info) == 0;
    EXPECT_EQ(there, row.exists || row.status.empty());
    if (there) {
      EXPECT_EQ(ReadFile(row.target), row.status.empty() && row.fileFault.empty() ? kSeededText : "kept");
      // The mask keeps the permission bits and drops the file type, which st_mode holds as well.
      EXPECT_EQ(info.st_mode & 07777, row.mode);
    }
    for (const std::string& name : FolderEntries(files_))
      EXPECT_EQ(name.find("quillmark-fetch-"), std::string::npos) << "left behind: " << name;
  }
}

// A downloaded file whose name is longer than a file system takes is saved shortened for the container,
// with its extension; the container keeps the attachable's name.
TEST_F(AttachmentFunctionsTest, AContainerDownloadOfALongNameIsSavedShortened) {
  Start();
  const std::string path = files_ + "/long.bin";
  WriteFile(path, kBinary);
  fmx::Data container;
  std::string error;
  ASSERT_TRUE(fmhost::FileContainer(path, &container, &error)) << error;
  std::string name(150, 'n');
  // Each "é" takes two bytes in UTF-8, so a cut made by counting bytes alone could split one and
  // leave invalid text.
  for (int i = 0; i < 61; ++i) name += "\xC3\xA9";  // 274 bytes with the extension
  name += ".pdf";
  ASSERT_EQ(
      CallData("KVTL_SUploadAttachment", {fmhost::TextValue("Invoice"), fmhost::TextValue("130"), container,
                                          fmhost::TextValue("yes"), fmhost::TextValue(name)}),
      "0")
      << Status();
  const std::string id = UploadedId();
  fmhost::CallResult r = host().Call(
      "KVTL_SDownloadAttachment", {fmhost::TextValue(id), fmhost::TextValue(""), fmhost::TextValue("yes")});
  ASSERT_TRUE(r.delivered) << r.error;
  const fmx::BinaryData& data = r.result.GetBinaryData();
  EXPECT_EQ(StreamText(data, fmx::QuadChar('F', 'I', 'L', 'E')), kBinary) << Status();
  EXPECT_EQ(StreamText(data, fmx::QuadChar('F', 'N', 'A', 'M')), name);
  // Saved on the way as 255 bytes at most, cut between characters, with the extension.
  const std::string log = ReadLog();
  const size_t at = log.find("PARAM: Temp Path VAL: " + temp_ + "/");
  ASSERT_NE(at, std::string::npos) << log;
  // 22 is the length of "PARAM: Temp Path VAL: ", so the path runs from there to the end of the
  // line. The log is used because the saved file is already deleted when the call returns.
  const std::string tempPath = log.substr(at + 22, log.find('\n', at) - at - 22);
  const std::string saved = tempPath.substr(tempPath.rfind('/') + 1);
  // Of 255 bytes the extension takes 4, leaving 251. After the 150 letters 101 remain, room for 50
  // whole two-byte characters, so the saved name is 254 bytes long; a 51st character would be cut
  // in half.
  EXPECT_EQ(
      saved, std::string(150, 'n') + [] {
        std::string letters;
        for (int i = 0; i < 50; ++i) letters += "\xC3\xA9";
        return letters;
      }() + ".pdf");
  EXPECT_EQ(FolderEntries(temp_), std::vector<std::string>{});
}

TEST_F(AttachmentFunctionsTest, ADownloadThatTakesTooLongFails) {
  Start({{"downloadTimeoutSeconds", "1"}});
  const std::string target = files_ + "/receipt.txt";
  WriteFile(target, "kept");
  AddFault(R"({"delaySeconds":0})");
  // The link comes at once, but the file is held back for 3 seconds against a limit of 1, so the
  // time runs out during the fetch and the target must stay untouched.
  AddFault(R"({"delaySeconds":3})");
  EXPECT_EQ(Call("KVTL_SDownloadAttachment", {"170", target}), "!!ERROR!!");
  EXPECT_EQ(
      Status(),
      "CODE: -1000\nSEVERITY: ERROR\nMESSAGE: Failed to download file from the download URL: the download "
      "did not finish in time (setting downloadTimeoutSeconds: 1)\nSOURCE: DownloadAttachment");
  EXPECT_EQ(ReadFile(target), "kept");
  EXPECT_EQ(FolderEntries(files_), std::vector<std::string>{"receipt.txt"});
}

TEST_F(AttachmentFunctionsTest, SendingInvoices) {
  Start();
  const size_t before = RequestCount();
  EXPECT_EQ(Call("KVTL_SSendInvoice", {"", "billing@example.com"}), "!!ERROR!!");
  EXPECT_EQ(Status(),
            "CODE: -4\nSEVERITY: ERROR\nMESSAGE: Invoice ID is blank or not defined\nSOURCE: SSendInvoice");
  // Send is for invoices only, also when composed as a request.
  ASSERT_EQ(Call("KVTL_RqNew", {"Send", "Customer"}), "0");
  // RqNew accepts the pair; the refusal comes only on execution and, as the count below shows,
  // before anything is sent.
  EXPECT_EQ(Call("KVTL_RqExecute"), "!!ERROR!!");
  EXPECT_NE(Status().find("Send operation is only compatible with Invoice"), std::string::npos) << Status();
  EXPECT_EQ(RequestCount(), before);

  ASSERT_EQ(Call("KVTL_SSendInvoice", {"130", "a+b&c=d@example.com"}), "0") << Status();
  RecordedRequest sent = LastRequest();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.path, "/production/v3/company/" + std::string(kProductionRealm) + "/invoice/130/send");
  // Each of these characters would change the query if sent raw: "&" would end the value and "+"
  // would commonly be read as a space. They must arrive as %2B, %26, %3D and %40.
  EXPECT_EQ(sent.query.rfind("sendTo=a%2Bb%26c%3Dd%40example.com&requestid=", 0), 0u) << sent.query;
  EXPECT_EQ(sent.body, "");

  // An id goes into the path escaped: unescaped, "999/../130" would name invoice 130 and e-mail it. (The
  // emulator records the path decoded.)
  EXPECT_EQ(Call("KVTL_SSendInvoice", {"999/../130", "a@example.com"}), "!!ERROR!!");
  // The recorded path still has "999/.." in it. Had the dots been resolved on the way, it would
  // read /invoice/130/send.
  EXPECT_EQ(LastRequest().path,
            "/production/v3/company/" + std::string(kProductionRealm) + "/invoice/999/../130/send");
}

}  // namespace
