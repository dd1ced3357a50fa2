#pragma once
// The local command service's settings read from zentrava.ini, each key with its
// default:
//   [Sensor] AllowPeers        peers served: IPv4 addresses or a.b.c.d/bits prefixes, separated
//                              by commas or blanks (default "127.0.0.0/8", loopback only)
//   [Sensor] MaxFrame          largest request payload in bytes (default 16777216, 16 MiB)
//   [Sensor] MaxPendingOutput  unsent reply bytes a connection may hold before it is closed
//                              (default 16777216)
//   [Sensor] NoDelay           1: TCP_NODELAY on every accepted connection, so that short
//                              replies leave at once; 0 leaves the system's coalescing, to
//                              measure what it costs (default 1)
//   [Sensor] BlobTickMs        period of the large-transfer dialog's clock in milliseconds,
//                              1 to 60000; the transfer gives up after 60 ticks (default 1000)
//
// ShowBusy is not read from the file: the program gives it (the icon's busy picture).

#include "service_settings.h"

class CCfg;

// Reads the keys above; a value out of range keeps its default. Traces the values in force.
service::ServiceSettings LoadServiceSettings(const CCfg& cfg);
