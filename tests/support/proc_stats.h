#pragma once

// What /proc tells about another process (the server under test): threads, open descriptors,
// resident memory and CPU time; and the heap this process has in use. Soak tests compare them before
// and after; benchmarks print them.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Entries of /proc/<pid>/task and /proc/<pid>/fd; -1 when the process is gone.
int ThreadCount(pid_t pid);
int OpenFdCount(pid_t pid);
// Names of the threads (task comm) and targets of the descriptors, sorted: what a count differs by.
std::vector<std::string> ThreadNames(pid_t pid);
std::vector<std::string> FdTargets(pid_t pid);

// VmRSS of /proc/<pid>/status in KiB; -1 when unreadable.
long RssKiB(pid_t pid);
// utime + stime of /proc/<pid>/stat in seconds; negative when unreadable.
double CpuSeconds(pid_t pid);

// Polls `read` every 50 ms until it returns `want` or `timeout` passes; returns the last reading.
// Threads and descriptors of an ended stream go a little after the stream's end.
int WaitForValue(const std::function<int()>& read, int want, std::chrono::milliseconds timeout);

// Bytes of heap this process has in use: the sanitizer's allocator when there is one, else glibc's.
long long HeapInUse();

// Least-squares slope of (seconds, value) samples, per minute; 0 with fewer than two samples.
double SlopePerMinute(const std::vector<std::pair<double, double>>& samples);

}  // namespace testsupport
