// The plug-in's log: one log object while the plug-in runs, and LogMessage,
// the one function through which every part writes a line. Any thread may
// call LogMessage; OpenPluginLog and ClosePluginLog run on the host thread
// inside Init_Plugin and Finalize_Plugin.
#pragma once

#include <string_view>

namespace kestrova {

// Sets up the plug-in's log unless it exists already. Never fails.
void OpenPluginLog();
// Shuts the log down (finalising a log-client library). Never fails.
void ClosePluginLog();
// Writes a time-stamped line; true when a log exists and no error occurred.
bool LogMessage(std::string_view message);

}  // namespace kestrova
