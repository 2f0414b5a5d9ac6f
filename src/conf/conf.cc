#include "conf/conf.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "conf/yaml_decode.h"
#include "files/files.h"
#include "log/log.h"
#include "settings/settings.h"

namespace conf {
namespace {

Config& Storage() {
  static Config config;
  return config;
}

std::string& EnvsPathStorage() {
  static std::string path;
  return path;
}

// The environment file to read: the configured one unless the file system says it does not exist.
// Any other failure to look at it (no permission, say) keeps it, so that reading it reports why.
std::string ChooseEnvsConfigPath() {
  std::string path = settings::Value(settings::kEnvConfig);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) {
    log::Errorf("envs config file is not exist, use default envs config TEST :%v",
                files::PathErrorText("stat", path, ENOENT));
    path = settings::Value(settings::kEnvConfigFallback);
  }
  return path;
}

}  // namespace

const Config& Conf() { return Storage(); }

const std::string& EnvsConfigPath() { return EnvsPathStorage(); }

void InstallConfig(Config config) { Storage() = std::move(config); }

void SetConfig(const std::string& path) {
  log::Infof("Use config file %s", path);

  auto run_text = files::ReadFile(path);
  if (!run_text.ok()) log::Fatalf("read config file fail :%v", run_text.error().message());
  auto run = ParseRunConfig(*run_text);
  if (!run.ok()) log::Fatalf("unmarshal config file fail :%v", run.error().message());

  const std::string envs_path = ChooseEnvsConfigPath();
  auto envs_text = files::ReadFile(envs_path);
  if (!envs_text.ok()) log::Fatalf("read envs config file fail :%v", envs_text.error().message());
  auto envs = ParseEnvsConfig(*envs_text);
  if (!envs.ok()) log::Fatalf("unmarshal envs config file fail :%v", envs.error().message());

  Config& config = Storage();
  config.RunConfig = std::move(*run);
  config.EnvsConfig = std::move(*envs);
  EnvsPathStorage() = envs_path;
  log::Infof("%v", config);
}

}  // namespace conf
