#include "platform/file_chunks.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void YieldToOtherThreads()
{
    // On Linux a nice value set by thread id applies to that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}
