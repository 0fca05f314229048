// Signbird, built into the bundle, driven end to end on a virtual display: by the plug-in's sign-in
// client, and by events sent to it directly.
#include <dirent.h>
#include <fcntl.h>
#include <jansson.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/bundle/settings.h"
#include "platform/events/process_identity.h"
#include "platform/events/running_applications.h"
#include "platform/events/sender.h"
#include "platform/events/shell_launch.h"
#include "platform/text/percent.h"
#include "signin-helper/signin_protocol.h"
#include "tests/http/local_servers.h"
#include "tests/signin/signin_fixture.h"
#include "tests/signin/x_windows.h"

namespace {

// Signbird's console: while it lives, this process's standard error goes to a file, which every Signbird
// started meanwhile (and its web processes) inherits.
class ConsoleCapture {
 public:
  explicit ConsoleCapture(std::string path) : path_(std::move(path)) {
    std::fflush(stderr);
    saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
  }
  ~ConsoleCapture() { Restore(); }
  // Standard error back where it was; what was written meanwhile.
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// The value of `name` in a form body, as sent and decoded.
std::vector<std::string> FormValues(const std::string& body, const std::string& name) {
  size_t at = ("&" + body).find("&" + name + "=");
  if (at == std::string::npos) return {};
  std::string value =
      body.substr(at + name.size() + 1, body.find('&', at + name.size() + 1) - at - name.size() - 1);
  return {value, text::PercentDecode(value)};
}

// What the descriptors of process `pid` refer to, one a line.
std::string OpenFiles(pid_t pid) {
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  std::string lines;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return lines;
  while (dirent* entry = readdir(dir)) {
    char target[4096] = {0};
    if (readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1) > 0)
      lines += target + std::string("\n");
  }
  closedir(dir);
  return lines;
}

class SignbirdTest : public SigninTest {
 protected:
  void SetUp() override {
    SigninTest::SetUp();
    // WebKit's web process refuses its sandbox as root, which is how containers run the tests.
    if (geteuid() == 0) setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    Set("signbirdStartSeconds", "30");
    console_ = std::make_unique<ConsoleCapture>(tempDir_ + "/console.txt");
  }

  // Signbird's console is shown as it would have been, and holds no secret: no token, client secret, Basic
  // credential or authorization code that reached the emulator or a server of the test.
  void TearDown() override {
    EndSignbirds();
    std::string console = console_->Restore();
    std::fputs(console.c_str(), stderr);
    json_t* root = json_loads(SigninEmulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
    size_t index;
    json_t* request;
    json_array_foreach(root, index, request) {
      const char* body = json_string_value(json_object_get(request, "body"));
      json_t* headers = json_object_get(request, "headers");
      const char* authorization = json_string_value(json_object_get(headers, "Authorization"));
      if (authorization == nullptr)
        authorization = json_string_value(json_object_get(headers, "authorization"));
      SeenRequest(authorization ? authorization : "", body ? body : "");
    }
    json_decref(root);
    for (const std::string& secret : secrets_)
      EXPECT_EQ(console.find(secret), std::string::npos) << "secret on Signbird's console";
    SigninTest::TearDown();
  }

  // Takes the Basic credential and the code of a token request as secrets.
  void SeenRequest(const std::string& authorization, const std::string& body) {
    if (authorization.rfind("Basic ", 0) == 0) AddSecret(authorization.substr(6));
    for (const std::string& code : FormValues(body, "code")) AddSecret(code);
  }

  // The authorization requests the emulator received, as their query texts.
  std::vector<std::string> AuthorizationQueries() {
    std::vector<std::string> queries;
    json_t* root = json_loads(SigninEmulator().Get("/_emulator/requests?last=200").body.c_str(), 0, nullptr);
    size_t index;
    json_t* request;
    json_array_foreach(root, index, request) {
      const char* path = json_string_value(json_object_get(request, "path"));
      const char* query = json_string_value(json_object_get(request, "query"));
      if (path && std::string(path) == "/connect/oauth2") queries.push_back(query ? query : "");
    }
    json_decref(root);
    return queries;
  }

  // Starts Signbird from the bundle as the plug-in does and waits until it takes events.
  pid_t StartSignbird() {
    events::LaunchResult launched =
        events::LaunchThroughShell(environment_.helperAppPath + signin::kExecutableInBundle);
    EXPECT_TRUE(launched.started);
    bool registered = WaitFor([&] {
      for (pid_t pid : events::RunningApplications(signin::kBundleIdentifier))
        if (pid == launched.pid) return true;
      return false;
    });
    EXPECT_TRUE(registered) << "Signbird did not start";
    return launched.pid;
  }

  static events::AppleEvent Event(events::FourCharCode id) {
    events::AppleEvent event;
    event.eventClass = signin::kEventClass;
    event.eventId = id;
    return event;
  }

  static std::string Status(pid_t pid) {
    events::AppleEvent reply;
    events::Send({pid}, Event(signin::kStatusEvent), events::SendMode::kWaitReply, 1200, &reply);
    return reply.Text(signin::kErrsKeyword).value_or("(no answer)");
  }

  std::unique_ptr<ConsoleCapture> console_;
};

TEST_F(SignbirdTest, SignsInThroughThePluginInEitherEnvironment) {
  struct Case {
    bool sandbox;
    const char* realm;
  } cases[] = {{false, "9341452093841029"}, {true, "123146096291789"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sandbox ? "sandbox" : "production");
    ASSERT_EQ(SigninEmulator().Post("/_emulator/reset", "{}").status, 200);
    OAuth2Wrapper& w = MakeClient();
    w.setIsDebugSession(c.sandbox);
    // A file the host holds open (not close-on-exec) while the plug-in starts Signbird stays behind.
    std::string hostFile = tempDir_ + "/host-file";
    int held = open(hostFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ASSERT_TRUE(w.authenticate()) << w.error().errMsg;
    close(held);
    EXPECT_GT(w.signin().pid, 0);
    EXPECT_EQ(w.signin().target.pid, w.signin().pid);
    EXPECT_EQ(OpenFiles(w.signin().pid).find(hostFile), std::string::npos) << OpenFiles(w.signin().pid);
    w.waitForAuth();
    ASSERT_TRUE(w.storeAuthDetails()) << w.error().errMsg;
    AddSecret(w.tokens().accessTokenKey.value());
    AddSecret(w.tokens().refreshToken.value());
    AddSecret(w.signin().code);

    EXPECT_FALSE(w.tokens().accessTokenKey.empty());
    EXPECT_FALSE(w.tokens().refreshToken.empty());
    EXPECT_EQ(w.tokens().expiresIn, "3600");
    EXPECT_FALSE(w.signin().code.empty());
    EXPECT_EQ(w.credentials().oauth2Scope, signin::kScope);
    EXPECT_EQ(w.endpoints().companyId, c.realm);
    ASSERT_TRUE(w.tokens().expiresOn);
    EXPECT_NEAR(static_cast<double>(*w.tokens().expiresOn), static_cast<double>(std::time(nullptr) + 3600),
                60);

    // One authorization request with a fresh random state, one code exchanged for tokens.
    std::vector<std::string> queries = AuthorizationQueries();
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].find("juyp"), std::string::npos);
    size_t at = queries[0].find("state=");
    ASSERT_NE(at, std::string::npos);
    std::string state = queries[0].substr(at + 6, queries[0].find('&', at) - at - 6);
    EXPECT_EQ(state.size(), 32u) << state;
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    std::vector<std::string> exchanges = TokenRequestBodies();
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_NE(exchanges[0].find("grant_type=authorization_code"), std::string::npos);
    // The quit event ends Signbird.
    EXPECT_TRUE(WaitFor([&] { return !events::ProcessStartTime(w.signin().pid); }, 10));
  }
  std::string log = ReadLog();
  for (const char* line :
       {"Opening script pipe and triggering helper app", "Creating primary apple event descriptor",
        "Response was a successful response. Session is now beginning.",
        "Submitting retrieval request, waiting for response..."})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(SignbirdTest, AnswersTheProtocolAndRefusesAForgedRedirect) {
  pid_t pid = StartSignbird();
  EXPECT_EQ(Status(pid), "WORKING");  // before any start

  events::AppleEvent reply;
  ASSERT_EQ(events::Send({pid}, Event(signin::kStartEvent), events::SendMode::kWaitReply, 600, &reply),
            events::kNoErr);
  EXPECT_EQ(reply.Text(signin::kErrsKeyword), "!!ERROR!!");
  ASSERT_EQ(events::Send({pid}, Event(signin::kCompleteEvent), events::SendMode::kWaitReply, 600, &reply),
            events::kNoErr);
  EXPECT_EQ(reply.List(signin::kListKeyword), events::TextList(9));
  EXPECT_EQ(Status(pid), "WORKING");

  // The authorization page answers with a state of the attacker's choosing.
  const std::string base = SigninEmulator().baseURL();
  events::AppleEvent start = Event(signin::kStartEvent);
  start.SetList(signin::kListKeyword,
                {"QMprodClientId0000000000000000000000000000000000",
                 "QMprodSecret000000000000000000000000000", base + "/authorize/quillmark",
                 base + "/oauth2/v1/tokens/bearer", base + "/connect/oauth2?state=forged", signin::kScope});
  ASSERT_EQ(events::Send({pid}, start, events::SendMode::kWaitReply, 7200, &reply), events::kNoErr);
  EXPECT_EQ(reply.Text(signin::kErrsKeyword), "0");
  EXPECT_TRUE(WaitFor([&] { return Status(pid) == "DONE"; }));
  ASSERT_EQ(events::Send({pid}, Event(signin::kCompleteEvent), events::SendMode::kWaitReply, 600, &reply),
            events::kNoErr);
  EXPECT_EQ(reply.List(signin::kListKeyword), events::TextList(9));
  EXPECT_EQ(AuthorizationQueries().size(), 1u);
  EXPECT_TRUE(TokenRequestBodies().empty()) << "the forged answer's code was exchanged";

  EXPECT_EQ(events::Send({pid}, Event(signin::kQuitEvent), events::SendMode::kNoReply, 600, nullptr),
            events::kNoErr);
  EXPECT_TRUE(WaitFor([&] { return !events::ProcessStartTime(pid); }, 10));
}

// The token endpoint refuses the code and echoes the request (the Basic credential and the code) in its
// answer, which Signbird shows on its console: as JSON, with "/" written "\/", and as plain text.
TEST_F(SignbirdTest, TheConsoleShowsNeitherTheBasicCredentialNorTheCode) {
  std::vector<std::pair<std::string, std::string>> seen;  // Authorization header and body of each request
  std::mutex seenMutex;
  http_test::LocalServer echo;
  echo.server().set_keep_alive_max_count(1);
  echo.server().Post("/token/(json|text)", [&](const httplib::Request& request, httplib::Response& response) {
    std::string text = "POST " + request.target + "\n";
    for (const auto& [name, value] : request.headers) text += name + ": " + value + "\n";
    text += "\n" + request.body;
    {
      std::lock_guard<std::mutex> lock(seenMutex);
      seen.emplace_back(request.get_header_value("Authorization"), request.body);
    }
    response.status = 400;
    if (request.matches[1] == "text") return response.set_content("refused: " + text, "text/plain");
    std::string quoted = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\' || c == '/') quoted += '\\';
      quoted += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    response.set_content(R"({"error":"invalid_grant","echo":)" + quoted + "\"}", "application/json");
  });
  echo.Start();

  // Only the echoing server sees the secret, so it may be any: this one makes a Basic credential with "+"
  // and "/" in it.
  const std::string secret = "QMechoSecret????~?";
  AddSecret(secret);
  pid_t pid = StartSignbird();
  const std::string base = SigninEmulator().baseURL();
  for (const char* kind : {"json", "text"}) {
    SCOPED_TRACE(kind);
    events::AppleEvent start = Event(signin::kStartEvent);
    start.SetList(signin::kListKeyword,
                  {"QMprodClientId0000000000000000000000000000000000", secret, base + "/authorize/quillmark",
                   echo.Url(std::string("/token/") + kind), base + "/connect/oauth2", signin::kScope});
    events::AppleEvent reply;
    ASSERT_EQ(events::Send({pid}, start, events::SendMode::kWaitReply, 7200, &reply), events::kNoErr);
    ASSERT_EQ(reply.Text(signin::kErrsKeyword), "0");
    EXPECT_TRUE(WaitFor([&] { return Status(pid) == "DONE"; }));
  }
  std::lock_guard<std::mutex> lock(seenMutex);
  ASSERT_EQ(seen.size(), 2u) << "the code was not exchanged at the echoing server";
  for (const auto& [authorization, body] : seen) {
    ASSERT_EQ(authorization.rfind("Basic ", 0), 0u) << authorization;
    ASSERT_FALSE(FormValues(body, "code").empty()) << body;
    SeenRequest(authorization, body);
  }
  // The answers did reach the console (with the secrets hidden), so the check of TearDown means something.
  EXPECT_TRUE(WaitFor(
      [&] {
        std::ifstream in(tempDir_ + "/console.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str().find("\"invalid_grant\"") != std::string::npos &&
               text.str().find("refused: POST /token/text") != std::string::npos;
      },
      10));
}

// The developer test sign-in of the main window's button, with the test credentials from the settings.
TEST_F(SignbirdTest, TestButtonSignsInWithTheTestCredentials) {
  const std::string base = SigninEmulator().baseURL();
  std::vector<std::pair<std::string, std::string>> environment = {
      {"QUILLMARK_signbirdTestClientID", "QMsandboxClientId000000000000000000000000000000"},
      {"QUILLMARK_signbirdTestClientSecret", "QMsandboxSecret00000000000000000000000"},
      {"QUILLMARK_tokenEndpointURL", base + "/oauth2/v1/tokens/bearer"},
      {"QUILLMARK_redirectPageURL", base + "/authorize/quillmark"},
      {"QUILLMARK_authorizationPageURL", base + "/connect/oauth2"},
  };
  for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
  pid_t pid = StartSignbird();
  for (const auto& [name, value] : environment) unsetenv(name.c_str());
  ASSERT_TRUE(WaitFor([&] { return FindWindow(pid, "Signbird"); }));
  ASSERT_TRUE(WaitFor([&] {
    PressMnemonic(pid, "Signbird", 't');
    return WaitFor([&] { return !AuthorizationQueries().empty(); }, 1);
  }));
  EXPECT_TRUE(WaitFor([&] { return Status(pid) == "DONE"; }));
  events::AppleEvent reply;
  ASSERT_EQ(events::Send({pid}, Event(signin::kCompleteEvent), events::SendMode::kWaitReply, 600, &reply),
            events::kNoErr);
  events::TextList items = reply.List(signin::kListKeyword).value_or(events::TextList());
  ASSERT_EQ(items.size(), 9u);
  AddSecret(items[signin::kAccessToken]);
  AddSecret(items[signin::kRefreshToken]);
  EXPECT_FALSE(items[signin::kAccessToken].empty());
  EXPECT_EQ(items[signin::kRealmId], "123146096291789");  // the sandbox client's company
  EXPECT_EQ(items[signin::kTokenURL], base + "/oauth2/v1/tokens/bearer");
  std::string query = AuthorizationQueries().front();
  EXPECT_NE(query.find("client_id=QMsandboxClientId"), std::string::npos) << query;
  EXPECT_EQ(query.find("juyp"), std::string::npos) << query;
}

// The user closes a window while the sign-in page is up (the page refuses an unknown client, so it stays up).
TEST_F(SignbirdTest, ClosingAWindowCountsAsCancelled) {
  for (const char* title : {"Signbird", kSheetTitle}) {
    SCOPED_TRACE(title);
    Set("clientID", "NotAClientOfTheEmulator");
    Set("clientIDDev", "NotAClientOfTheEmulatorEither");
    OAuth2Wrapper& w = MakeClient();
    ASSERT_TRUE(w.authenticate()) << w.error().errMsg;
    ASSERT_TRUE(WaitFor([&] { return FindWindow(w.signin().pid, kSheetTitle); }));
    ASSERT_TRUE(WaitFor([&] { return AuthorizationQueries().size() == 1; }));
    if (title == std::string(kSheetTitle)) {
      // The page is shown: its heading and text paint dark pixels into the sheet.
      std::string shot = std::string(SIGNBIRD_ARTIFACT_DIR) + "/signbird-signin.ppm";
      EXPECT_TRUE(WaitFor([&] { return SaveWindowImage(w.signin().pid, kSheetTitle, shot) > 500; }))
          << "the sign-in window shows no page; see " << shot;
    }
    ASSERT_TRUE(FindWindow(w.signin().pid, title, true));
    w.waitForAuth();
    EXPECT_FALSE(w.storeAuthDetails());
    EXPECT_EQ(w.error().errMsg, "User canceled the authentication process.");
    EXPECT_EQ(w.error().errCode, -1000);
    EXPECT_TRUE(WaitFor([&] { return !events::ProcessStartTime(w.signin().pid); }, 10));
    ASSERT_EQ(SigninEmulator().Post("/_emulator/reset", "{}").status, 200);
  }
}

}  // namespace
