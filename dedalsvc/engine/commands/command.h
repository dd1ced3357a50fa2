#pragma once
// The base of the commands a connection can hold (verify, register, authenticate, processing):
// what the reader's notifications and a connection's follow-up requests are handed to, and the
// replies every command sends.

#include <cstdint>
#include <span>
#include <string>

#include "fpreader/sample_record.h"
#include "platform/messages.h"

namespace service {

class CSockSensor;

// Request codes that make commands.
inline constexpr int kCmdVerify = 3;
inline constexpr int kCmdRegister = 4;
inline constexpr int kCmdAutentica = 8;
inline constexpr int kCmdProc = 17;

class CCommand {
 public:
  // `code`: the request code that made the command. `sock`: the connection every reply goes
  // through; it outlives the command (the connection deletes its command first).
  // `hWnd`: the connection window, to which the reader's notifications are bound.
  CCommand(int code, CSockSensor& sock, platform::HWND hWnd);
  virtual ~CCommand();
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // The finger touched the reader. The base replies "14" and two zero bytes.
  virtual void OnTouch();
  // A sample arrived; the record is released by the caller afterwards. The base only traces.
  virtual void OnSample(const CSampleRecord& sample);
  // A follow-up request for the command (processing requests). The base does nothing.
  virtual void DoProc(std::span<const std::uint8_t> request);

  int Code() const { return code_; }
  platform::HWND Window() const { return hWnd_; }

  // Request fields the dispatcher gives the command.
  std::uint8_t fInTSSesion = 0;  // non-zero: pictures as WSQ through the large transfer
  int Width = 0;                 // picture size the client asked for, pixels
  int Height = 0;
  double SecLevel = 0.0;

 protected:
  // Replies; each returns the XmtFrame result (the byte count, or SOCKET_ERROR).
  int XmtFrame(std::span<const std::uint8_t> payload);
  int XmtFrame(const std::string& text);
  // "04Error %d".
  int XmtError(int erc);
  // "06" and the letter 'A' + quality.
  int XmtSampleQuality(int quality);

  CSockSensor& Sock() { return sock_; }

 private:
  int code_;
  CSockSensor& sock_;
  platform::HWND hWnd_;
};

// Reply codes.
inline constexpr int kReplyError = 4;
inline constexpr int kReplySampleQuality = 6;
inline constexpr int kReplyAck = 11;
inline constexpr int kReplyTouched = 14;

}  // namespace service
