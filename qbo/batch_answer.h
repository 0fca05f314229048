// Judging the answer to a batch request. Per-item faults are answers like any other (the service sends
// HTTP 200 with a Fault inside an item), so the fault markers that judge a single request cannot judge it.
#pragma once

#include <string>

// True when `text` is not a JSON object, or is one that carries a top-level "Fault" (or the authentication
// envelope's "fault"): the whole batch was refused.
bool BatchAnswerIsFault(const std::string& text);
