// The configuration's central-server settings: local server, server list, time-out and proxy.

#include "base64.h"
#include "config.h"
#include "trace.h"

namespace {

// Default server list of both bases when zentrava.ini names none: the central service's host
// name, which the site's name service maps to the public server.
constexpr const char* kPublicServer = "zentrava";

}  // namespace

bool CCfg::GetWebServ(std::string& idServ, bool ignoreLocal) {
  LogMsg("===>Cfg.GetWebServ BEGIN !!!!");
  LoadSecrets();
  LocalServ.reset();
  if (!ignoreLocal && GetInt("WebServ", "LocalServ", 0) != 0) {
    LocalServ.emplace(GetString("LocalServ", "Host", "localhost"),
                      GetString("LocalServ", "Port", "80"));
  }
  TimeOut = GetInt("WebServ", "TimeOut", 30);
  const std::string list =
      LocalServ ? LocalServ->Host + ":" + LocalServ->PortText
                : GetString(BaseMode == 1 ? "Base-Pruebas" : "BASE-ZODE", "Server", kPublicServer);
  Servers.Parse(list);
  idServ = Servers.Count() != 0 ? Servers.At(0).DisplayName() : std::string();
  return SetupProxy();
}

bool CCfg::SetupProxy() {
  Proxy.reset();
  if (GetInt("WebServ", "Proxy", 0) == 0) return false;
  Proxy.emplace();
  const std::string host = GetString("WebServ", "ProxyHost", "");
  const std::string port = GetString("WebServ", "ProxyPort", "");
  Proxy->Host = host;
  Proxy->PortText = port;
  const std::string credential =
      GetString("WebServ", "ProxyUser", "") + ":" + GetString("WebServ", "ProxyPass", "");
  if (credential != ":") Proxy->Credential = Base64Encode(credential);
  return Proxy->GetServ(host, port);
}
