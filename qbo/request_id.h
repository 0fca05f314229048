// Request ids: every write the client sends carries a fresh one, so that the service can recognise a resent
// request and not apply it twice.
#pragma once

#include <string>

// `url` with the query parameter "requestid=<a new UUID>" appended ('?' or '&' as the URL needs).
std::string WithRequestId(const std::string& url);
