#include "link/run_flag.h"

uint16_t RunFlag;
