#pragma once

#include <string>

namespace http {

// "METHOD url" for error texts: user name and password are removed from the URL, and a very
// long URL is cut short, so an error text stays readable and holds no credentials.
std::string DescribeTarget(const std::string& method, const std::string& url);

// True when libcurl parses `url` as an absolute http or https URL.
bool IsHttpUrl(const std::string& url);

}  // namespace http
