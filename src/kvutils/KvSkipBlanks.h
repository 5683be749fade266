// The blank skipping every line parser of the environment starts with.
#pragma once

// The first position at or after p that is neither a blank (32) nor a tab (9); p itself when it is
// none or null. The text is not changed.
const char* SkipBlanks(const char* p);
char* SkipBlanks(char* p);
