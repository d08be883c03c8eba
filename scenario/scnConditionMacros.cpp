// Placeholder until the condition macros land.
#include "scnVoices.h"
