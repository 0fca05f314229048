// Session texts both ways: ten items written and read back give the same items; any text read, written
// again and read again gives the same items; the legacy form is read whenever it has its ten pieces.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "qbo/session_text.h"

namespace {

// A value that reads back as written: the separator cannot stand in it, nor be completed by the next one.
bool Survives(const std::string& value) {
  return value.find("|*|") == std::string::npos &&
         !(value.size() >= 2 && value.compare(value.size() - 2, 2, "|*") == 0);
}

bool SameItems(const SessionItems& a, const SessionItems& b) {
  return a.tokenType == b.tokenType && a.expiresIn == b.expiresIn && a.refreshToken == b.refreshToken &&
         a.refreshTokenExpiresIn == b.refreshTokenExpiresIn && a.accessToken == b.accessToken &&
         a.expiresOn == b.expiresOn && a.companyId == b.companyId && a.callbackUrl == b.callbackUrl &&
         a.isOAuth2 == b.isOAuth2 && a.debugSession == b.debugSession;
}

bool AllSurvive(const SessionItems& items) {
  return Survives(items.tokenType) && Survives(items.expiresIn) && Survives(items.refreshToken.value()) &&
         Survives(items.refreshTokenExpiresIn) && Survives(items.accessToken.value()) &&
         Survives(items.companyId) && Survives(items.callbackUrl);
}

// Writes `items` and reads them again: all ten, in order, nothing unknown, the same values. An expiry is
// written through a double: exact up to 2^53 seconds, far beyond any real instant.
void CheckRoundTrip(const SessionItems& items) {
  SecretString text = FormatSessionText(items);
  if (IsLegacySessionText(text.value())) std::abort();
  SessionTextReading reading;
  std::string error;
  if (!ParseSessionText(text.value(), &reading, &error)) std::abort();
  if (reading.read.size() != kSessionItemCount || reading.unknown != 0) std::abort();
  for (size_t i = 0; i < kSessionItemCount; ++i)
    if (reading.read[i] != static_cast<SessionItem>(i)) std::abort();
  SessionItems expected = items;
  expected.isOAuth2 = true;                         // oauth_type is always written as 2
  if (!expected.expiresOn) expected.expiresOn = 0;  // an absent instant is written as 0.000000
  if (!SameItems(reading.items, expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const bool fromText = input.ConsumeBool();
  if (fromText) {
    std::string text = input.ConsumeRemainingBytesAsString();
    SessionTextReading reading;
    std::string error;
    if (ParseSessionText(text, &reading, &error)) {
      if (AllSurvive(reading.items)) {
        const int64_t kBound = int64_t{1} << 53;
        if (reading.items.expiresOn &&
            (*reading.items.expiresOn > kBound || *reading.items.expiresOn < -kBound))
          reading.items.expiresOn = 0;
        CheckRoundTrip(reading.items);
      }
    } else if (error.empty()) {
      std::abort();
    }
    LegacySessionText legacy;
    if (ParseLegacySessionText(text, &legacy) != (SessionTextPieceCount(text) >= 10)) std::abort();
    return 0;
  }

  SessionItems items;
  items.tokenType = input.ConsumeRandomLengthString(64);
  items.expiresIn = input.ConsumeRandomLengthString(16);
  items.refreshToken = input.ConsumeRandomLengthString(128);
  items.refreshTokenExpiresIn = input.ConsumeRandomLengthString(16);
  items.accessToken = input.ConsumeRandomLengthString(256);
  if (input.ConsumeBool())
    items.expiresOn = input.ConsumeIntegralInRange<int64_t>(-(int64_t{1} << 53), int64_t{1} << 53);
  items.companyId = input.ConsumeRandomLengthString(32);
  items.isOAuth2 = input.ConsumeBool();
  items.debugSession = input.ConsumeBool();
  items.callbackUrl = input.ConsumeRemainingBytesAsString();
  if (!AllSurvive(items)) return 0;
  CheckRoundTrip(items);
  return 0;
}
