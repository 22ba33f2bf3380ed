// Counts live heap allocations of the whole process: this test program
// replaces the global operator new and delete.
#pragma once

#include <cstdint>

namespace qarn::contract {

// Allocations made through operator new and not yet deleted.
int64_t LiveHeapAllocations();

// Allocations made through operator new so far.
int64_t HeapAllocationsMade();

}  // namespace qarn::contract
