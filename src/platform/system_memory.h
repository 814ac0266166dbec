// The memory a run may plan with: sizes read from a file are checked against
// it before they are allocated, since on Linux a huge allocation can succeed
// and the process be killed later.
#pragma once

#include <cstdint>

uint64_t physicalMemoryBytes();

// The memory the process holds now (its resident pages); 0 where unknown.
uint64_t residentBytes();
