/*
 * Holds the state every command shares and builds its replies. A command is bound to one
 * connection link and one window, starts the reader's capture on that window, and stops it once
 * through End. The reply helpers lay out their payloads and go through the link, either as a plain
 * frame or through the large transfer.
 */
#include "command.h"

#include <cstdio>
#include <cstring>

#include "driver.h"
#include "le_bytes.h"
#include "picture.h"
#include "templates.h"
#include "trace.h"
#include "wsq_convert.h"

namespace {

// "<code>", the 4-byte size, the bytes.
std::vector<std::uint8_t> SizedReply(int code, std::span<const std::uint8_t> bytes) {
  // Six header bytes: two code digits, then the size in four little-endian bytes. For example,
  // code 9 with 1000 bytes gives "09", E8 03 00 00, then the bytes, 1006 in all.
  std::vector<std::uint8_t> reply(6 + bytes.size());
  reply[0] = static_cast<std::uint8_t>('0' + code / 10);
  reply[1] = static_cast<std::uint8_t>('0' + code % 10);
  lebytes::PutU32(reply.data() + 2, static_cast<std::uint32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), reply.begin() + 6);
  return reply;
}

void TraceFailedSend(const char* what, int erc) {
  // Only a non-positive result is traced.
  if (erc <= 0) LogMsg("%s, erc=%d", what, erc);
}

}  // namespace

CCommand::CCommand(CCommandLink& link, platform::HWND hWnd, int code)
    : code_(code), link_(link), hWnd_(hWnd) {}

CCommand::~CCommand() {
  // End is non-virtual here, so the base part stops the capture even if a derived destructor did
  // not.
  End();
}

void CCommand::End() {
  // The guard makes repeated calls, including the destructor's, do nothing.
  if (ended_) return;
  ended_ = true;
  StopCapture();
}

int CCommand::StartCapture() {
  CLector* lector = Driver().Lector;
  // Without a reader, capturing_ stays false, so StopCapture later does nothing.
  if (!lector) return 0;
  // The flag is set before acquisition starts and whatever it returns.
  capturing_ = true;
  return lector->StartAcquisition(hWnd_);
}

void CCommand::StopCapture() {
  if (!capturing_) return;
  capturing_ = false;
  // The reader is looked up again at stop time and told which window stops, so a capture on
  // another window is left alone.
  if (CLector* lector = Driver().Lector) lector->StopAcquisitionFor(hWnd_);
}

void CCommand::OnTouch() {
  if (ended_) return;
  // The touch reply is "14" followed by two zero bytes.
  const std::uint8_t touched[4] = {'1', '4', 0, 0};
  XmtFrame(touched);
}

void CCommand::OnSample(const CSampleRecord& /*sample*/) {
  LogMsg("[CCommand.OnSample]");
}

void CCommand::DoProc(std::span<const std::uint8_t> /*request*/) {}

int CCommand::XmtFrame(std::span<const std::uint8_t> payload) {
  return link_.XmtFrame(payload);
}

int CCommand::XmtFrame(const std::string& text) {
  return XmtFrame(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

int CCommand::XmtPic(std::vector<std::uint8_t>& picture) {
  std::span<const std::uint8_t> bmp = PictureBmp(picture);
  LogMsg("XmtPic: sPic=%d, fInTSSesion=%d", static_cast<int>(bmp.size()),
         static_cast<int>(fInTSSesion));
  // An empty BMP sends nothing, even for a terminal-session client.
  if (bmp.empty()) return 0;  // no picture: nothing to send from
  if (fInTSSesion) return XmtPicAsWSQ(picture);
  picture[0] = '0' + kReplyPicture / 10;
  picture[1] = '0' + kReplyPicture % 10;
  // The frame is the buffer's first bmp.size() + 6 bytes: the 6 in front of the BMP, whose first
  // two were just rewritten, then the BMP.
  int erc = XmtFrame(std::span<const std::uint8_t>(picture.data(), bmp.size() + 6));
  TraceFailedSend("CCommand::XmtPic", erc);
  return erc;
}

int CCommand::XmtPicAsWSQ(std::span<const std::uint8_t> picture) {
  std::vector<std::uint8_t> wsq = BmpToWsq(PictureBmp(picture), 0);
  LogMsg("-->XmtPicAsWSQ: pWsq=%.08X, sWsq=%d", wsq.empty() ? 0u : TraceId(wsq.data()),
         static_cast<int>(wsq.size()));
  if (wsq.empty()) return 0;
  std::vector<std::uint8_t> reply = SizedReply(kReplyPictureAsWsq, wsq);
  // The WSQ is freed before the possibly long transfer, since reply holds its own copy.
  wsq = {};
  int erc = XmtBlob(reply);
  // 0 is success here: anything else is the transfer's failure.
  if (erc != 0) LogMsg("CCommand::XmtPicAsWSQ, erc=%d", erc);
  return erc;
}

int CCommand::XmtWSQ(std::span<const std::uint8_t> picture, int flags) {
  std::vector<std::uint8_t> wsq = BmpToWsq(PictureBmp(picture), flags);
  LogMsg("-->XmtWSQ: pWsq=%.08X, sWsq=%d", wsq.empty() ? 0u : TraceId(wsq.data()),
         static_cast<int>(wsq.size()));
  if (wsq.empty()) return 0;
  int erc = XmtFrame(SizedReply(kReplyWsq, wsq));
  TraceFailedSend("CCommand::XmtWSQ", erc);
  return erc;
}

int CCommand::XmtError(int erc) {
  char text[32];
  // For example, erc -3 gives "04Error -3".
  std::snprintf(text, sizeof text, "%02dError %d", kReplyError, erc);
  int r = XmtFrame(std::string(text));
  TraceFailedSend("CCommand::XmtError", r);
  return r;
}

int CCommand::XmtRegisterDone(int result, std::vector<std::uint8_t>& exported) {
  // Fewer than 7 bytes means there is no template after the 3 bytes of room.
  if (exported.size() < 3 + 4) return 0;  // no template behind the room: nothing to send
  exported[0] = '0' + kReplyRegisterDone / 10;
  exported[1] = '0' + kReplyRegisterDone % 10;
  // For example, result 2 is sent as 'C'.
  exported[2] = static_cast<std::uint8_t>('A' + result);
  int erc = XmtFrame(exported);
  TraceFailedSend("CCommand::XmtRegisterDone", erc);
  return erc;
}

int CCommand::XmtSampleQuality(int quality) {
  // The quality is a letter, for example 0 is 'A' and 3 is 'D'.
  const std::uint8_t reply[3] = {'0', '6', static_cast<std::uint8_t>('A' + quality)};
  int erc = XmtFrame(reply);
  TraceFailedSend("CCommand::XmtSampleQuality", erc);
  return erc;
}

int CCommand::XmtVerifyDone(int quality, const CTemplates& templates) {
  const int n = templates.nTemps;
  // 4 header bytes plus 10 per template, for example 34 bytes for 3 templates.
  std::vector<std::uint8_t> reply(4 + 10 * static_cast<std::size_t>(n));
  reply[0] = '0' + kReplyVerifyDone / 10;
  reply[1] = '0' + kReplyVerifyDone % 10;
  reply[2] = static_cast<std::uint8_t>('0' + quality);
  reply[3] = static_cast<std::uint8_t>('0' + n);
  for (int i = 0; i < n; ++i) {
    const CTemplate& t = templates.Temps[static_cast<std::size_t>(i)];
    std::uint8_t* at = reply.data() + 4 + 10 * i;
    // Each 10-byte slot holds the 8-byte little-endian score, the '*' or blank mark, and a blank.
    lebytes::PutDouble(at, t.Score);
    at[8] = t.fOk ? '*' : ' ';
    at[9] = ' ';
    char score[32];
    std::snprintf(score, sizeof score, "%g", t.Score);
    LogMsg("-->XmtVerifyDone: n=%d, i=%d, score=%s, fOk='%c'", n, i, score, at[8]);
  }
  int erc = XmtFrame(reply);
  TraceFailedSend("CCommand::VerifyDone", erc);
  return erc;
}

int CCommand::XmtBlob(std::span<const std::uint8_t> payload) {
  return link_.XmtBlob(payload);
}

int CCommand::XmtOk() {
  return XmtOk(link_);
}

// Static, so a connection can acknowledge before any command exists.
int CCommand::XmtOk(CCommandLink& link) {
  const std::uint8_t ok[2] = {'0' + kReplyProcOk / 10, '0' + kReplyProcOk % 10};
  int erc = link.XmtFrame(ok);
  TraceFailedSend("CCommand::XmtOk", erc);
  return erc;
}
