// The tool's commands. Each writes its result to `out` and its report and errors to `err`, and answers the
// process's exit status. No token or secret is written except a session info string as the result.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace qsession {

constexpr int kRefused = 1;   // the service or the token endpoint said no, or could not be reached
constexpr int kBadInput = 2;  // the command line or the given string is wrong

struct MakeRequest {
  std::string realm;
  std::string refreshToken;
  bool sandbox = false;
  std::string clientId, clientSecret;  // both empty: the settings, or else the lookup page
};

// One refresh-token grant; prints the session info string of the new tokens.
int MakeSession(const MakeRequest& request, std::ostream& out, std::ostream& err);

// Prints the items of a session info string.
int InspectSession(const std::string& info, int64_t now, std::ostream& out, std::ostream& err);

// Loads the string as the plug-in does and reads the company's name. With `save` the string carrying the
// tokens as they are afterwards goes to `out` and the report to `err`; without it the report goes to `out`.
int TestSession(const std::string& info, bool save, std::ostream& out, std::ostream& err);

// The interactive sign-in through the sign-in helper of `bundle`, as the plug-in runs it; prints the session
// info string of the tokens it brings. Blocks until the user signs in or closes the window.
int SignIn(const std::string& bundle, bool sandbox, std::ostream& out, std::ostream& err);

}  // namespace qsession
