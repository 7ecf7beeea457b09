/*
 * Drops the calling thread to the lowest priority so other threads run first.
 */
#include "platform/file_chunks.h"

#include <windows.h>

void YieldToOtherThreads()
{
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}
