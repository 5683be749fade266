#include "TKvTarnSink.h"

// The component is all members; this unit gives the header a home in the library.
