/*
 * Reads counts and usage figures of another process from its /proc entries, and this process's own
 * heap size from the sanitizer's or glibc's allocator. The directory counts and listings share one
 * iteration pattern that stops at the first error, so a vanished process gives -1 or a short list
 * rather than an exception. The list readers sort what they return, so lists taken at two moments
 * can be compared element by element. WaitForValue and SlopePerMinute turn repeated readings into
 * a settled value or a trend.
 */
#include "proc_stats.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {
namespace {

// Counts directory entries without throwing; an error at opening or at any step, such as the
// directory vanishing with its process, gives -1 rather than a partial count.
int Entries(const std::string& dir) {
  std::error_code ec;
  int n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
}

std::string Proc(pid_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

}  // namespace

// Under ASan or TSan the count comes from the sanitizer's allocator, which serves malloc there;
// otherwise uordblks is glibc's total of bytes in allocated chunks.
long long HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<long long>(mallinfo2().uordblks);
#endif
}

int ThreadCount(pid_t pid) { return Entries(Proc(pid, "task")); }

int OpenFdCount(pid_t pid) { return Entries(Proc(pid, "fd")); }

std::vector<std::string> ThreadNames(pid_t pid) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Proc(pid, "task"), ec), end; !ec && it != end;
       it.increment(ec)) {
    std::string name;
    // A task that ends between the listing and this read leaves its name empty, because the failed
    // read stores nothing.
    std::getline(std::ifstream(it->path() / "comm"), name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FdTargets(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(Proc(pid, "fd"), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_ec;
    // An unreadable link gives an empty string rather than an exception, so the list still has one
    // entry per descriptor seen.
    targets.push_back(std::filesystem::read_symlink(it->path(), link_ec).string());
  }
  std::sort(targets.begin(), targets.end());
  return targets;
}

long RssKiB(pid_t pid) {
  std::ifstream in(Proc(pid, "status"));
  std::string line;
  while (std::getline(in, line)) {
    // std::stol skips the blanks after the tag and stops at the unit, so "VmRSS:\t  5120 kB" gives
    // 5120.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in(Proc(pid, "stat"));
  std::string stat;
  std::getline(in, stat);
  // The command name may hold blanks and parentheses; the fields after its last ')' are plain.
  const auto close = stat.rfind(')');
  // A missing or empty stat file has no ')', so it gives -1.
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 1));
  std::string field;
  // After the name: state (3) ... utime (14), stime (15).
  for (int i = 3; i < 14; ++i) rest >> field;
  unsigned long long utime = 0, stime = 0;
  if (!(rest >> utime >> stime)) return -1;
  // Both times are in clock ticks: 250 utime plus 50 stime at 100 ticks per second gives 3.0
  // seconds.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int WaitForValue(const std::function<int()>& read, int want, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // One reading is taken before the deadline is checked, so a zero timeout still returns the
  // current value; the wait can overshoot by one 50 ms sleep plus a read.
  int value = read();
  while (value != want && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    value = read();
  }
  return value;
}

double SlopePerMinute(const std::vector<std::pair<double, double>>& samples) {
  if (samples.size() < 2) return 0;
  double mx = 0, my = 0;
  for (const auto& [x, y] : samples) {
    mx += x;
    my += y;
  }
  const double n = static_cast<double>(samples.size());
  mx /= n;
  my /= n;
  double sxy = 0, sxx = 0;
  for (const auto& [x, y] : samples) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  // Slope of the centred least-squares fit per second of x, times 60. For (0,100) and (60,160):
  // means 30 and 130, sxy = sxx = 1800, slope 1 per second, so 60 per minute. Samples that all
  // share one x give sxx 0 and so 0.
  return sxx > 0 ? sxy / sxx * 60.0 : 0;
}

}  // namespace testsupport
