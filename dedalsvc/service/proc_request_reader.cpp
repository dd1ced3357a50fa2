#include "proc_request_reader.h"

#include <algorithm>

#include "request_reader.h"

namespace service {
namespace {

constexpr std::size_t kArgumentsAt = 4;
// Smallest wire size of a counted item: a pattern (two lengths), a template (one length), an
// identifier.
constexpr std::size_t kMinPatron = 8;
constexpr std::size_t kMinTemplate = 4;
constexpr std::size_t kIdSize = 4;

void ReadIdList(CRequestReader& in, ProcRequest& r) {
  r.Level = in.Double();
  r.BaseId = in.UInt32();
  const std::int32_t n = in.Int32();
  if (!in.CanHold(n, kIdSize)) return;
  r.Ids.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    r.Ids.push_back(in.UInt32());
}

void ReadPatrones(CRequestReader& in, ProcRequest& r) {
  const std::int32_t n = in.Int32();
  if (!in.CanHold(n, kMinPatron)) return;
  r.Patrones.reserve(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n && !in.Short(); ++i) {
    ProcPatronArgs p;
    p.Info = in.Blob();
    p.Cipher = in.Blob();
    r.Patrones.push_back(p);
  }
}

void ReadPatronSources(CRequestReader& in, ProcRequest& r) {
  if (r.Option() == kPatronFromIds) {
    for (std::size_t i = 0; i < kPatronSources; ++i)
      r.Ids.push_back(in.UInt32());
  } else if (r.Option() == kPatronFromTemplates) {
    if (!in.CanHold(kPatronSources, kMinTemplate)) return;
    for (std::size_t i = 0; i < kPatronSources && !in.Short(); ++i)
      r.Templates.push_back(in.Blob());
  }
}

}  // namespace

ProcRequest ReadProcRequest(std::span<const std::uint8_t> payload) {
  ProcRequest r;
  CRequestReader head(payload, 2);
  r.Sub = head.Byte();
  r.Flags = head.Byte();
  CRequestReader in(payload, kArgumentsAt);
  switch (r.Sub) {
    case kProcLoadPatron:
      ReadPatrones(in, r);
      break;
    case kProcGetBmp:
      r.Width = in.Int32();
      r.Height = in.Int32();
      break;
    case kProcGetWsq:
      r.Width = in.Int32();
      r.Height = in.Int32();
      r.WsqFlags = in.Int32();
      break;
    case kProcGetPatron:
      ReadPatronSources(in, r);
      break;
    case kProcVerify:
      r.Level = in.Double();
      break;
    case kProcVerSamples:
    case kProcVerPatrones:
      ReadIdList(in, r);
      break;
    default:
      return r;  // no arguments
  }
  // Arguments are binary fields: one that needed the zero byte after the payload was cut too.
  // (Option 0 of a 3-byte request reads nothing: the reader still stands at its start.)
  if (in.Short() || in.Offset() > std::max(payload.size(), kArgumentsAt)) {
    // Nothing half-read is acted on.
    ProcRequest refused;
    refused.Sub = r.Sub;
    refused.Flags = r.Flags;
    refused.Short = true;
    return refused;
  }
  return r;
}

ConvertPatronRequest ReadConvertPatronRequest(std::span<const std::uint8_t> payload) {
  ConvertPatronRequest r;
  CRequestReader in(payload, kArgumentsAt);
  r.From = in.Text();
  r.SourceSize = in.Int32();
  // A negative size reads as one past the payload.
  in.Bytes(static_cast<std::uint32_t>(r.SourceSize));
  r.To = in.Text();
  return r;
}

}  // namespace service
