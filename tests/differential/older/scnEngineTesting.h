// For a build from before the engine's test-only target: its holder itself
// still had the handlers and workings that tTestVoiceHolder adds. Found
// only when the tree being built has no scnEngineTesting.h of its own.
#pragma once

#include "scnVoices.h"

namespace kestrova {
using tTestVoiceHolder = tAutoVoiceHolder;
}  // namespace kestrova
