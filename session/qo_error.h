// The error record of the session controller: what went wrong, where, how severe, and a number.
#pragma once

#include <cstdint>
#include <string>

class QOError {
 public:
  // `init`: the default record ("Success", "", "Informational", 0).
  QOError();
  // `initWithData:source:type:code:`.
  QOError(std::string message, std::string source, std::string type, int32_t code);

  // "CODE: %d\nSEVERITY: %@\nMESSAGE: %@\nSOURCE: %@".
  std::string toString() const;

  // Fills the record from an accounting API fault document, JSON or XML (read in its JSON form). Never
  // fails: anything unreadable gives the fallback record (the text, "JSON Error", "Error", -1000).
  void setErrorFromJSON(const std::string& text, const std::string& source);

  std::string Message;
  std::string Source;
  std::string ErrorType;
  int32_t ErrorCode = 0;
};
