#pragma once

// The HTTPS layer the API client builds on: one include for all of it.
#include "platform/http/fetch_to_file.h"
#include "platform/http/header_value.h"
#include "platform/http/lookup_download.h"
#include "platform/http/session.h"
#include "platform/http/types.h"
#include "platform/http/url_error.h"
#include "platform/text/utf8.h"
