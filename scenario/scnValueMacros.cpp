// Placeholder until the value macros land.
#include "scnVoices.h"
