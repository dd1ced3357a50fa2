#include "transactions.h"

namespace {

CSimAnswer Refusal(std::int32_t erc, const std::string& message, const std::string& note) {
  CSimAnswer a;
  a.Erc = erc;
  a.Plain = CPlainWriter().Int32(erc).Text(message).Bytes();
  a.Note = note;
  return a;
}

// Payload: reader model, NroSerie, three empty texts, the security level text.
CSimAnswer Check(const CSimConfig& config, const CSimRequest& r) {
  if (r.Payload.size() < 2) return Refusal(kErcShortPayload, "mensaje incompleto", "short");
  const std::string& serial = r.Payload[1];
  const CSimStation* s = config.FindStation(serial);
  if (s == nullptr) {
    return Refusal(kErcUnknownStation, "sensor no registrado: " + serial, "unknown station");
  }
  CSimAnswer a;
  a.Plain = CPlainWriter()
                .Int32(0)
                .Text("")
                .Text(s->Pais)
                .Text(s->InstSensor)
                .Text(s->Text3)
                .Text(s->Text4)
                .Text(s->Params)
                .Text(s->Uso)
                .Byte(s->Tipo)
                .Text(s->Rut)
                .Bytes();
  a.Info = s->Info;
  a.Note = "station " + s->Serial;
  return a;
}

// Payload: Pais, RUT, InstSensor, role.
CSimAnswer Login(const CSimConfig& config, const CSimRequest& r) {
  if (r.Payload.size() < 2) return Refusal(kErcShortPayload, "mensaje incompleto", "short");
  const CSimPerson* p = config.FindPerson(r.Payload[0], r.Payload[1]);
  CSimAnswer a;
  CPlainWriter w;
  w.Int32(0).Text("");
  if (p == nullptr) {
    a.Plain = w.Int32(0).Bytes();
    a.Note = "person not found";
    return a;
  }
  if (!p->Refusal.empty()) return Refusal(kErcPersonRefused, p->Refusal, "person refused");
  w.Int32(1)
      .Text(p->Pais)
      .Text(p->Rut)
      .Text(p->InstSensor)
      .Text(p->Nombre)
      .Text(p->Texto1)
      .Text(p->Sexo)
      .Text(p->Texto2)
      .Text(p->Texto3)
      .Byte(static_cast<std::uint8_t>(p->Fingers.size()));
  for (const auto& f : p->Fingers) {
    w.Text(f.Dedo)
        .Text(f.Texto1)
        .Text(f.Rut)
        .Text(f.Texto2)
        .Text(f.Texto3)
        .Text(f.Texto4)
        .Text(f.Texto5)
        .Blob(f.Wire);
  }
  a.Plain = w.Bytes();
  a.Note = "person found, " + std::to_string(p->Fingers.size()) + " fingers";
  return a;
}

}  // namespace

CSimAnswer AnswerRequest(const CSimConfig& config, const CSimRequest& request) {
  switch (request.Kind) {
    case kKindCheck:
      return Check(config, request);
    case kKindLogin:
      return Login(config, request);
    case kKindReport: {
      CSimAnswer a;
      a.Plain = CPlainWriter().Int32(0).Text("").Bytes();
      a.Note = "report recorded";
      return a;
    }
    default:
      return Refusal(kErcUnknownKind, "transaccion desconocida", "unknown kind");
  }
}

CSimAnswer AnswerUnreadable(RequestError why) {
  return Refusal(kErcUnreadable, "mensaje ilegible",
                 std::string("unreadable: ") + RequestErrorText(why));
}
