#pragma once
// The configuration: zentrava.ini beside the program file, the program's version, the base
// (production or test) and the parameters text the central service or a client supplies.

#include <string>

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
