// Placeholder until the engine lands.
#include "scnVoices.h"
