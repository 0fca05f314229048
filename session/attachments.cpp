// Uploading files and container data as Attachables, downloading them to a path or back into a container,
// and having an invoice e-mailed.
#include <dirent.h>
#include <jansson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <utility>

#include "document/qojson_exception.h"
#include "document/xml_fault.h"
#include "document/zeva_json.h"
#include "platform/console/console.h"
#include "platform/log/log.h"
#include "session/qo_funcs.h"
#include "session/query_text.h"

namespace {

// A path that ends in a slash gives an empty name: "/tmp/a.pdf" gives "a.pdf", while "/tmp/" gives
// "".
std::string LastPathComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An empty result means the path has no slash. DirectoryCanBeListed refuses that, so a bare
// "a.pdf" is not taken as a file in the current folder. A slash at position 0 is the root and is
// kept: "/a.pdf" gives "/", where cutting before the slash would leave nothing.
std::string ParentDirectory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opening the directory and closing it at once shows that it exists, is a directory and may be
// read by this process. It does not show that a file can be created in it; that comes out when the
// download is saved.
bool DirectoryCanBeListed(const std::string& path) {
  if (path.empty()) return false;
  DIR* directory = opendir(path.c_str());
  if (directory == nullptr) return false;
  closedir(directory);
  return true;
}

// An empty TMPDIR counts as unset; otherwise the folder pattern built from it would start at the
// root directory.
std::string TemporaryRoot() {
  const char* fromEnvironment = std::getenv("TMPDIR");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : "/tmp";
}

// A new folder of the owner's alone (mode 0700) under the temporary folder, named so that no other download
// can pick it; "" when it cannot be made.
std::string NewPrivateFolder() {
  std::string pattern = TemporaryRoot() + "/quillmark-attachment-XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer that ends
  // in a NUL.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

// The name a downloaded file is saved under for the container: the attachable's own, or, at 256 bytes or
// more (longer than a file system takes), cut to 255 bytes at a character's boundary with its extension
// kept.
std::string SavableFileName(const std::string& name) {
  constexpr size_t kLongest = 255;
  if (name.size() <= kLongest) return name;
  const size_t dot = name.find_last_of('.');
  // An extension is kept when it has at most 32 bytes, dot included; a dot further back, or one at
  // position 0, is treated as part of the name. The limit also keeps the subtraction below from
  // going under zero.
  std::string extension =
      dot != std::string::npos && dot > 0 && name.size() - dot <= 32 ? name.substr(dot) : "";
  // For a 300-byte name ending in ".pdf" the cut is at 255 - 4 = 251, and 251 + 4 gives 255 bytes.
  // The loop looks at the first byte left out: while it is a UTF-8 continuation byte, the cut
  // moves back, so the result can be a few bytes shorter.
  size_t cut = kLongest - extension.size();
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
  return name.substr(0, cut) + extension;
}

// The copy a download to a container makes on the way, removed with its folder when the call is done: the
// container value holds the bytes, and a copy left behind would be one more place a confidential file lies.
class DownloadCopy {
 public:
  // Takes charge of a folder that already exists. Empty text stands for a folder that could not be
  // made, and the caller must test for it before calling At.
  explicit DownloadCopy(std::string folder) : folder_(std::move(folder)) {}
  // The file goes first because rmdir removes only an empty directory. The results are ignored: a
  // download that failed early may have left no file to unlink.
  ~DownloadCopy() {
    if (!file_.empty()) unlink(file_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  // Not copyable, since the destructor of a second object with the same paths would delete the
  // copy while the first still needs it.
  DownloadCopy(const DownloadCopy&) = delete;
  DownloadCopy& operator=(const DownloadCopy&) = delete;

  const std::string& folder() const { return folder_; }
  // The path of the copy in the folder, under `name`.
  const std::string& At(const std::string& name) {
    // This only records the path; the file comes into being when something writes to it. The
    // destructor unlinks just the last path recorded, so one object serves one file.
    file_ = folder_ + "/" + name;
    return file_;
  }

 private:
  std::string folder_;
  std::string file_;
};

// Replaces what `bytes` held. An empty file counts as read, with no bytes; the caller decides what
// that means.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// What makes two uploads the same write: the record, the name, and the file (below).
std::string UploadKey(const std::string& entityType, const std::string& entityID, const std::string& fileName,
                      const std::string& file) {
  // The NUL between the parts keeps them from running together: ID "12" with name "3.pdf" and ID
  // "1" with name "23.pdf" would otherwise both give "123.pdf".
  return entityType + '\0' + entityID + '\0' + fileName + '\0' + file;
}

// The file at `path` as it is now: the same file unchanged gives the same text, an edited or replaced one
// another.
std::string FileIdentity(const std::string& path) {
  struct stat st {};
  // When stat fails, the path alone stands for the file, so a key can still be made and the upload
  // is still attempted.
  if (stat(path.c_str(), &st) != 0) return "path\0" + path;
  // Device and inode tell a replacement under the same path from the old file; size and
  // modification time, down to the nanosecond, show an edit in place.
  return "file\0" + path + '\0' + std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino) + ':' +
         std::to_string(st.st_size) + ':' + std::to_string(st.st_mtim.tv_sec) + '.' +
         std::to_string(st.st_mtim.tv_nsec);
}

// Container bytes by their length and hash.
std::string BytesIdentity(const std::vector<unsigned char>& bytes) {
  const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // std::hash promises equal results only within one run of the program, so this text must not be
  // stored and compared in a later run.
  return "data\0" + std::to_string(bytes.size()) + ':' + std::to_string(std::hash<std::string_view>{}(view));
}

// The Attachable metadata of an upload: the file, its media type and the one record it is linked to.
std::string AttachableMetadata(const std::string& fileName, const std::string& contentType,
                               const std::string& entityType, const std::string& entityID) {
  ZEVAJson metadata("Attachable");
  metadata.AddFieldWithValue("FileName", fileName);
  metadata.AddFieldWithValue("ContentType", contentType);
  // The file's own fields are set before this call, because the fields from here to
  // RqCloseRelatedRecord belong to the related record.
  metadata.AddRelatedRecord("AttachableRef");
  metadata.AddFieldWithValue("EntityRef::type", entityType);
  metadata.AddFieldWithValue("EntityRef::value", entityID);
  metadata.RqCloseRelatedRecord();
  return metadata.SGetJsonForRq();
}

// The upload answer holds one item per uploaded file inside "AttachableResponse": {"Attachable": {...}} or
// {"Fault": {...}}. That item is what the response functions read, so the record opened is the Attachable
// (or the fault) itself. Any other text is given back unchanged.
std::string FirstUploadItem(const std::string& text) {
  // Text that does not parse gives a null root. The jansson getters take null and return null, so
  // the one test of `item` covers bad JSON, a missing key and an empty array alike.
  json_t* root = json_loadb(text.data(), text.size(), 0, nullptr);
  json_t* item = json_array_get(json_object_get(root, "AttachableResponse"), 0);
  std::string result = text;
  if (json_is_object(item)) {
    // `item` is borrowed from `root`, so it has to be written out before `root` is released.
    char* dumped = json_dumps(item, 0);
    if (dumped != nullptr) result = dumped;
    free(dumped);
  }
  json_decref(root);
  return result;
}

}  // namespace

// The result is always false, so a failing operation can log, record its error and leave in one
// return statement. Methods that return something else call it for its effect and ignore the
// result.
bool QOFuncs::FailOperation(const std::string& logText, const std::string& message, const std::string& source,
                            const std::string& type, int32_t code) {
  log_.Returning(logText);
  SetError(message, source, type, code);
  return false;
}

// The same for a prepared ErrorSpec; `cause` carries the detail of the case at hand, such as a
// parser status or the client's message.
bool QOFuncs::FailOperation(const std::string& logText, const ErrorSpec& error, const std::string& cause) {
  log_.Returning(logText);
  SetError(error, cause);
  return false;
}

// The common end of both upload methods. `sent` is what the client returned, and its error() or
// results() must still be those of that upload, so no other exchange may come between the send and
// this call.
bool QOFuncs::FinishUpload(bool sent) {
  SessionState& s = State();
  if (!sent) {
    log_.Returning(s.oa2Wrapper->error().errMsg);
    CopyClientError();
    // The fault becomes the response, so that its fields can be read like a record.
    s.m_Response = std::make_unique<ZEVAJson>();
    std::string faultKey = "Fault";
    const std::string fault = FaultInJson(s.oa2Wrapper->error().errMsg);
    // A fault that came as an upload item is unwrapped first; a text in another shape is loaded as
    // it stands.
    s.m_Response->LoadJSONResponseIntoDoc(FirstUploadItem(fault), faultKey);
    KeepAnswerCopy(fault, "Fault");
    return false;
  }
  log_.Line("Upload successful. Loading response into memory");
  // The earlier record is dropped before the answer is read, and the new document moves into the
  // session only once it has loaded. After a failed load no old record can be mistaken for the
  // uploaded one.
  s.m_Response.reset();
  log_.Line("Processing response");
  try {
    auto answer = std::make_unique<ZEVAJson>();
    std::string rootKey = "Attachable";
    if (!answer->LoadJSONResponseIntoDoc(FirstUploadItem(s.oa2Wrapper->results().responseData), rootKey)) {
      log_.Line("ERROR - Error encountered while processing the response");
      log_.Line(answer->GetStatus());
      return FailOperation(answer->GetStatus(), errors::kUploadAnswerUnreadable, answer->GetStatus());
    }
    log_.Line("Response processed successfully. Storing response for easy access.");
    s.m_Response = std::move(answer);
    // The copy kept is of the whole answer, not of the single item that was loaded.
    KeepAnswerCopy(s.oa2Wrapper->results().responseData, "AttachableResponse");
  } catch (const QOJSON_Exception& e) {
    log_.Line("ERROR - JSON Exception Encountered");
    log_.Line(e.GetMessage());
    // Here the exception's own message and kind become the error, while the handler below records
    // the fixed kUploadException.
    return FailOperation(e.GetMessage(), e.GetMessage(), "UploadAttachment", "Exception", e.GetKind());
  } catch (const std::exception&) {
    log_.Line("ERROR - Unhandled exception during execution");
    return FailOperation("ERROR - Unhandled exception during execution", errors::kUploadException);
  }
  log_.Line("Preloading the first record in the response.");
  s.m_Response->OpenFirstRecord();
  log_.Returning("0");
  return true;
}

// The arguments are checked before the renewal and the send, so a blank one costs no exchange.
// Whether the file can be read is not among the checks; that is left to the client's upload call.
bool QOFuncs::UploadAttachment(const std::string& path, const std::string& entityType,
                               const std::string& entityID) {
  SessionState& s = State();
  qlog::Scope scope(log_, "UploadAttachment");
  log_.Line("Performing validation checks...");
  if (path.empty()) {
    log_.Line("ERROR - Filepath cannot be empty");
    return FailOperation("ERROR - Filepath cannot be empty", errors::kUploadNoPath);
  }
  if (entityType.empty()) {
    log_.Line("ERROR - Entity type cannot be empty");
    return FailOperation("ERROR - Entity type cannot be empty", errors::kUploadNoEntityType);
  }
  if (entityID.empty()) {
    log_.Line("ERROR - Entity ID cannot be empty");
    return FailOperation("ERROR - Entity ID cannot be empty", errors::kUploadNoEntityId);
  }
  log_.Line("Validation checks passed.");
  log_.Line("Determining file name and content type for file to upload");
  // Only the last component goes into the metadata, so the local folder names are not part of it.
  const std::string fileName = LastPathComponent(path);
  const std::string contentType = OAuth2Wrapper::findFileType(fileName);
  log_.Param("FileName", fileName);
  log_.Param("ContentType", contentType);
  log_.Line("Composing Attachable JSON metadata");
  const std::string metadata = AttachableMetadata(fileName, contentType, entityType, entityID);
  log_.Param("JSON Document", metadata);
  if (!RenewBeforeExchange()) return false;
  log_.Line("Uploading attachment to QBO");
  // PrepareWrite and SettleWrite enclose the send and must be given the same s.uploadWrite;
  // settling also follows a send that returned false. The key is made right before the send so
  // that it describes the file as it is then.
  PrepareWrite(s.uploadWrite, UploadKey(entityType, entityID, fileName, FileIdentity(path)));
  const bool sent = s.oa2Wrapper->UploadAttachment(nullptr, metadata, path, fileName);
  SettleWrite(s.uploadWrite);
  return FinishUpload(sent);
}

// Differs from UploadAttachment in its sources: the caller supplies the name, and the write key
// uses the length and hash of the bytes, as there is no file to stat. Both methods share
// s.uploadWrite and FinishUpload.
bool QOFuncs::UploadAttachmentFromContainer(const std::optional<std::vector<unsigned char>>& bytes,
                                            int32_t /*paramSize*/, const std::string& fileName,
                                            const std::string& entityType, const std::string& entityID) {
  SessionState& s = State();
  qlog::Scope scope(log_, "UploadAttachmentFromContainer");
  log_.Line("Performing validation checks...");
  if (!bytes) {
    log_.Line("ERROR - Data cannot be empty");
    return FailOperation("ERROR - Data cannot be empty", errors::kUploadNoData);
  }
  if (entityType.empty()) {
    log_.Line("ERROR - Entity type cannot be empty");
    return FailOperation("ERROR - Entity type cannot be empty", errors::kUploadNoEntityType);
  }
  if (entityID.empty()) {
    log_.Line("ERROR - Entity ID cannot be empty");
    return FailOperation("ERROR - Entity ID cannot be empty", errors::kUploadNoEntityId);
  }
  // The metadata and the media type are made from the name: without one the service could only refuse.
  if (fileName.empty()) {
    log_.Line("ERROR - File name cannot be empty");
    return FailOperation("ERROR - File name cannot be empty", errors::kUploadNoFileName);
  }
  log_.Line("Validation checks passed.");
  log_.Line("Determining content type from file name");
  const std::string contentType = OAuth2Wrapper::findFileType(fileName);
  log_.Param("Content Type", contentType);
  log_.Line("Generating attachable file JSON document");
  const std::string metadata = AttachableMetadata(fileName, contentType, entityType, entityID);
  log_.Param("JSON Document", metadata);
  if (!RenewBeforeExchange()) return false;
  log_.Line("Uploading file data to QBO");
  PrepareWrite(s.uploadWrite, UploadKey(entityType, entityID, fileName, BytesIdentity(*bytes)));
  const bool sent = s.oa2Wrapper->UploadAttachmentData(nullptr, metadata, *bytes, fileName);
  SettleWrite(s.uploadWrite);
  return FinishUpload(sent);
}

// On true, `link` holds the address. Both kinds of failure, an exception and a false from the
// client, are logged and recorded here, so a caller only has to return.
bool QOFuncs::RequestDownloadLink(const std::string& attachableID, std::string* link) {
  SessionState& s = State();
  try {
    if (s.oa2Wrapper->DownloadAttachment(link, attachableID)) return true;
  } catch (const std::exception& e) {
    log_.Line("ERROR - Failed to download attachment");
    FailOperation("ERROR - Failed to download attachment", errors::kDownloadLinkException, e.what());
    return false;
  }
  platform::WriteConsole("Error on downloading attachment from [oa2Wrapper DownloadAttachment:attachableID]");
  log_.Line("ERROR - Failed to download attachment from QBO.");
  log_.Returning(s.oa2Wrapper->error().errMsg);
  CopyClientError();
  return false;
}

bool QOFuncs::DownloadAttachment(const std::string& attachableID, const std::string& path) {
  SessionState& s = State();
  qlog::Scope scope(log_, "DownloadAttachment");
  if (attachableID.empty()) {
    log_.Line("ERROR - Attachable ID cannot be empty");
    return FailOperation("ERROR - Attachable ID cannot be empty", errors::kDownloadNoAttachableId);
  }
  log_.Line("Verifying file path is valid");
  // The folder is tested before the renewal and the link request, so a bad path fails without an
  // exchange. For "/tmp/a.pdf" the folder tested is "/tmp".
  if (!DirectoryCanBeListed(ParentDirectory(path))) {
    log_.Line("ERROR - Filepath is invalid.");
    return FailOperation("ERROR - Filepath is invalid.", errors::kDownloadPathInvalid);
  }
  if (!RenewBeforeExchange()) return false;
  log_.Line("Downloading attachment from QBO");
  std::string link;
  if (!RequestDownloadLink(attachableID, &link)) return false;
  log_.Line("Download link retrieved from QBO. Saving the attachment to file");
  if (!s.oa2Wrapper->GetAttachableFileFromURL(link, path)) {
    log_.Line("ERROR - Failed to download file from the download URL");
    return FailOperation("ERROR - Failed to download file from the download URL", errors::kDownloadFailed,
                         ": " + s.oa2Wrapper->error().errMsg);
  }
  log_.Line("Download succeeded. Attachment saved to file.");
  log_.Returning("0");
  return true;
}

// The bytes travel through a private temporary file: get the link, query the record for its name,
// save, read back, delete. No value is returned on failure; `fileName` may be null and is written
// only on success.
std::optional<std::vector<unsigned char>> QOFuncs::DownloadAttachmentToContainer(
    const std::string& attachableID, std::string* fileName) {
  SessionState& s = State();
  qlog::Scope scope(log_, "DownloadAttachmentToContainer");
  if (attachableID.empty()) {
    log_.Line("ERROR - Attachable ID cannot be empty");
    FailOperation("ERROR - Attachable ID cannot be empty", errors::kDownloadNoAttachableId);
    return std::nullopt;
  }
  if (!RenewBeforeExchange()) return std::nullopt;
  log_.Line("Requesting download URL from QBO");
  std::string link;
  if (!RequestDownloadLink(attachableID, &link)) return std::nullopt;

  log_.Line("Download URL retrieved. Requesting additional information about the attachment.");
  // The ID stands between single quotes, so it has to be escaped; a quote inside it would
  // otherwise end the literal and change the query.
  const std::string attachableQuery =
      "SELECT * FROM Attachable WHERE Id = '" + EscapeQueryString(attachableID) + "'";
  log_.Line("Submitting query for Attachable record");
  if (!s.oa2Wrapper->executeRequest(nullptr, attachableQuery, kOpQuery, "Attachable")) {
    log_.Line("ERROR - Query failed");
    log_.Returning(s.oa2Wrapper->error().errMsg);
    CopyClientError();
    return std::nullopt;
  }
  log_.Line("Query successful. Loading response JSON into memory");
  std::string name;
  {
    // The record is read into a local document rather than s.m_Response, because only its file
    // name is needed.
    ZEVAJson answer;
    std::string rootKey = "Attachable";
    answer.LoadJSONResponseIntoDoc(s.oa2Wrapper->results().responseData, rootKey);
    answer.OpenFirstRecord();
    log_.Line("Acquiring file name");
    name = answer.GetValueForField("FileName", "");
  }
  log_.Param("File Name", name);
  log_.Line("Determining temporary path to save file");
  // Taking the last component keeps a name with slashes in it from leading the copy out of the
  // private folder.
  std::string saveAs = SavableFileName(LastPathComponent(name));
  // "." and ".." would name the folder itself and its parent, and an empty name no file at all, so
  // a fixed name replaces them.
  if (saveAs.empty() || saveAs == "." || saveAs == "..") saveAs = "attachment";
  // From here on each way out of the method runs the destructor, which removes the file and the
  // folder.
  DownloadCopy copy(NewPrivateFolder());
  if (copy.folder().empty()) {
    log_.Line("ERROR - Failed to download file from download URL");
    FailOperation("ERROR - Could not create a temporary folder", errors::kDownloadFailed,
                  ": cannot create a folder in " + TemporaryRoot());
    return std::nullopt;
  }
  // A reference into `copy`: another call of At would change it.
  const std::string& tempPath = copy.At(saveAs);
  log_.Param("Temp Path", tempPath);
  log_.Line("Saving attachable object to temp file path");
  if (!s.oa2Wrapper->GetAttachableFileFromURL(link, tempPath)) {
    log_.Line("ERROR - Failed to download file from download URL");
    FailOperation("ERROR - Failed to download file from download URL", errors::kDownloadFailed,
                  ": " + s.oa2Wrapper->error().errMsg);
    return std::nullopt;
  }
  log_.Line("Loading file data into memory");
  std::vector<unsigned char> bytes;
  // A file of zero bytes is refused too, so a returned value holds at least one byte.
  if (!ReadWholeFile(tempPath, &bytes) || bytes.empty()) {
    log_.Line("ERROR - File could not be read.");
    FailOperation("ERROR - File could not be read.", errors::kDownloadFileUnreadable);
    return std::nullopt;
  }
  // The caller gets the name from the record, not the shortened or replaced one the copy was saved
  // under.
  if (fileName != nullptr) *fileName = name;
  log_.Returning("Binary Data Returned");
  return bytes;
}

bool QOFuncs::SSendInvoice(const std::string& invoiceID, const std::string& toEmail) {
  SessionState& s = State();
  qlog::Scope scope(log_, "SSendInvoice");
  if (invoiceID.empty()) {
    log_.Line("ERROR - Invoice ID is blank or not defined.");
    return FailOperation("ERROR - Invoice ID is blank or not defined.", errors::kSendNoInvoiceId);
  }
  if (!RenewBeforeExchange()) return false;
  // The invoice ID and the address reach the client through these setters, since executeRequest is
  // given an empty text; they must be set before it runs.
  s.oa2Wrapper->setSendInvoiceID(invoiceID);
  s.oa2Wrapper->setSendInvoiceEmail(toEmail);
  // The address is part of the key, so the same invoice sent to another address is a different
  // write. It has its own state, s.sendWrite, apart from the uploads.
  PrepareWrite(s.sendWrite, invoiceID + '\0' + toEmail);
  const bool sent = s.oa2Wrapper->executeRequest(nullptr, "", kOpSend, "Invoice");
  SettleWrite(s.sendWrite);
  if (!sent) CopyClientError();
  return sent;
}
