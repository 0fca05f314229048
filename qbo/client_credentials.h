// The client-credentials lookup: one download at a time in the whole process.
#pragma once

#include <string>

#include "qbo/environment.h"

// Process-wide state of the lookup download.
extern std::string g_refDownloadResponseString;
extern bool g_blnDownloadTerminated;

// Performs the lookup request for the product code and answers the raw answer text, or an error text.
std::string GetOAuth2ClientStrings(const core::Environment& environment, const std::string& productCode);
// Downloads `url` into g_refDownloadResponseString; false when the download could not be started.
bool DownloadURL(const core::Environment& environment, const std::string& url);
