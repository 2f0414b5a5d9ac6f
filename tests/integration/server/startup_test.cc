// Runs the server executable as a subprocess: command lines, configuration loading, settings and their
// records. Every case sets ARMCTL_CONFIG_CHECK, so the process ends once the configuration is loaded
// and the CA bundle and the hardware-identity library (the build's stand-in) are checked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "subprocess.h"
#include "test_certs.h"

namespace {

namespace fs = std::filesystem;

const std::string kServer = ARMCTL_SERVER_BIN;
const std::string kHardwareLib = ARMCTL_HARDWARE_STANDIN;
// Thirty-two hex digits given as ARMCTL_HARDWARE_UUID; CheckPassed expects the same digits read
// back in 8-4-4-4-12 groups.
constexpr char kRobotHex[] = "0123456789abcdef0123456789abcdef";

// The usage text the server prints on standard error for help and for every command-line error;
// the tests compare it against the program path exactly as launched.
std::string UsageOf(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -c file\n"
         "    \tset configuration file (default \"./conf/config.yaml\")\n";
}

// One record line on standard error, taken apart.
struct Line {
  // The record counter from the line, which starts at 1 in each run.
  int number = 0;
  std::string level;
  std::string message;
  std::string site;  // "<file>:<line>"
};

// Splits standard error at line ends and matches each line against the record format. A line that
// does not match is a test failure and is dropped, so callers see only parsed records. Empty input
// gives an empty list and no failure.
std::vector<Line> ParseLines(const std::string& err) {
  // Groups: 1 is an optional fraction of a second, 2 the record number, 3 the upper-case level, 4
  // the message, 5 the site. The message group is greedy, so the site is the last blank-free word
  // ending in a colon and digits, e.g. "... loaded conf.cc:42" gives the site conf.cc:42.
  static const std::regex kLine(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d(\.\d{1,9})? (\d+) \[([A-Z]+)\] (.*) (\S+:\d+)$)");
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < err.size()) {
    const std::size_t end = err.find('\n', start);
    const std::string text = err.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::smatch m;
    if (!std::regex_match(text, m, kLine)) {
      ADD_FAILURE() << "not a record line: " << text;
    } else {
      lines.push_back(Line{std::stoi(m[2]), m[3], m[4], m[5]});
    }
    // Every record must end in a line end. After a final line end, start equals the size, so the
    // loop stops without reading an empty line.
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no line end";
      break;
    }
    start = end + 1;
  }
  return lines;
}

// Keeps only the level and message, e.g. "[INFO] Use config file ./conf/config.yaml", so
// expectations do not depend on the time, counter or site.
std::vector<std::string> Messages(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back("[" + l.level + "] " + l.message);
  return out;
}

// Gives every run setting a value and adds one key the model lacks; kFullRecord shows that key is
// dropped without an error.
constexpr const char* kFullRun = R"(Server:
  RunMode: Debug
  ServerHost: 0.0.0.0
  HttpPort: 8080
  AllowDelay: 150
  Topics:
    - /exception_handle
    - /robot/arm_states
    - /force_sensor/wrench
  SendStateDataInterval: 50
  SessionHeartbeatInterval: 5
  HeartNotRecvAllow: 10
  SendMainArmJointInterval: 20
  LowerHook: 1000
  PutAwayHook: 2000
  StartRotate: 65535
  StopRotate: 0
  NotInTheModel: ignored
)";

// Four endpoints. The session endpoint spells its flag as yes, which kFullRecord shows loaded as
// true.
constexpr const char* kFullEnvs = R"(ApiServer:
  Addr:
    Url: api.example.test:443
    IsSecure: true
GormServer:
  Addr:
    Url: gorm.example.test:443
    IsSecure: false
Tunnel:
  Addr:
    Url: tunnel.example.test:443
    IsSecure: true
SessionServer:
  Addr:
    Url: session.example.test:8443
    IsSecure: yes
)";

// The configuration record for kFullRun and kFullEnvs: the run settings in file order with the
// topics in brackets, then the four endpoints as URL and flag. NotInTheModel appears nowhere in
// it.
constexpr const char* kFullRecord =
    "{{{Debug 0.0.0.0 8080 150 [/exception_handle /robot/arm_states /force_sensor/wrench] 50 5 10 20 1000 "
    "2000 "
    "65535 0}} {{{api.example.test:443 true}} {{gorm.example.test:443 false}} {{tunnel.example.test:443 "
    "true}} "
    "{{session.example.test:8443 true}}}}";

// The same record with nothing loaded: empty strings leave blanks, numbers are 0, the topic list
// is [] and every flag is false.
constexpr const char* kEmptyRecord =
    "{{{  0 0 [] 0 0 0 0 0 0 0 0}} {{{ false}} {{ false}} {{ false}} {{ false}}}}";

// The records of a configuration check that passes, after the configuration's.
std::vector<std::string> CheckPassed() {
  // The CA line carries the test CA's path. The robot line carries kRobotHex regrouped, which
  // shows that the library's answer was actually read.
  return {"[INFO] config check: CA file " + testsupport::Certs().ca_file + " loaded",
          "[INFO] config check: robot id 01234567-89ab-cdef-0123-456789abcdef read from hardware library " +
              kHardwareLib};
}

// Takes a by value, so the result is a new list holding a followed by b.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A scratch directory as the working directory of the server, with ./conf/config.yaml and an
// environment file; the fall-back path points at a file that does not exist unless a case writes it.
class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so afterwards pattern names the folder it created.
    std::string pattern = (fs::temp_directory_path() / "armctl-startup-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "conf");
    Write("conf/config.yaml", kFullRun);
    Write("envs.yaml", kFullEnvs);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(dir_ / relative) << content;
  }
  std::string Path(const std::string& relative) const { return (dir_ / relative).string(); }

  // The case's env is filled in first, and emplace never overwrites, so a case's own value wins
  // over each default below, e.g. FallbackEnvironmentFile's ARMCTL_ENV_CONFIG.
  RunResult RunServer(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // The scratch folder is the working directory, so the default ./conf/config.yaml is the file
    // SetUp wrote.
    RunSpec spec{kServer, std::move(args), dir_.string(), std::move(env)};
    spec.env.emplace("ARMCTL_CONFIG_CHECK", "1");
    spec.env.emplace("ARMCTL_ENV_CONFIG", Path("envs.yaml"));
    spec.env.emplace("ARMCTL_ENV_CONFIG_FALLBACK", Path("fallback.yaml"));
    spec.env.emplace("ARMCTL_CA_FILE", testsupport::Certs().ca_file);
    spec.env.emplace("ARMCTL_HARDWARE_LIB", kHardwareLib);
    spec.env.emplace("ARMCTL_HARDWARE_UUID", kRobotHex);
    // The check reads the DDS environment too: none of the test's own unless a case sets it.
    spec.env.emplace("ROS_DOMAIN_ID", "");
    spec.env.emplace("CYCLONEDDS_URI", "");
    return ::Run(spec);
  }

  fs::path dir_;
};

// Help exits 0 and errors exit 2; both print only the usage on standard error and nothing on
// standard output. One dash and two dashes are treated the same, and -help=yes also gets help. An
// unknown flag is named with one dash and without its value, as -verbose shows.
TEST_F(Startup, CommandLineErrorsAndHelp) {
  const std::string usage = UsageOf(kServer);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Three dashes, or a name that starts with =, is a syntax error rather than an unknown flag.
  const std::vector<Case> cases = {
      {{"-h"}, 0, usage},
      {{"--help"}, 0, usage},
      {{"-help=yes"}, 0, usage},
      {{"-c", "conf/config.yaml", "--h"}, 0, usage},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"--verbose=1"}, 2, "flag provided but not defined: -verbose\n" + usage},
      {{"-c", "conf/config.yaml", "-config", "x"}, 2, "flag provided but not defined: -config\n" + usage},
      {{"-c"}, 2, "flag needs an argument: -c\n" + usage},
      {{"--c"}, 2, "flag needs an argument: -c\n" + usage},
      {{"---c"}, 2, "bad flag syntax: ---c\n" + usage},
      {{"-=x"}, 2, "bad flag syntax: -=x\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = RunServer(c.args);
    EXPECT_EQ(r.exit_status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The last -c wins. Flag parsing stops at the first word that is not a flag, at --, or at a lone
// -, so a later -x is no error, and the default path stays unless a -c came before the stop.
TEST_F(Startup, ConfigurationPathFromTheCommandLine) {
  fs::create_directories(dir_ / "other");
  Write("other/run.yaml", kFullRun);
  struct Case {
    std::vector<std::string> args;
    std::string path;
  };
  const std::vector<Case> cases = {
      {{}, "./conf/config.yaml"},
      {{"-c", "other/run.yaml"}, "other/run.yaml"},
      {{"-c=other/run.yaml"}, "other/run.yaml"},
      {{"--c", "other/run.yaml"}, "other/run.yaml"},
      {{"--c=other/run.yaml"}, "other/run.yaml"},
      {{"-c", "x", "-c", "other/run.yaml"}, "other/run.yaml"},  // the last one counts
      {{"run", "-x"}, "./conf/config.yaml"},                    // options end at the first other word
      {{"--", "-x"}, "./conf/config.yaml"},
      {{"-c", "other/run.yaml", "-", "-x"}, "other/run.yaml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = RunServer(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::vector<Line> lines = ParseLines(r.err);
    // Four records: the file, the configuration, then the CA check and the robot-id check.
    ASSERT_EQ(lines.size(), 4u) << r.err;
    EXPECT_EQ(lines[0].message, "Use config file " + c.path);
    EXPECT_EQ(lines[1].message, kFullRecord);
  }
}

TEST_F(Startup, RecordsOfAFullConfiguration) {
  const RunResult r = RunServer({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "");
  const std::vector<Line> lines = ParseLines(r.err);
  ASSERT_EQ(lines.size(), 4u) << r.err;
  // Counters start at 1 and rise by one with each record.
  EXPECT_EQ(lines[0].number, 1);
  EXPECT_EQ(lines[0].level, "INFO");
  EXPECT_EQ(lines[0].message, "Use config file ./conf/config.yaml");
  EXPECT_EQ(lines[1].number, 2);
  EXPECT_EQ(lines[1].level, "INFO");
  EXPECT_EQ(lines[1].message, kFullRecord);
  // The configuration record is logged from conf.cc.
  EXPECT_TRUE(lines[1].site.find("conf.cc:") != std::string::npos) << lines[1].site;
  EXPECT_EQ(Messages({lines[2], lines[3]}), CheckPassed());
}

// Empty files load as all zero; the check then finds that no stream could run and no tunnel dial.
TEST_F(Startup, RecordsOfEmptyFiles) {
  // An empty run file and an environment file holding only a comment both load without error.
  Write("conf/config.yaml", "");
  Write("envs.yaml", "# nothing here\n");
  const RunResult r = RunServer({});
  // Exit 1 comes from the check, not from a load failure. Every fault is reported in order,
  // intervals first and then endpoints, and the CA and robot checks still pass before the single
  // fatal record.
  EXPECT_EQ(r.exit_status, 1);
  const std::string refused = ": every teleoperation stream would be refused";
  EXPECT_EQ(
      Messages(ParseLines(r.err)),
      Concat(
          Concat(
              {"[INFO] Use config file ./conf/config.yaml", std::string("[INFO] ") + kEmptyRecord,
               "[ERROR] config check: SendStateDataInterval is 0, not a positive number of milliseconds" +
                   refused,
               "[ERROR] config check: SessionHeartbeatInterval is 0, not a positive number of seconds" +
                   refused,
               "[ERROR] config check: SendMainArmJointInterval is 0, not a positive number of milliseconds" +
                   refused,
               "[ERROR] config check: Tunnel.Addr.Url is empty in the environment file " + Path("envs.yaml") +
                   ": the tunnels have no endpoint to dial",
               "[ERROR] config check: SessionServer.Addr.Url is empty in the environment file " +
                   Path("envs.yaml") + ": every teleoperation stream would end right after it opens"},
              CheckPassed()),
          {"[FATAL] config check failed"}));
}

// The fall-back lacks IsSecure and the two other endpoints, so the record shows those as empty and
// every flag as false. A missing main file is only an error record, and the run still passes.
TEST_F(Startup, FallbackEnvironmentFile) {
  Write("fallback.yaml",
        "Tunnel:\n  Addr:\n    Url: fallback.example.test:443\nSessionServer:\n  Addr:\n    Url: "
        "session.fallback.example.test:443\n");
  const std::string missing = Path("missing/domain-name.yaml");
  // This path replaces the scratch environment file, since RunServer keeps a case's own value.
  const RunResult r = RunServer({}, {{"ARMCTL_ENV_CONFIG", missing}});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(
      Messages(ParseLines(r.err)),
      Concat(
          {
              "[INFO] Use config file ./conf/config.yaml",
              "[ERROR] envs config file is not exist, use default envs config TEST :stat " + missing +
                  ": no such file or directory",
              "[INFO] {{{Debug 0.0.0.0 8080 150 [/exception_handle /robot/arm_states "
              "/force_sensor/wrench] 50 5 10 20 "
              "1000 2000 65535 0}} {{{ false}} {{ false}} {{fallback.example.test:443 false}} {{session.fallback.example.test:443 false}}}}",
          },
          CheckPassed()));
}

// A load failure is fatal before the configuration record, so no check runs. Each case ends with
// exit 1 after at most the path record and the fall-back record.
TEST_F(Startup, FatalRecords) {
  fs::create_directories(dir_ / "a_directory");
  struct Case {
    std::string name;
    std::string run;       // content of ./conf/config.yaml, or "-" to remove it
    std::string envs;      // content of the environment file, or "-" to remove it, or "dir" for a directory
    std::string fallback;  // content of the fall-back file, or "-" for none
    std::vector<std::string> messages;
  };
  const std::string envs = Path("envs.yaml");
  const std::string fallback = Path("fallback.yaml");
  const std::string use = "[INFO] Use config file ./conf/config.yaml";
  const std::string not_exist = "[ERROR] envs config file is not exist, use default envs config TEST :stat " +
                                envs + ": no such file or directory";
  // The 65536 case shows LowerHook is bounded as a uint16, while kFullRun's StartRotate of 65535
  // loads. A directory as the environment file is fatal even with a valid fall-back, so only a
  // missing file falls back. With both files missing, the fall-back's open error is the one
  // reported.
  const std::vector<Case> cases = {
      {"run file missing",
       "-",
       kFullEnvs,
       "-",
       {use, "[FATAL] read config file fail :open ./conf/config.yaml: no such file or directory"}},
      {"run file not YAML",
       "Server: [1, 2\n",
       kFullEnvs,
       "-",
       {use, "[FATAL] unmarshal config file fail :yaml: line 2, column 1: end of sequence flow not found"}},
      {"text for a number",
       "Server:\n  AllowDelay: soon\n",
       kFullEnvs,
       "-",
       {use, "[FATAL] unmarshal config file fail :yaml: line 2: cannot unmarshal !!str `soon` into int64"}},
      {"servo value above 65535",
       "Server:\n  LowerHook: 65536\n",
       kFullEnvs,
       "-",
       {use, "[FATAL] unmarshal config file fail :yaml: line 2: cannot unmarshal !!int `65536` into uint16"}},
      {"environment file is a directory",
       kFullRun,
       "dir",
       kFullEnvs,
       {use, "[FATAL] read envs config file fail :read " + envs + ": is a directory"}},
      {"environment file not valid",
       kFullRun,
       "Tunnel:\n  Addr: [x]\n",
       "-",
       {use,
        "[FATAL] unmarshal envs config file fail :yaml: line 2: cannot unmarshal !!seq into "
        "configure::GrpcEndpoint"}},
      {"both environment files missing",
       kFullRun,
       "-",
       "-",
       {use, not_exist,
        "[FATAL] read envs config file fail :open " + fallback + ": no such file or directory"}},
      {"fall-back not valid",
       kFullRun,
       "-",
       "Tunnel:\n  Addr:\n    IsSecure: perhaps\n",
       {use, not_exist,
        "[FATAL] unmarshal envs config file fail :yaml: line 3: cannot unmarshal !!str `perhaps` into bool"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all clears either a file or the directory an earlier case made, so each case starts
    // from nothing.
    fs::remove_all(dir_ / "conf/config.yaml");
    fs::remove_all(envs);
    fs::remove_all(fallback);
    if (c.run != "-") Write("conf/config.yaml", c.run);
    if (c.envs == "dir") {
      fs::create_directories(envs);
    } else if (c.envs != "-") {
      Write("envs.yaml", c.envs);
    }
    if (c.fallback != "-") Write("fallback.yaml", c.fallback);

    const RunResult r = RunServer({});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Messages(ParseLines(r.err)), c.messages);
  }
}

// A numeric setting with a value it does not take ends the start-up once the configuration is loaded,
// naming the variable, the value and what it takes; an empty value is no value.
TEST_F(Startup, MalformedSettingsEndTheStartUp) {
  // Boundaries are checked on both sides. For the timeout, 0 and 86400001 are refused and 86400000
  // is taken; for streams, 1 is taken and 1000001 refused. A leading blank, a sign or a fraction
  // is refused.
  const std::string timeout =
      "a whole number of milliseconds from 1 to 86400000, or unset or empty for the default 10000";
  const std::string streams = "a whole number from 1 to 1000000, or unset or empty for the default 100";
  struct Case {
    std::string variable;
    std::string value;
    std::string refusal;  // the fatal record; empty when the value is taken
  };
  const std::vector<Case> cases = {
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", "abc",
       R"(invalid setting ARMCTL_ROS_CALL_TIMEOUT_MS="abc": takes )" + timeout},
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", "0",
       R"(invalid setting ARMCTL_ROS_CALL_TIMEOUT_MS="0": takes )" + timeout},
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", " 500",
       R"(invalid setting ARMCTL_ROS_CALL_TIMEOUT_MS=" 500": takes )" + timeout},
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", "86400001",
       R"(invalid setting ARMCTL_ROS_CALL_TIMEOUT_MS="86400001": takes )" + timeout},
      {"ARMCTL_TUNNEL_MAX_STREAMS", "-5",
       R"(invalid setting ARMCTL_TUNNEL_MAX_STREAMS="-5": takes )" + streams},
      {"ARMCTL_TUNNEL_MAX_STREAMS", "1.5",
       R"(invalid setting ARMCTL_TUNNEL_MAX_STREAMS="1.5": takes )" + streams},
      {"ARMCTL_TUNNEL_MAX_STREAMS", "1000001",
       R"(invalid setting ARMCTL_TUNNEL_MAX_STREAMS="1000001": takes )" + streams},
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", "", ""},
      {"ARMCTL_ROS_CALL_TIMEOUT_MS", "86400000", ""},
      {"ARMCTL_TUNNEL_MAX_STREAMS", "", ""},
      {"ARMCTL_TUNNEL_MAX_STREAMS", "1", ""},
  };
  const std::vector<std::string> loaded = {"[INFO] Use config file ./conf/config.yaml",
                                           std::string("[INFO] ") + kFullRecord};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable + "=" + c.value);
    const RunResult r = RunServer({}, {{c.variable, c.value}});
    EXPECT_EQ(r.out, "");
    // A taken value leaves the run exactly as it is with no setting at all.
    if (c.refusal.empty()) {
      EXPECT_EQ(r.exit_status, 0);
      EXPECT_EQ(Messages(ParseLines(r.err)), Concat(loaded, CheckPassed()));
    } else {
      // A refused value ends the run right after the configuration record, before the CA and robot
      // checks.
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(Messages(ParseLines(r.err)), Concat(loaded, {"[FATAL] " + c.refusal}));
    }
  }
}

// The configuration check fails on a CA bundle or a hardware-identity library that does not serve,
// reporting each check.
TEST_F(Startup, ConfigCheckFailsOnTheCaFileOrTheHardwareLibrary) {
  // A path under the scratch folder that does not exist, so loading the library fails.
  const std::string missing_lib = Path("missing/libvarnel-hardware.so.3");
  const std::string ca_ok = CheckPassed()[0];
  const std::string robot_ok = CheckPassed()[1];
  struct Case {
    std::string name;
    std::map<std::string, std::string> env;
    std::vector<std::string> checks;
  };
  // One failing check does not stop the other, which still logs its pass. envs.yaml stands in as a
  // readable file that holds no certificate, and a UUID with dashes fails hex decoding at its
  // first dash.
  const std::vector<Case> cases = {
      {"CA file missing",
       {{"ARMCTL_CA_FILE", "/nonexistent"}},
       {"[ERROR] config check: CA file /nonexistent not usable: open /nonexistent: no such file or directory",
        robot_ok}},
      {"CA file without a certificate",
       {{"ARMCTL_CA_FILE", Path("envs.yaml")}},
       {"[ERROR] config check: CA file " + Path("envs.yaml") +
            " not usable: credentials: failed to append certificates from " + Path("envs.yaml"),
        robot_ok}},
      {"hardware library missing",
       {{"ARMCTL_HARDWARE_LIB", missing_lib}},
       {ca_ok, "[ERROR] config check: robot id not read from hardware library " + missing_lib +
                   ": unable to load hardware library: " + missing_lib +
                   ": cannot open shared object file: No such file or directory"}},
      {"robot id malformed",
       {{"ARMCTL_HARDWARE_UUID", "01234567-89ab-cdef-0123-456789abcdef"}},
       {ca_ok, "[ERROR] config check: robot id not read from hardware library " + kHardwareLib +
                   ": hex: invalid byte: U+002D '-'"}},
  };
  const std::vector<std::string> loaded = {"[INFO] Use config file ./conf/config.yaml",
                                           std::string("[INFO] ") + kFullRecord};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = RunServer({}, c.env);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Messages(ParseLines(r.err)), Concat(Concat(loaded, c.checks), {"[FATAL] config check failed"}));
  }
}

// The configuration check fails on what cannot work once the server runs: an interval a stream runs on
// that is not positive (loaded as 0 from a misspelt key), no tunnel endpoint, a ROS domain DDS cannot
// map, a DDS configuration file that is not there. A malformed ROS_DOMAIN_ID only warns: the server
// takes it as domain 0. What may well work passes without a word.
TEST_F(Startup, ConfigCheckFailsOnSettingsThatCannotWork) {
  // A minimal DDS configuration file, so the URI cases have one that exists.
  Write("dds.xml", "<CycloneDDS/>\n");
  const std::string dds = Path("dds.xml");
  const std::string missing_dds = Path("missing/dds.xml");
  const std::string refused = ": every teleoperation stream would be refused";
  const std::string domain_fails = ", the highest domain DDS can map to ports: the ROS 2 set-up would fail";
  const std::string warn_domain = "[WARN] config check: ROS_DOMAIN_ID=";
  const std::string uri_fails = "[ERROR] config check: CYCLONEDDS_URI=";
  auto missing_file = [&](const std::string& uri) {
    return uri_fails + "\"" + uri + "\" names the DDS configuration file " + missing_dds +
           ", which does not exist: the ROS 2 set-up would fail";
  };
  struct Case {
    std::string name;
    std::string run;   // the run file; empty: the full one
    std::string envs;  // the environment file; empty: the full one
    std::map<std::string, std::string> env;
    std::vector<std::string> records;  // between the configuration record and the CA file's
    bool passes;
  };
  // The two other intervals with valid values, so in the first case only the misspelt key loads as
  // 0.
  const std::string intervals = "  SessionHeartbeatInterval: 5\n  SendMainArmJointInterval: 20\n";
  const std::vector<Case> cases = {
      {"misspelt state push interval",
       "Server:\n  SendStateDataIntervall: 50\n" + intervals,
       "",
       {},
       {"[ERROR] config check: SendStateDataInterval is 0, not a positive number of milliseconds" + refused},
       false},
      {"negative heart beat interval",
       "Server:\n  SendStateDataInterval: 50\n  SessionHeartbeatInterval: -1\n  SendMainArmJointInterval: "
       "20\n",
       "",
       {},
       {"[ERROR] config check: SessionHeartbeatInterval is -1, not a positive number of seconds" + refused},
       false},
      {"no joint re-publication interval",
       "Server:\n  SendStateDataInterval: 50\n  SessionHeartbeatInterval: 5\n",
       "",
       {},
       {"[ERROR] config check: SendMainArmJointInterval is 0, not a positive number of milliseconds" +
        refused},
       false},
      {"no tunnel endpoint",
       "",
       "SessionServer:\n  Addr:\n    Url: session.example.test:8443\n",
       {},
       {"[ERROR] config check: Tunnel.Addr.Url is empty in the environment file " + Path("envs.yaml") +
        ": the tunnels have no endpoint to dial"},
       false},
      {"no session-management endpoint",
       "",
       "Tunnel:\n  Addr:\n    Url: tunnel.example.test:8443\n",
       {},
       {"[ERROR] config check: SessionServer.Addr.Url is empty in the environment file " + Path("envs.yaml") +
        ": every teleoperation stream would end right after it opens"},
       false},
      {"domain 300",
       "",
       "",
       {{"ROS_DOMAIN_ID", "300"}},
       {"[ERROR] config check: ROS_DOMAIN_ID=\"300\" is above 232" + domain_fails},
       false},
      {"domain 233",
       "",
       "",
       {{"ROS_DOMAIN_ID", "233"}},
       {"[ERROR] config check: ROS_DOMAIN_ID=\"233\" is above 232" + domain_fails},
       false},
      {"domain 232", "", "", {{"ROS_DOMAIN_ID", "232"}}, {}, true},
      {"domain abc",
       "",
       "",
       {{"ROS_DOMAIN_ID", "abc"}},
       {warn_domain + "\"abc\" is not a domain id: the server runs on domain 0"},
       true},
      {"domain -1",
       "",
       "",
       {{"ROS_DOMAIN_ID", "-1"}},
       {warn_domain + "\"-1\" is not a domain id: the server runs on domain 0"},
       true},
      {"domain with a blank",
       "",
       "",
       {{"ROS_DOMAIN_ID", " 5"}},
       {warn_domain + "\" 5\" is not a domain id: the server runs on domain 0"},
       true},
      {"DDS file URI missing",
       "",
       "",
       {{"CYCLONEDDS_URI", "file://" + missing_dds}},
       {missing_file("file://" + missing_dds)},
       false},
      {"DDS path missing", "", "", {{"CYCLONEDDS_URI", missing_dds}}, {missing_file(missing_dds)}, false},
      {"DDS list with a missing file",
       "",
       "",
       {{"CYCLONEDDS_URI", "file://" + dds + ", file://" + missing_dds}},
       {missing_file("file://" + dds + ", file://" + missing_dds)},
       false},
      {"DDS file there", "", "", {{"CYCLONEDDS_URI", "file://" + dds}}, {}, true},
      {"DDS path there", "", "", {{"CYCLONEDDS_URI", dds}}, {}, true},
      {"DDS inline XML",
       "",
       "",
       {{"CYCLONEDDS_URI", "<Tracing><Verbosity>warning</Verbosity></Tracing>"}},
       {},
       true},
      {"DDS relative path", "", "", {{"CYCLONEDDS_URI", "file://missing/dds.xml"}}, {}, true},
      {"every fault at once",
       "Server:\n  SendStateDataInterval: 50\n  SessionHeartbeatInterval: 0\n  SendMainArmJointInterval: "
       "20\n",
       "Tunnel:\n  Addr:\n    Url: \"\"\n",
       {{"ROS_DOMAIN_ID", "255"}, {"CYCLONEDDS_URI", missing_dds}},
       {"[ERROR] config check: SessionHeartbeatInterval is 0, not a positive number of seconds" + refused,
        "[ERROR] config check: Tunnel.Addr.Url is empty in the environment file " + Path("envs.yaml") +
            ": the tunnels have no endpoint to dial",
        "[ERROR] config check: SessionServer.Addr.Url is empty in the environment file " + Path("envs.yaml") +
            ": every teleoperation stream would end right after it opens",
        "[ERROR] config check: ROS_DOMAIN_ID=\"255\" is above 232" + domain_fails, missing_file(missing_dds)},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are rewritten for each case, so no content from an earlier case carries over.
    Write("conf/config.yaml", c.run.empty() ? kFullRun : c.run);
    Write("envs.yaml", c.envs.empty() ? kFullEnvs : c.envs);
    const RunResult r = RunServer({}, c.env);
    EXPECT_EQ(r.exit_status, c.passes ? 0 : 1);
    EXPECT_EQ(r.out, "");
    std::vector<std::string> messages = Messages(ParseLines(r.err));
    ASSERT_GE(messages.size(), 2u) << r.err;
    messages.erase(messages.begin(), messages.begin() + 2);  // the file and the configuration
    std::vector<std::string> want = Concat(c.records, CheckPassed());
    // A failing run still logs both passing checks before its fatal record.
    if (!c.passes) want.push_back("[FATAL] config check failed");
    EXPECT_EQ(messages, want);
  }
}

}  // namespace
