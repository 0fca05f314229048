// The blocking exchange of the API client: one request on the plug-in's shared HTTPS session, waiting at
// most the setting exchangeTimeoutSeconds; certificates checked against caBundle or the system store.
#pragma once

#include "platform/http/types.h"

http::Outcome BlockingExchange(const http::Request& request);

// The answer body as text: bytes that are not valid UTF-8 become replacement characters.
std::string BodyText(const http::Response& response);

// `text` with the values of token members ("access_token", "refresh_token", "id_token") replaced by
// "HIDDEN", for the few log lines and error texts that quote a token endpoint's answer.
std::string RedactTokens(const std::string& text);
