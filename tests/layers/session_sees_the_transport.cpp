// Compiled as a file of session/ is: the transport itself must be out of reach, so this must not compile.
#include "platform/http/session.h"
