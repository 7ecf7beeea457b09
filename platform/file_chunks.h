// Reading a file piece by piece, and handing work done on another thread back to the program's.
#pragma once

#include <functional>
#include <string>

// Up to `maxBytes` from `offset` into `out` (fewer at the end of the file); false when the file
// cannot be opened or read. Safe on any thread.
bool ReadFileRange(const std::string &path, long long offset, long long maxBytes, std::string &out);
// Runs `fn` on the program's thread from its event loop, in the order posted; callable from any
// thread. Dropped when there is no event loop.
void PostToProgramThread(std::function<void()> fn);
// On the program's thread, before another thread posts: readies the hand-over.
void PrepareProgramThreadPosts();
// The calling thread gives way to every other thread of the machine that wants the processor
// (the lowest scheduling weight short of idling): work the user only looks at yields to the run.
void YieldToOtherThreads();
