#include "command.h"

#include <cstdio>

#include "sock_sensor.h"
#include "trace.h"

namespace service {

CCommand::CCommand(int code, CSockSensor& sock, platform::HWND hWnd)
    : code_(code), sock_(sock), hWnd_(hWnd) {}

CCommand::~CCommand() = default;

void CCommand::OnTouch() {
  const std::uint8_t touched[4] = {'1', '4', 0, 0};
  XmtFrame(touched);
}

void CCommand::OnSample(const CSampleRecord& /*sample*/) {
  LogMsg("[CCommand.OnSample]");
}

void CCommand::DoProc(std::span<const std::uint8_t> /*request*/) {}

int CCommand::XmtFrame(std::span<const std::uint8_t> payload) {
  return sock_.XmtFrame(payload);
}

int CCommand::XmtFrame(const std::string& text) {
  return sock_.XmtFrame(text);
}

int CCommand::XmtError(int erc) {
  char text[32];
  std::snprintf(text, sizeof text, "%02dError %d", kReplyError, erc);
  return XmtFrame(std::string(text));
}

int CCommand::XmtSampleQuality(int quality) {
  char text[4] = {'0', '6', static_cast<char>('A' + quality), 0};
  return XmtFrame(std::string(text, 3));
}

}  // namespace service
