// inspect: the items of a session info string, one a line, the secrets masked.
#include <ostream>

#include "tools/quillmark-session/commands.h"
#include "tools/quillmark-session/session_inspection.h"

namespace qsession {

int InspectSession(const std::string& info, int64_t now, std::ostream& out, std::ostream& err) {
  Inspection inspection = InspectSessionInfo(info, now);
  if (!inspection.ok) {
    err << "quillmark-session: " << inspection.problem << "\n";
    return kBadInput;
  }
  for (const auto& [name, value] : inspection.lines) {
    std::string padded = name;
    padded.resize(28, ' ');
    out << padded << value << "\n";
  }
  return 0;
}

}  // namespace qsession
