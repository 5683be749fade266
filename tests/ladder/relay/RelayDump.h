// Line buffers as text for the expected dumps: line pieces as box-drawing characters, cell codes
// through the cell code page (UTF-8), and after " | " one digit per cell for its colour index.
// Trailing blank cells of colour 1 are left out.
#pragma once

#include "ladder/relay/KvDrawBuffer.h"

#include <string>

std::string DumpRelayLine(const KvDrawBuffer& buffer);
