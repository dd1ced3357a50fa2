#pragma once
// The configuration: zentrava.ini beside the program file, the program's version, the base
// (production or test) and the parameters text the central service or a client supplies.

#include <optional>
#include <string>

#include "serv.h"
#include "serv_list.h"

// The deployment's passphrases, read from the secrets file named by [WebServ] SecretsFile.
// Secrets: never traced, never written anywhere by the program.
struct CPassphrases {
  std::string Test;        // envelope, test base
  std::string Production;  // envelope, production base
  std::string Template;    // the deployment's part of the template passphrase
};

class CCfg {
 public:
  // Version text, INI path (zentrava.ini beside the program file) and base ([WebServ] Base).
  void Init();
  // The same with another INI file (tests).
  void InitFrom(const std::string& iniPath);

  // Private-profile reads of zentrava.ini. Strings are cut at 255 bytes.
  int GetInt(const char* section, const char* key, int def) const;
  std::string GetString(const char* section, const char* key, const char* def) const;
  // [Login] LastOper, the remembered operator (default empty), and its write.
  std::string GetLastOper() const;
  bool WriteLastOper(const std::string& rut) const;

  // "dbtest3" in the test base, "zentrava3" in production: the CGI program's name.
  const char* BaseName() const { return BaseMode == 1 ? "dbtest3" : "zentrava3"; }

  std::string Version;  // "%d.%d.%d"; empty when the program's version is unknown
  std::string IniPath;
  int BaseMode = 0;    // 0 production, 1 test
  int TimeOut = 30;    // seconds to wait for the central service
  std::string Params;  // "key=value" lines from the central service or a client

  // Central server link (filled by GetWebServ; the list may be replaced by a client's login).
  // Reads [WebServ] LocalServ (unless `ignoreLocal`), TimeOut, the base's server list and the
  // proxy; sets `idServ` to the first server's display name (empty for an empty list). Also
  // loads the secrets file. True when the proxy's host or port did not resolve.
  bool GetWebServ(std::string& idServ, bool ignoreLocal);
  // Reads [WebServ] Proxy and its host, port and credentials, and resolves the proxy. False
  // without a proxy; true when resolving it failed (it is tried again at each connection).
  bool SetupProxy();
  static constexpr int kConnectLimit = 10;  // seconds to connect (and, via a proxy, to answer)
  std::optional<CServ> LocalServ;           // [LocalServ] server when [WebServ] LocalServ != 0
  std::optional<CServ> Proxy;               // with its Credential
  CServList Servers;

  // The secrets file: [WebServ] SecretsFile (default empty = none); a relative name is taken
  // beside zentrava.ini. Empty when not configured.
  std::string SecretsPath() const;
  // Reads the secrets file into Secrets: section [Passphrases], keys Test, Production and
  // Template (each at most 255 bytes). A file that group or others may read, or that is not a
  // regular file, is refused. False when no file was read (Secrets then keeps what it held).
  bool LoadSecrets();
  // The envelope passphrase of the base in force.
  const std::string& EnvelopePassphrase() const {
    return BaseMode == 1 ? Secrets.Test : Secrets.Production;
  }
  CPassphrases Secrets;
};

// The one configuration object of the process.
extern CCfg Cfg;

// The trace mirror key (a Linux addition): [Trace] Stderr=1 copies trace lines to stderr.
bool TraceMirrorWanted(const CCfg& cfg);

// Whether the command-line text is exactly the switch that skips the operator login.
bool IsNoLoginSwitch(const std::string& commandLine);

struct CAppState;
// Reads the settings of the start-up sequence into the application state and traces
// "-->LoadParams: fNoLogin=%d".
void LoadParams(CAppState& app, const CCfg& cfg);
