// Everything of the former text-rules unit at once, for the code that has
// not yet named the unit it needs.
#pragma once

#include "scnCommaList.h"
#include "scnNameIndex.h"
#include "scnNumberText.h"
#include "scnPhraseScanner.h"
#include "scnPlural.h"
#include "scnStore.h"
#include "scnText.h"
