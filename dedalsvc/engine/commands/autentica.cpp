/*
 * CAutentica captures fingerprints and identifies each one against a single class. The constructor
 * starts the capture. SetParams resolves the class and sends the no-match result at once when
 * there is none. OnSample builds the sample, sends its picture, extracts the verification
 * template, runs Identify and sends the "11" result. Ended is checked both before and after the
 * picture, because the picture may travel through the large transfer.
 */
#include "autentica.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "le_bytes.h"
#include "trace.h"

namespace {

void PutBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

CAutentica::CAutentica(CCommandLink& link, platform::HWND hWnd, CClases& clases, int threads)
    : CCommand(link, hWnd, kCmdAutentica), clases_(clases), search_(threads) {
  // Capture starts at construction, before SetParams has set Width, Height or the class.
  StartCapture();
}

void CAutentica::SetParams(double level, int width, int height, std::string_view clase,
                           std::uint8_t inTSSesion) {
  SecLevel = level;
  Width = width;
  Height = height;
  fInTSSesion = inTSSesion;
  // Find returns null when no class has exactly this name.
  Clase = clases_.Find(clase);
  const std::string name(clase);
  char levelText[32];
  std::snprintf(levelText, sizeof levelText, "%g", level);
  LogMsg("-->CAutentica::SetParams c='%s', Clase=%.08X, SecLevel=%s", name.c_str(), TraceId(Clase),
         levelText);
  if (!Clase) XmtResult(0, Identification{});
}

void CAutentica::OnSample(const CSampleRecord& record) {
  LogMsg("[CAutentica.OnSample] db=%.08X", TraceId(&record));
  if (Ended()) return;
  // The creation result is only traced; the picture and search go on either way.
  int erc = sample_.Create(std::make_unique<CBlob>(record.pBytes, static_cast<int>(record.nBytes)));
  LogMsg("-->Sample.Create: erc=%d", erc);
  LogMsg("-->CAutentica: va el Picture");
  std::vector<std::uint8_t> picture = sample_.GetBitmap(Width, Height);
  if (!picture.empty()) XmtPic(picture);
  // The picture buffer is freed before the search.
  picture = {};
  // The picture may have gone through the large transfer, during which the command can have
  // been replaced or its connection ended.
  if (Ended()) return;
  int quality = 0;
  // The quality goes into the reply even when extraction reports an error.
  erc = sample_.GetVerTemp(quality);
  LogMsg("-->Sample.GetVerTemp: erc=%d, qual=%d", erc, quality);
  Identification found;
  // Without a class, found keeps its default: no Huella.
  if (Clase) found = Identify(*Clase, search_, sample_.VerTemp.Temp.get(), SecLevel);
  LogMsg("-->Cautentica: H=%.08X", TraceId(found.Huella));
  if (!found.Huella) {
    LogMsg("-->No hay Huella: Huella=%.08X, nVerify=%d", TraceId(found.Huella), found.nVerify);
  }
  XmtResult(quality, found);
}

int CAutentica::XmtResult(int quality, const Identification& found) {
  std::vector<std::uint8_t> reply = {'0' + kReplyAck / 10, '0' + kReplyAck % 10};
  const CHuella* h = found.Huella;
  // Quality is sent only with a match; the no-match reply carries 0.
  reply.push_back(h ? static_cast<std::uint8_t>(quality) : 0);
  lebytes::PutDouble(reply, h ? found.Score : 0.0);
  reply.push_back(h && h->Template && h->Template->fOk ? '*' : ' ');
  // Without a match the bytes so far plus the closing zero make 17: 2 code, 1 quality, 8 score, 1
  // mark, 4 nVerify.
  lebytes::PutU32(reply, static_cast<std::uint32_t>(found.nVerify));
  if (!h) {
    reply.push_back(0);
  } else {
    const CRutInfo& persona = *h->Persona;
    // The RUT is sent as its raw characters, then a zero byte ends it.
    PutBytes(reply, std::span(reinterpret_cast<const std::uint8_t*>(persona.Rut.data()),
                              persona.Rut.size()));
    reply.push_back(0);
    PutBytes(reply, persona.Datos.Wire());
    reply.push_back(static_cast<std::uint8_t>(h->Dedo));
    PutBytes(reply, h->Info.Wire());
  }
  int erc = XmtFrame(reply);
  if (erc <= 0) LogMsg("CAutentica::XmtResult, erc=%d", erc);
  return erc;
}
