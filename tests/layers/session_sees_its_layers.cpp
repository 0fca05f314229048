// Compiled as a file of session/ is: the client's interface and the transport's values are in reach.
#include "platform/http/types.h"
#include "platform/log/log.h"
#include "qbo/oauth2_wrapper.h"
#include "session/qo_funcs.h"
