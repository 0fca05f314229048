// Judging the answer to a batch request. Per-item faults are answers like any other (the service sends
// HTTP 200 with a Fault inside an item), so the fault markers that judge a single request cannot judge it.
#pragma once

#include <cstddef>
#include <string>

// True when `text` is not a JSON object, or is one that carries a top-level "Fault" (or the authentication
// envelope's "fault"): the whole batch was refused.
bool BatchAnswerIsFault(const std::string& text);

// Why an answer that BatchAnswerIsFault lets through still cannot stand for a page of `requests` items:
// its "BatchItemResponse" holds fewer items than the page asked for (or none), or an item carries the
// service's lower-case "fault" envelope, which no response function reads as a fault. The text is the error
// record's message, for example "The batch answer holds 7 items for 10 requests."; "" when the answer
// stands.
std::string BatchAnswerShortfall(const std::string& text, size_t requests);
