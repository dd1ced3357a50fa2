/*
 * Builds the command service's settings from the [Sensor] section of the configuration. Each key
 * is read with a default, and a numeric value outside its range leaves the field as
 * ServiceSettings starts it. The values in force are traced at the end.
 */
#include "service_settings_ini.h"

#include <string>
#include <vector>

#include "config.h"
#include "frame.h"
#include "trace.h"

service::ServiceSettings LoadServiceSettings(const CCfg& cfg) {
  service::ServiceSettings s;
  std::vector<std::string> rejected;
  std::string peers = cfg.GetString("Sensor", "AllowPeers", service::kDefaultAllowPeers);
  // Entries the parser cannot use are gathered in rejected and traced one per line; the others
  // form the allow list.
  s.AllowPeers = service::PeerAllowList::Parse(peers, &rejected);
  for (const auto& r : rejected)
    LogMsg("-->AllowPeers: entrada ignorada '%s'", r.c_str());
  int maxFrame = cfg.GetInt("Sensor", "MaxFrame", static_cast<int>(service::kDefaultMaxFrame));
  // Zero, negative, or larger than kMaxFrameLengthField is ignored, so the limit always fits the
  // frame's length field.
  if (maxFrame > 0 && maxFrame <= service::kMaxFrameLengthField)
    s.MaxFrame = static_cast<std::size_t>(maxFrame);
  int maxOut =
      cfg.GetInt("Sensor", "MaxPendingOutput", static_cast<int>(service::kDefaultMaxPendingOutput));
  if (maxOut > 0) s.MaxPendingOutput = static_cast<std::size_t>(maxOut);
  // Any non-zero value turns NoDelay on, not just 1.
  s.NoDelay = cfg.GetInt("Sensor", "NoDelay", 1) != 0;
  int tick = cfg.GetInt("Sensor", "BlobTickMs", static_cast<int>(service::kDefaultBlobTickMs));
  if (tick > 0 && tick <= static_cast<int>(service::kMaxBlobTickMs))
    s.BlobTickMs = static_cast<unsigned>(tick);
  // The raw AllowPeers text is traced next to the number of entries it produced, which shows what
  // was dropped.
  LogMsg("-->ServiceSettings: AllowPeers='%s' (%d), MaxFrame=%d, MaxPendingOutput=%d",
         peers.c_str(), static_cast<int>(s.AllowPeers.Size()), static_cast<int>(s.MaxFrame),
         static_cast<int>(s.MaxPendingOutput));
  LogMsg("-->ServiceSettings: NoDelay=%d, BlobTickMs=%u", s.NoDelay ? 1 : 0, s.BlobTickMs);
  return s;
}
