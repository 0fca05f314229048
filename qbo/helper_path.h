// The path of the sign-in helper inside the bundle; empty while it is missing. The sign-in client reads
// it; the program that holds the client defines it and fills it in before a sign-in (the plug-in at load,
// the session tool from its command line).
#pragma once

extern char helperAppPath[512];
