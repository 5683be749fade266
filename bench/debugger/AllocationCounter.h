// Counts the allocations of the bench program, so that a bench can show that a warm step allocates
// nothing (operator new is replaced program-wide in AllocationCounter.cpp).
#pragma once

#include <cstddef>

// Allocations made through operator new since the program started.
std::size_t AllocationCount();
