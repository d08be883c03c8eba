// Placeholder until the text rules land.
#include "scnUtil.h"
