// What the machine offers a count: its processors.
#pragma once

// The processors this process may run on (its affinity mask), at least 1.
unsigned availableProcessors();
