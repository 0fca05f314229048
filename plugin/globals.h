// Process-wide state of the loaded plug-in. Plain globals: FileMaker delivers one call at a time.
#pragma once

#include "platform/fmx/call_record.h"
#include "plugin/log.h"
#include "qbo/helper_path.h"

class QOFuncs;

// The session controller, created on load and released on unload.
extern QOFuncs* qoFuncs;

// The log of the plug-in's environment: every line of the plug-in goes here, and KVTL_LogSet switches its
// writer. Off until logging is turned on; turned off at unload.
qlog::Log& PluginLog();

void PluginInit();
void PluginShutdown();
void ExtractApp();
