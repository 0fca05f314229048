// quillmark-session: makes (from a refresh token or by signing in), inspects and tests the session info
// strings the plug-in loads.
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/bundle/program_bundle.h"
#include "platform/bundle/settings.h"
#include "platform/text/trim.h"
#include "tools/quillmark-session/commands.h"

namespace {

// Goes alone to standard error after a usage mistake, and to standard output ahead of kHelp when
// help is asked for.
const char kUsage[] =
    "usage: quillmark-session make --realm ID (--refresh-token T | --refresh-token - | "
    "--refresh-token-file PATH)\n"
    "                              [--sandbox] [--client-id ID --client-secret S] [--bundle DIR]\n"
    "       quillmark-session inspect [STRING | -]\n"
    "       quillmark-session test [STRING | -] [--save] [--bundle DIR]\n"
    "       quillmark-session signin [--sandbox] [--bundle DIR]\n";

const char kHelp[] =
    "\n"
    "  make     one refresh-token grant at the token endpoint for company ID (production unless --sandbox);\n"
    "           prints the session info string that KVTL_SLoadSessionInfo loads. \"-\" reads the token from\n"
    "           standard input, so that it need not appear in a process list. The client credentials are\n"
    "           the settings' (clientID, clientSecret, clientIDDev, clientSecretDev) or else the lookup\n"
    "           page's, as the plug-in finds them, unless --client-id and --client-secret are given.\n"
    "  inspect  the ten items of a string (or of standard input), one a line, the tokens shown only by\n"
    "           their first four characters and their length; a legacy OAuth 1.0a session is named so.\n"
    "  test     loads the string as the plug-in does (an expired access token is renewed, then the\n"
    "           company-information test) and prints the company's name and environment, or the error\n"
    "           record. --save prints the string again with the tokens as they are now (the report then\n"
    "           goes to standard error), to be stored in place of the old one.\n"
    "  signin   the interactive sign-in through the sign-in helper of the bundle (Signbird), on this\n"
    "           machine's display: sign in to the company (production unless --sandbox) in the window it\n"
    "           opens, and the session info string of the new tokens is printed. Closing the window\n"
    "           cancels (exit status 1, nothing printed).\n"
    "\n"
    "  --bundle DIR  the plug-in bundle whose Contents/Resources/quillmark.conf holds the settings\n"
    "                (default: <folder of this program>/../Quillmark.fmplugin); each setting can be\n"
    "                overridden by the environment variable QUILLMARK_<name>.\n"
    "\n"
    "Exit status: 0 done, 1 refused by the service, not reached or a sign-in cancelled, 2 wrong usage or a\n"
    "damaged string.\n";

// The "Given" flags tell an option that was given an empty value from one that was absent, which
// the strings alone cannot show.
struct Arguments {
  std::string command;
  std::string bundle;
  std::string realm;
  std::string refreshToken, refreshTokenFile;
  bool refreshTokenGiven = false;
  bool sandbox = false;
  std::string clientId, clientSecret;
  bool clientIdGiven = false, clientSecretGiven = false;
  std::string string;  // inspect and test: the string; "-" or none given for standard input
  bool stringGiven = false;
  bool save = false;
};

// False means the program should stop, and `*error` says why: an empty text stands for a request
// for help, which main answers with status 0, any other text for a usage mistake, status 2.
// Options are matched together with the command, so one that belongs to another command is
// reported as unexpected.
bool ParseArguments(int argc, char** argv, Arguments* a, std::string* error) {
  if (argc < 2) {
    *error = "no command given";
    return false;
  }
  a->command = argv[1];
  if (a->command == "-h" || a->command == "--help") {
    *error = "";
    return false;
  }
  if (a->command != "make" && a->command != "inspect" && a->command != "test" && a->command != "signin") {
    *error = "unknown command " + a->command;
    return false;
  }
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument whatever it looks like and moves `i` past it, so the loop does not
    // read it again as an option. That is how "--refresh-token -" gets its "-".
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        *error = arg + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    bool make = a->command == "make";
    bool signin = a->command == "signin";
    if (arg == "-h" || arg == "--help") {
      *error = "";
      return false;
    } else if (arg == "--bundle" && a->command != "inspect") {
      if (!value(&a->bundle)) return false;
    } else if (make && arg == "--realm") {
      if (!value(&a->realm)) return false;
    } else if (make && (arg == "--refresh-token" || arg == "--refresh-token-file")) {
      // One flag serves both options, so a token and a token file together are refused just as
      // either one given twice.
      if (a->refreshTokenGiven) {
        *error = "give the refresh token once";
        return false;
      }
      a->refreshTokenGiven = true;
      if (!value(arg == "--refresh-token" ? &a->refreshToken : &a->refreshTokenFile)) return false;
    } else if ((make || signin) && arg == "--sandbox") {
      a->sandbox = true;
    } else if (make && arg == "--client-id") {
      a->clientIdGiven = true;
      if (!value(&a->clientId)) return false;
    } else if (make && arg == "--client-secret") {
      a->clientSecretGiven = true;
      if (!value(&a->clientSecret)) return false;
    } else if (a->command == "test" && arg == "--save") {
      a->save = true;
    } else if (!make && !signin && (arg == "-" || arg.empty() || arg[0] != '-') && !a->stringGiven) {
      // Only the first free argument lands here; a second one falls through to the error below. An
      // empty argument counts as a given string, so it does not make the program wait for standard
      // input.
      a->string = arg;
      a->stringGiven = true;
    } else {
      *error = "unexpected argument for " + a->command + ": " +
               (arg.size() > 40 ? arg.substr(0, 12) + "..." : arg);
      // An argument over 40 characters is quoted by its first 12 only, so a token or session
      // string put in the wrong place is not echoed whole.
      return false;
    }
  }
  if (a->command == "make") {
    // An empty value, as from an unset shell variable, is treated like a missing option.
    if (a->realm.empty()) {
      *error = "make needs --realm";
      return false;
    }
    if (!a->refreshTokenGiven) {
      *error = "make needs --refresh-token or --refresh-token-file";
      return false;
    }
    // An empty client id is refused here because MakeSession takes it to mean that no credentials
    // were given, and would use the settings' instead of those on the command line.
    if (a->clientIdGiven != a->clientSecretGiven || (a->clientIdGiven && a->clientId.empty())) {
      *error = "--client-id and --client-secret go together";
      return false;
    }
  }
  return true;
}

// Reads up to the end of the stream, so at a terminal it waits for end of input. The line feed
// that usually ends a file or pipe is kept; trimming is left to the code that uses the text.
std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Parses first, then runs inspect, and loads the settings only for the other three commands. The
// exit status is the one the command returns.
int main(int argc, char** argv) {
  Arguments args;
  std::string error;
  if (!ParseArguments(argc, argv, &args, &error)) {
    if (error.empty()) {
      std::cout << kUsage << kHelp;
      return 0;
    }
    std::cerr << "quillmark-session: " << error << "\n" << kUsage;
    return qsession::kBadInput;
  }

  // Handled before the bundle is looked up, as it only takes the string apart and works without
  // any settings. The current time is passed in, for judging the expiry.
  if (args.command == "inspect") {
    std::string info = !args.stringGiven || args.string == "-" ? ReadAll(std::cin) : args.string;
    return qsession::InspectSession(info, static_cast<int64_t>(std::time(nullptr)), std::cout, std::cerr);
  }

  // The settings as the plug-in reads them on load.
  std::string bundle = args.bundle.empty() ? platform::BundleBesideProgram(argv[0]) : args.bundle;
  // Has to come before the commands below: the clients they create take their credentials from
  // these settings.
  platform::Settings::Current().Load(bundle + "/Contents/Resources/quillmark.conf");

  if (args.command == "make") {
    qsession::MakeRequest request;
    request.realm = args.realm;
    request.sandbox = args.sandbox;
    request.clientId = args.clientId;
    request.clientSecret = args.clientSecret;
    // At most one of the two sources is set, as the parser refuses both. An empty path ends in the
    // last branch with an empty token, which MakeSession refuses.
    if (!args.refreshTokenFile.empty()) {
      std::ifstream file(args.refreshTokenFile);
      if (!file) {
        std::cerr << "quillmark-session: cannot read " << args.refreshTokenFile << "\n";
        return qsession::kBadInput;
      }
      // Without the trim, the line feed at the end of a file would make MakeSession refuse the
      // token, since it accepts no white space.
      request.refreshToken = text::Trim(ReadAll(file));
    } else if (args.refreshToken == "-") {
      request.refreshToken = text::Trim(ReadAll(std::cin));
    } else {
      // Passed on untrimmed, so white space within the quoted argument is reported as bad input.
      request.refreshToken = args.refreshToken;
    }
    return qsession::MakeSession(request, std::cout, std::cerr);
  }

  if (args.command == "signin") return qsession::SignIn(bundle, args.sandbox, std::cout, std::cerr);

  // Standard input is read both for "-" and when no string was given, as for inspect.
  std::string info = !args.stringGiven || args.string == "-" ? ReadAll(std::cin) : args.string;
  return qsession::TestSession(text::Trim(info), args.save, std::cout, std::cerr);
}
