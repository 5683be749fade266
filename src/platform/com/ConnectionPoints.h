// The connection-point interfaces, generated from ComStandInTypeLib.kidl. The points themselves are the
// system's own code.
#pragma once

#include "Unknown.h"
#include "platform/com/ComStandInTypeLib.h"
