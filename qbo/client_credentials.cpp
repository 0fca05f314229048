#include "qbo/client_credentials.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <vector>

#include "document/zeva_json.h"
#include "platform/bundle/settings.h"
#include "platform/http/lookup_download.h"
#include "platform/log/log.h"
#include "platform/text/percent.h"
#include "platform/text/utf8.h"
#include "qbo/client_errors.h"
#include "qbo/exchange.h"
#include "qbo/oauth2_wrapper.h"

std::string g_refDownloadResponseString;
bool g_blnDownloadTerminated = true;

namespace {

// How the last download ended; a lookup that did not complete is a failed lookup.
http::DownloadEnd g_downloadEnd = http::DownloadEnd::NotStarted;

std::string HostName() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// The hardware address of the first non-loopback network interface, by name order.
std::string HardwareAddress() {
  std::vector<std::string> names;
  if (DIR* dir = opendir("/sys/class/net")) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name != "lo") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::ifstream in("/sys/class/net/" + name + "/address");
    std::string address;
    if (std::getline(in, address) && !address.empty() && address != "00:00:00:00:00:00") return address;
  }
  return "";
}

// Percent-encodes the characters that may not appear in a URL; escapes already present stay as they are.
std::string EncodeForURL(const std::string& url) {
  // The URL's own delimiters and escapes stay; every other byte is encoded as in a URL component.
  static const std::string kKept = ":/?#[]@!$&'()*+,;=%";
  std::string out;
  size_t plain = 0;  // the start of the run not yet encoded
  for (size_t i = 0; i <= url.size(); ++i) {
    if (i < url.size() && kKept.find(url[i]) == std::string::npos) continue;
    out += text::PercentEncode(url.substr(plain, i - plain));
    if (i < url.size()) out += url[i];
    plain = i + 1;
  }
  return out;
}

}  // namespace

bool DownloadURL(const core::Environment& environment, const std::string& url) {
  g_blnDownloadTerminated = true;
  g_refDownloadResponseString.clear();
  g_downloadEnd = http::DownloadEnd::NotStarted;
  if (url.empty()) return false;
  const platform::Settings& settings = *environment.settings;
  http::LookupLimits limits;
  limits.firstByteSeconds = settings.GetNumber("lookupFirstByteSeconds", 15);
  limits.betweenReadsSeconds = settings.GetNumber("lookupInactivitySeconds", 5);
  limits.overallSeconds = settings.GetNumber("exchangeTimeoutSeconds", 30);
  limits.maxBytes = MegabytesSetting(settings, "maxResponseMegabytes", 64);
  limits.caBundle = settings.Get("caBundle");
  limits.compressAnswers = CompressAnswers(settings);
  g_blnDownloadTerminated = false;
  environment.log->Flush();
  http::LookupResult result = environment.transport->LookupDownload(EncodeForURL(url), limits);
  g_blnDownloadTerminated = true;
  g_downloadEnd = result.end;
  if (result.end == http::DownloadEnd::NotStarted) return false;
  // The whole body is decoded once, so a sequence cut by a read boundary is not lost.
  g_refDownloadResponseString = text::ToUtf8Text(result.bytes);
  if (result.end == http::DownloadEnd::StreamError)
    g_refDownloadResponseString += "kCFStreamEventErrorOccurred";
  if (result.end == http::DownloadEnd::InactivityTimeout)
    g_refDownloadResponseString += "Network Timeout - NetworkTimeoutTimerProc";
  return true;
}

std::string GetOAuth2ClientStrings(const core::Environment& environment, const std::string& productCode) {
  qlog::Scope scope(*environment.log, "GetOAuth2ClientStrings");
  const platform::Settings& settings = *environment.settings;
  std::string url = settings.Get("clientLookupURL");
  url += url.find('?') == std::string::npos ? "?" : "&";
  url += "product=" + OAuth2Wrapper::urlEncode(productCode) +
         "&serial=" + OAuth2Wrapper::urlEncode(settings.Get("serialNumber")) +
         "&host=" + OAuth2Wrapper::urlEncode(HostName()) +
         "&mac=" + OAuth2Wrapper::urlEncode(HardwareAddress());
  std::string answer;
  if (!DownloadURL(environment, url)) {
    answer = "ERROR - Failed to download OAuth codes.";
  } else {
    answer = g_refDownloadResponseString;
  }
  return answer;
}

bool OAuth2Wrapper::getOAuth2ClientInfo() {
  // The lookup's answer lives in the process-wide download state above: one lookup at a time.
  static std::mutex lookupMutex;
  std::lock_guard<std::mutex> lookup(lookupMutex);
  try {
    std::string answer = GetOAuth2ClientStrings(env_, env_.settings->Get("lookupProductCode"));
    if (answer.empty()) {
      SetErr(client_errors::kLookupNoAnswer);
      return false;
    }
    if (answer.find("ERROR") != std::string::npos) {
      SetErr(client_errors::kLookupRefused, HideSecrets(answer));
      return false;
    }
    // A cut or late answer is the lookup's own failure, reported as such rather than as the token
    // endpoint's refusal of the missing credentials that would follow.
    if (g_downloadEnd == http::DownloadEnd::InactivityTimeout) {
      SetErr(client_errors::kLookupTimedOut);
      return false;
    }
    if (g_downloadEnd != http::DownloadEnd::Completed) {
      SetErr(client_errors::kLookupIncomplete);
      return false;
    }
    std::optional<std::string> decoded = Base64Decode(answer);
    if (!decoded) return true;  // not Base64 text: nothing changes
    std::string text = *decoded;
    size_t start = 0;
    while (start <= text.size()) {
      size_t sep = text.find("|*|", start);
      std::string piece = text.substr(start, sep == std::string::npos ? std::string::npos : sep - start);
      std::vector<std::string> parts;
      ZEVAJson::split(piece, '=', parts);
      if (parts.size() == 2) {
        const std::string& name = parts[0];
        const std::string& value = parts[1];
        if (name == "ClientID")
          credentials_.clientID = value;
        else if (name == "ClientSecret")
          credentials_.clientSecret = value;
        else if (name == "ClientIDDev")
          credentials_.clientIDDev = value;
        else if (name == "ClientSecretDev")
          credentials_.clientSecretDev = value;
      }
      if (sep == std::string::npos) break;
      start = sep + 3;
    }
    if (company_) company_->PublishCredentials(ExportCompanyState());
    return true;
  } catch (const std::exception& e) {
    SetErr(client_errors::kLookupException, e.what());
    return false;
  }
}
