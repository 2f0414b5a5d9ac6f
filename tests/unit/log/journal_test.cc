#include "log/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "subprocess.h"
#include "log/log.h"
#include "log/logger.h"

namespace {

using logging::CallSite;
using logging::Level;
using Entry = std::vector<std::pair<std::string, std::string>>;  // fields in the order sent

constexpr int kSkipped = 77;

void WriteFile(const std::string& path, std::string_view content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
}

// A fresh directory of this test's own, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = ::testing::TempDir() + "journal_test_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string SystemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A datagram socket of the given type bound at `path`, or -1.
int BindUnix(const std::string& path, int type = SOCK_DGRAM) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Gives the calling process (a test child) a private mount namespace with an empty /run, so that it
// can own /run/systemd/journal/socket without touching the machine's. Returns why not, or "".
std::string EnterPrivateRun() {
  if (getuid() == 0) {
    if (unshare(CLONE_NEWNS) != 0) return SystemError("unshare(CLONE_NEWNS)");
  } else {
    const std::string uid_map = "0 " + std::to_string(getuid()) + " 1";
    const std::string gid_map = "0 " + std::to_string(getgid()) + " 1";
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return SystemError("unshare(CLONE_NEWUSER|CLONE_NEWNS)");
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", uid_map);
    WriteFile("/proc/self/gid_map", gid_map);
  }
  // Private first, so that the mount below stays inside this namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SystemError("mount private /");
  if (mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0) return SystemError("mount tmpfs /run");
  if (mkdir("/run/systemd", 0755) != 0 || mkdir("/run/systemd/journal", 0755) != 0) {
    return SystemError("mkdir /run/systemd/journal");
  }
  return "";
}

// Runs `body` in a child with a private /run in which the process is a systemd service (by the cgroup
// file /run/cgroup); the child's standard output carries what `body` reports.
ChildResult RunAsService(const std::function<void()>& body) {
  return RunInChild([&body] {
    if (const std::string reason = EnterPrivateRun(); !reason.empty()) {
      std::printf("%s", reason.c_str());
      std::fflush(stdout);
      _exit(kSkipped);
    }
    WriteFile("/run/cgroup", "0::/system.slice/armctl.service\n");
    body();
  });
}

// Length-prefixed frames on standard output, from child to test.
void PutFrame(std::string_view bytes) {
  const auto size = static_cast<std::uint32_t>(bytes.size());
  std::fwrite(&size, sizeof size, 1, stdout);
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::vector<std::string> Frames(std::string_view data) {
  std::vector<std::string> frames;
  while (data.size() >= sizeof(std::uint32_t)) {
    std::uint32_t size = 0;
    std::memcpy(&size, data.data(), sizeof size);
    data.remove_prefix(sizeof size);
    frames.emplace_back(data.substr(0, size));
    data.remove_prefix(std::min<std::size_t>(size, data.size()));
  }
  return frames;
}

// Decodes one datagram of the journal's native protocol: "NAME=value\n", or for values that hold a
// line end "NAME\n", the value's size as 64-bit little endian, the value and "\n".
Entry DecodeEntry(std::string_view datagram) {
  Entry entry;
  while (!datagram.empty()) {
    const std::size_t end = datagram.find_first_of("=\n");
    if (end == std::string_view::npos) {
      ADD_FAILURE() << "unterminated field: " << datagram;
      break;
    }
    std::string name(datagram.substr(0, end));
    const bool binary = datagram[end] == '\n';
    datagram.remove_prefix(end + 1);
    std::size_t size = 0;
    if (binary) {
      std::uint64_t n = 0;
      for (int i = 0; i < 8 && i < static_cast<int>(datagram.size()); ++i) {
        n |= std::uint64_t{static_cast<unsigned char>(datagram[i])} << (8 * i);
      }
      datagram.remove_prefix(std::min<std::size_t>(8, datagram.size()));
      size = static_cast<std::size_t>(n);
    } else {
      size = datagram.find('\n');
    }
    if (size >= datagram.size() || datagram[size] != '\n') {
      ADD_FAILURE() << "bad value of " << name;
      break;
    }
    entry.emplace_back(std::move(name), std::string(datagram.substr(0, size)));
    datagram.remove_prefix(size + 1);
  }
  return entry;
}

TEST(JournalTest, ServiceIsToldByTheCgroupFileEnding) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  const std::vector<std::pair<std::string, bool>> cases = {
      {"0::/system.slice/armctl.service\n", true},
      {"0::/system.slice/armctl.service", true},
      {" \t armctl.service \n\n", true},
      {".service", true},
      {"0::/user.slice/user-0.slice/session-2.scope\n", false},
      {"0::/system.slice/armctl.service.d/x\n", false},
      {"0::/\n", false},
      {"", false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = dir + "/cgroup" + std::to_string(i);
    WriteFile(path, cases[i].first);
    EXPECT_EQ(logging::IsService(path), cases[i].second) << '"' << cases[i].first << '"';
  }
  EXPECT_FALSE(logging::IsService(dir + "/missing"));
  const std::string named_like_a_service = dir + "/x.service";
  std::filesystem::create_directories(named_like_a_service);
  EXPECT_FALSE(logging::IsService(named_like_a_service));
}

TEST(JournalTest, FieldNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"CODE_FILE", "CODE_FILE"}, {"code-line", "CODE_LINE"}, {"_x", "X"},     {"__x", "_X"},
      {"a.b c9", "A_B_C9"},       {"na\xC3\xAFve", "NA_VE"},  {"a\xFF", "A_"}, {"", ""},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(journal::stringifyKey(name), key) << name;

  const std::vector<journal::Field> fields = {{"code-file", "a.cc"}, {"CODE_LINE", "7"}};
  EXPECT_EQ(journal::stringifyEntries(fields), (std::vector<std::string>{"CODE_FILE=a.cc", "CODE_LINE=7"}));
}

TEST(JournalTest, AvailableOnlyWithADatagramListener) {
  const ScratchDir scratch;
  const std::string& dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  const int datagram = BindUnix(dir + "/dgram");
  const int stream = BindUnix(dir + "/stream", SOCK_STREAM);
  ASSERT_GE(datagram, 0);
  ASSERT_GE(stream, 0);
  EXPECT_TRUE(journal::Available(dir + "/dgram"));
  EXPECT_FALSE(journal::Available(dir + "/stream"));
  EXPECT_FALSE(journal::Available(dir + "/missing"));
  EXPECT_FALSE(journal::Available(std::string(200, 'x')));
  close(datagram);
  close(stream);
}

TEST(JournalTest, RecordsArriveAsNativeJournalEntries) {
  const CallSite main_site{"/src/server/main.cc", 57};
  const ChildResult result = RunAsService([&main_site] {
    const int journal = BindUnix(journal::kSocketPath);
    if (journal < 0) return PutFrame(SystemError("bind journal socket"));
    logging::Options options;
    options.cgroup_path = "/run/cgroup";
    logging::Logger logger(options);
    logger.Emit(Level::kDebug, "filtered at info", main_site);
    logger.Emit(Level::kInfo, "Use config file conf/config.yaml", main_site);
    logger.Emit(Level::kError, "line one\nline two", CallSite{"/src/ros/ros.cc", 7});
    logger.SetLevel(Level::kDebug);
    logger.Emit(Level::kDebug, "%s and %d stay as they are", main_site);
    logger.Emit(Level::kWarning, "RTT high", main_site);
    for (Level level : {Level::kFatal, Level::kPanic}) {
      std::fflush(stdout);  // or the child's exit would flush these frames a second time
      const pid_t pid = fork();
      if (pid == 0) logger.Emit(level, "bye", main_site);
      int status = 0;
      waitpid(pid, &status, 0);
      PutFrame("exit=" + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1));
    }
    char buf[65536];
    for (ssize_t n; (n = recv(journal, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      PutFrame(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    // The journal stops listening: the record is lost, the failure is reported, and logging goes on.
    // (With the socket file gone, libsystemd drops records without an error.)
    close(journal);
    logger.Emit(Level::kInfo, "after the journal went away", main_site);
    PutFrame("still running");
  });
  if (result.exit_status == kSkipped) GTEST_SKIP() << "no private mount namespace here: " << result.out;
  ASSERT_EQ(result.exit_status, 0) << result.err;

  const std::vector<std::string> frames = Frames(result.out);
  ASSERT_EQ(frames.size(), 10u) << result.out;
  EXPECT_EQ(frames[0], "exit=1");
  EXPECT_EQ(frames[1], "exit=2");
  // libsystemd adds the program's name to every entry; the rest is the logger's.
  std::vector<Entry> entries;
  for (std::size_t i = 2; i < 9; ++i) {
    Entry entry = DecodeEntry(frames[i]);
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(entry.back(), Entry::value_type("SYSLOG_IDENTIFIER", "log_test"));
    entry.pop_back();
    entries.push_back(std::move(entry));
  }
  auto at = [](std::string priority, std::string message, std::string file, std::string line) {
    return Entry{{"PRIORITY", priority}, {"MESSAGE", message}, {"CODE_FILE", file}, {"CODE_LINE", line}};
  };
  const std::vector<Entry> expected = {
      {{"PRIORITY", "6"}, {"MESSAGE", "Journal logging enabled"}},
      at("6", "Use config file conf/config.yaml", "/src/server/main.cc", "57"),
      at("3", "line one\nline two", "/src/ros/ros.cc", "7"),
      at("7", "%s and %d stay as they are", "/src/server/main.cc", "57"),
      at("4", "RTT high", "/src/server/main.cc", "57"),
      at("2", "bye", "/src/server/main.cc", "57"),
      at("0", "bye", "/src/server/main.cc", "57"),
  };
  EXPECT_EQ(entries, expected);
  // A value with a line end travels in the length-prefixed form.
  EXPECT_NE(frames[4].find("MESSAGE\n"), std::string::npos);
  EXPECT_EQ(frames[9], "still running");
  // Nothing of a record reaches standard error, only the lost record's failure.
  EXPECT_EQ(result.err, "Failed to fire hook: Connection refused\n");
}

TEST(JournalTest, ServiceWithoutJournalEndsAtTheFirstRecord) {
  const ChildResult result = RunAsService([] {
    logging::Options options;
    options.cgroup_path = "/run/cgroup";
    if (!logging::Configure(options)) return;
    log::Infof("Use config file %s", "conf/config.yaml");
    std::printf("still running");
  });
  if (result.exit_status == kSkipped) GTEST_SKIP() << "no private mount namespace here: " << result.out;
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Journal not available but user requests we log to it. Ignoring\n");
}

}  // namespace
