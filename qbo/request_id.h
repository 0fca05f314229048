// The service's protection against a write made twice: a write that carries a requestid the service has
// seen before for the company is answered with the first answer and changes nothing. A resend of the same
// exchange (after a connection died under it) reuses the URL, so it is harmless.
#pragma once

#include <string>

// `url` with a "requestid" query parameter of a fresh random UUID appended. Called once per execution of
// every write (create, update, delete, void, send, batch, upload), never per attempt.
std::string WithRequestId(const std::string& url);
