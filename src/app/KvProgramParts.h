// The windows and helpers of the libraries above the shell, in the rows of the shell's start-up table:
// what the environment's program runs, and what its start-up tests run too.
#pragma once

#include "shell/windows/KvEnvironmentStartup.h"

KvEnvironmentParts ProgramParts();
