/*
 * Reads zentrava.ini and a separate secrets file into the global Cfg and the application state.
 * Init or InitFrom must run first, because every later read uses the IniPath and BaseMode they
 * set. GetWebServ then loads the secrets, picks the server list and sets up the proxy. LoadParams
 * copies the start-up settings into CAppState.
 */
#include "config.h"

#include <strings.h>
#include <sys/stat.h>

#include "app_state.h"
#include "base64.h"
#include "platform/profile.h"
#include "platform/program_info.h"
#include "trace.h"

CCfg Cfg;

namespace {
constexpr std::size_t kStringBuffer = 256;  // every string read fits 255 bytes
// The base name is read with a smaller buffer than other strings.
constexpr std::size_t kBaseBuffer = 50;
// Default server list of both bases when zentrava.ini names none: the central service's host
// name, which the site's name service maps to the public server.
constexpr const char* kPublicServer = "zentrava";
}  // namespace

void CCfg::Init() {
  InitFrom(platform::ProgramDirectory() + "zentrava.ini");
}

void CCfg::InitFrom(const std::string& iniPath) {
  // Version is cleared first so that an unknown program version leaves it empty rather than stale.
  Version.clear();
  if (auto v = platform::ProgramFileVersion()) {
    Version =
        std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->build);
  }
  IniPath = iniPath;
  std::string base =
      platform::GetPrivateProfileString("WebServ", "Base", "ZODE", kBaseBuffer, IniPath);
  // The base name is compared without regard to case. Local and Pruebas select the test base (1),
  // while ZODE, the default, or any other value selects production (0).
  if (strcasecmp(base.c_str(), "Local") == 0) base = "Pruebas";
  BaseMode = strcasecmp(base.c_str(), "Pruebas") == 0 ? 1 : 0;
}

int CCfg::GetInt(const char* section, const char* key, int def) const {
  return platform::GetPrivateProfileInt(section, key, def, IniPath);
}

std::string CCfg::GetString(const char* section, const char* key, const char* def) const {
  return platform::GetPrivateProfileString(section, key, def, kStringBuffer, IniPath);
}

std::string CCfg::GetLastOper() const {
  return GetString("Login", "LastOper", "");
}

bool CCfg::WriteLastOper(const std::string& rut) const {
  return platform::WritePrivateProfileString("Login", "LastOper", rut, IniPath);
}

std::string CCfg::SecretsPath() const {
  std::string name = GetString("WebServ", "SecretsFile", "");
  // An absolute name is used as it stands, and a relative one is joined to the INI's directory.
  // For example, /a/b/zentrava.ini with s.ini gives /a/b/s.ini, and an INI path without a slash
  // gives the bare name.
  if (name.empty() || name.front() == '/') return name;
  const auto slash = IniPath.rfind('/');
  return (slash == std::string::npos ? std::string() : IniPath.substr(0, slash + 1)) + name;
}

bool CCfg::LoadSecrets() {
  const std::string path = SecretsPath();
  // Every early return leaves Secrets as it was.
  if (path.empty()) {
    LogMsg("-->Cfg.LoadSecrets: sin archivo de secretos");
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    LogMsg("-->Cfg.LoadSecrets: '%s' no encontrado", path.c_str());
    return false;
  }
  // Like ssh with its keys: a secret that others can read is no longer one.
  if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    LogMsg("-->Cfg.LoadSecrets: '%s' rechazado (no es un archivo o lo leen otros)", path.c_str());
    return false;
  }
  auto read = [&](const char* key) {
    return platform::GetPrivateProfileString("Passphrases", key, "", kStringBuffer, path);
  };
  Secrets.Test = read("Test");
  Secrets.Production = read("Production");
  Secrets.Template = read("Template");
  // The trace records only whether each passphrase is present, never its text.
  LogMsg("-->Cfg.LoadSecrets: '%s' leido (Test=%d, Production=%d, Template=%d)", path.c_str(),
         Secrets.Test.empty() ? 0 : 1, Secrets.Production.empty() ? 0 : 1,
         Secrets.Template.empty() ? 0 : 1);
  return true;
}

bool TraceMirrorWanted(const CCfg& cfg) {
  return cfg.GetInt("Trace", "Stderr", 0) != 0;
}

bool IsNoLoginSwitch(const std::string& commandLine) {
  return commandLine == "/NoLogin";
}

void LoadParams(CAppState& app, const CCfg& cfg) {
  app.xDelta = cfg.GetInt("DialogPos", "xDelta", 0);
  app.yDelta = cfg.GetInt("DialogPos", "yDelta", 0);
  // 99 marks "not set in [Login]", and only then is [Sensor] NoKbd (default 0) consulted.
  app.NoKbd = cfg.GetInt("Login", "NoKbd", 99);
  if (app.NoKbd == 99) app.NoKbd = cfg.GetInt("Sensor", "NoKbd", 0);
  app.PortText = cfg.GetString("Sensor", "Port", "9002");
  app.IconBaseMode = cfg.BaseMode;
  app.InstallName = "Z-Ode";
  // A /NoLogin already taken from the command line stays on; the INI can only turn the flag on.
  if (!app.fNoLogin) app.fNoLogin = cfg.GetInt("Sensor", "NoLogin", 0) != 0;
  LogMsg("-->LoadParams: fNoLogin=%d", app.fNoLogin ? 1 : 0);
}

// ---- central-server settings: local server, server list, time-out and proxy ----

bool CCfg::GetWebServ(std::string& idServ, bool ignoreLocal) {
  LogMsg("===>Cfg.GetWebServ BEGIN !!!!");
  // The result of loading the secrets is not checked, so the server setup goes on even when no
  // secrets file was read.
  LoadSecrets();
  // LocalServ is reset on each call, so a later call with ignoreLocal drops a local server chosen
  // earlier.
  LocalServ.reset();
  if (!ignoreLocal && GetInt("WebServ", "LocalServ", 0) != 0) {
    LocalServ.emplace(GetString("LocalServ", "Host", "localhost"),
                      GetString("LocalServ", "Port", "80"));
  }
  TimeOut = GetInt("WebServ", "TimeOut", 30);
  // A local server gives a one-item list host:port, which is localhost:80 by default. Otherwise
  // the base's own section supplies the list.
  const std::string list =
      LocalServ ? LocalServ->Host + ":" + LocalServ->PortText
                : GetString(BaseMode == 1 ? "Base-Pruebas" : "BASE-ZODE", "Server", kPublicServer);
  Servers.Parse(list);
  idServ = Servers.Count() != 0 ? Servers.At(0).DisplayName() : std::string();
  return SetupProxy();
}

bool CCfg::SetupProxy() {
  // Proxy is reset first, so it stays empty when the proxy is switched off.
  Proxy.reset();
  if (GetInt("WebServ", "Proxy", 0) == 0) return false;
  Proxy.emplace();
  const std::string host = GetString("WebServ", "ProxyHost", "");
  const std::string port = GetString("WebServ", "ProxyPort", "");
  Proxy->Host = host;
  Proxy->PortText = port;
  const std::string credential =
      GetString("WebServ", "ProxyUser", "") + ":" + GetString("WebServ", "ProxyPass", "");
  // With both user and password empty, the text is just ":" and no credential is set. Otherwise
  // user:password is Base64-encoded, even when one part is empty.
  if (credential != ":") Proxy->Credential = Base64Encode(credential);
  return Proxy->GetServ(host, port);
}
