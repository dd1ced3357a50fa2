// "07": persons and their fingerprint records into the class table.

#include "addrut_request.h"

#include <memory>

#include "clases.h"
#include "request_reader.h"
#include "rut.h"
#include "server.h"
#include "session_host.h"
#include "trace.h"

namespace service {

Parsed<AddRutRequest> ParseAddRutRequest(std::span<const std::uint8_t> payload) {
  Parsed<AddRutRequest> parsed;
  parsed.Erc = kErcShortRequest;
  CRequestReader in(payload, 2);
  AddRutRequest r;
  r.Clase = in.Text();
  r.Rut = in.Text();
  r.Datos = in.Blob();
  const int count = in.Byte();
  if (in.Short()) {
    parsed.Reason = "campos mas alla del final";
    return parsed;
  }
  if (count > kMaxAddRutEntries) {
    parsed.Reason = "cantidad de huellas de 128 o mas";
    return parsed;
  }
  if (!in.CanHold(count, kAddRutEntryMinSize)) {
    parsed.Reason = "huellas mas alla del final";
    return parsed;
  }
  r.Entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    AddRutEntry& e = r.Entries.emplace_back();
    e.Dedo = static_cast<std::int8_t>(in.Byte());
    e.Template = in.Blob();
    e.Info = in.Blob();
  }
  if (in.Short()) {
    parsed.Reason = "huellas mas alla del final";
    return parsed;
  }
  parsed.Request = std::move(r);
  parsed.Erc = 0;
  return parsed;
}

void CServer::DoReqAddRut(std::span<const std::uint8_t> payload) {
  if (!session_) {
    LogMsg("[CServer.DoCommand] k=%d rechazada: %s", kReqAddRut, "sin estado del programa");
    return;
  }
  auto parsed = ParseAddRutRequest(payload);
  // A request that cannot be read whole loads nothing: a client that sends it again mended
  // would otherwise get the records before the fault twice.
  if (!parsed.Request) return Refuse(kReqAddRut, parsed.Erc, parsed.Reason);
  const AddRutRequest& req = *parsed.Request;

  CClase& clase = session_->Clases().FindOrAdd(req.Clase);
  LogMsg("-->DoReqAddRut: Rut='%s'", req.Rut.c_str());
  // Persons are kept by their normalised RUT, so the same person sent as "12345678-5" and as
  // "0012345678-5" is one person, and loading a person again finds it.
  CRutInfo& persona = clase.FindOrAddPerson(NormalizaRut(req.Rut));
  persona.Datos = COwnedBlob(req.Datos);
  for (const AddRutEntry& e : req.Entries) {
    LogMsg("-->DoReqAddRut: d=%d, Rut='%s'", e.Dedo, persona.Rut.c_str());
    auto tmpl = std::make_unique<CTemplate>();
    const int hr = tmpl->Load(e.Template);
    LogMsg("-->CHuella::constructor. hr=%.08X", static_cast<unsigned>(hr));
    if (hr < 0) tmpl.reset();
    clase.AddHuella(persona, e.Dedo, std::move(tmpl), e.Info);
  }
  const std::uint8_t ack[2] = {'0' + kReplyAck / 10, '0' + kReplyAck % 10};
  sock_.XmtFrame(ack);
}

}  // namespace service
