// The processing requests: 17 (DoRerqProc, the sub-commands of a CProc) and 19
// (DoReqConvertPatron, answered as not implemented).

#include <cstdio>
#include <string>

#include "proc.h"
#include "proc_request_reader.h"
#include "server.h"
#include "session_host.h"
#include "trace.h"

namespace service {

void CServer::DoRerqProc(std::span<const std::uint8_t> payload) {
  const ProcRequest request = ReadProcRequest(payload);
  LogMsg("-->DoRerqProc: cmd=%d", request.Sub);
  if (!session_) {
    // The program's security level comes from the host.
    LogMsg("[CServer.DoRerqProc] cmd=%d rechazada: sin estado del programa", request.Sub);
    return;
  }
  if (request.Sub == kProcClose) {
    DeleteCommand();
    CCommand::XmtOk(*this);
    return;
  }
  auto* proc = dynamic_cast<CProc*>(command_.get());
  if (request.Sub == kProcOpen) {
    if (!proc) NewCommand<CProc>();
    CCommand::XmtOk(*this);
    return;
  }
  if (!proc) {
    char text[32];
    std::snprintf(text, sizeof text, "%.02dSensor not Opened", kReplyError);
    sock_.XmtFrame(std::string(text));
    return;
  }
  proc->SecLevel = session_->SecLevel();
  CommandScope busy(*this);
  proc->DoProc(request);
}

void CServer::DoReqConvertPatron(std::span<const std::uint8_t> payload) {
  const ConvertPatronRequest request = ReadConvertPatronRequest(payload);
  LogMsg("-->DoReqConvertPatron: From='%s', sFrom=%d, To='%s'", request.From.c_str(),
         request.SourceSize, request.To.c_str());
  // "19", two zero bytes, status 1, the text's length, the text and its zero byte: 28 bytes. The
  // reply is known to clients as 29 bytes long, so one more zero byte follows; a client reading
  // by the fields finds them all where they are either way.
  static constexpr char kText[] = "No implementado";
  std::string reply = "19";
  reply.append(2, '\0');
  auto put = [&reply](std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      reply.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(1);
  put(sizeof kText - 1);
  reply.append(kText, sizeof kText - 1);
  reply.append(2, '\0');
  sock_.XmtFrame(reply);
}

}  // namespace service
