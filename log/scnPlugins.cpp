// Placeholder.
#include "scnPlugins.h"
