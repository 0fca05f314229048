// Process-wide state of the loaded plug-in. Plain globals: FileMaker delivers one call at a time.
#pragma once

#include "platform/fmx/call_record.h"
#include "plugin/log.h"
#include "qbo/helper_path.h"

class QOFuncs;

// The session controller, created on load and released on unload.
extern QOFuncs* qoFuncs;

void PluginInit();
void PluginShutdown();
void ExtractApp();
