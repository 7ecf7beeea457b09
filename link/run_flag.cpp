/*
 * Holds the one definition of the atomic run flag that the header declares.
 */
#include "link/run_flag.h"

// Static storage zero-initializes it, so no run is active at program start.
std::atomic<uint16_t> RunFlag;
