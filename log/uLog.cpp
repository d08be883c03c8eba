// Placeholder until the log lands.
#include "uLog.h"
namespace kestrova {
void OpenPluginLog() {}
void ClosePluginLog() {}
bool LogMessage(std::string_view) { return false; }
}  // namespace kestrova
