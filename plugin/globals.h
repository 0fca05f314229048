// Process-wide state of the loaded plug-in. Plain globals: FileMaker delivers one call at a time.
#pragma once

#include "platform/fmx/call_record.h"
#include "plugin/log.h"

class QOFuncs;

// The session controller, created on load and released on unload.
extern QOFuncs* qoFuncs;
// The path of the sign-in helper inside the bundle; empty while it is missing.
extern char helperAppPath[512];

void PluginInit();
void PluginShutdown();
void ExtractApp();
