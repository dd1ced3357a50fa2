#pragma once
// The base of the commands a connection can hold (verify, register, authenticate, processing):
// what the reader's notifications and a connection's follow-up requests are handed to, and the
// replies every command sends.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "command_link.h"
#include "fpreader/sample_record.h"
#include "platform/messages.h"

class CTemplates;

// Request codes that make commands.
inline constexpr int kCmdVerify = 3;
inline constexpr int kCmdRegister = 4;
inline constexpr int kCmdAutentica = 8;
inline constexpr int kCmdProc = 17;

// Reply codes.
inline constexpr int kReplyPicture = 2;
inline constexpr int kReplyVerifyDone = 3;
inline constexpr int kReplyError = 4;
inline constexpr int kReplyRegisterDone = 5;
inline constexpr int kReplySampleQuality = 6;
inline constexpr int kReplyWsq = 9;
inline constexpr int kReplyAck = 11;
inline constexpr int kReplyTouched = 14;
inline constexpr int kReplyPictureAsWsq = 15;
inline constexpr int kReplyProcOk = 0;  // the processing acknowledgement and result records

class CCommand {
 public:
  // `link`: the connection every reply goes through; it outlives the command. `hWnd`: the
  // connection window, to which the reader's notifications are bound. `code`: the request code
  // that made the command.
  CCommand(CCommandLink& link, platform::HWND hWnd, int code);
  // Ends the command (End) if that has not happened yet.
  virtual ~CCommand();
  CCommand(const CCommand&) = delete;
  CCommand& operator=(const CCommand&) = delete;

  // The finger touched the reader. The base replies "14" and two zero bytes.
  virtual void OnTouch();
  // A sample arrived; the record is released by the caller afterwards. The base only traces.
  virtual void OnSample(const CSampleRecord& sample);
  // A follow-up request for the command (processing requests). The base does nothing.
  virtual void DoProc(std::span<const std::uint8_t> request);

  // The command is replaced or its connection ends: the capture it started stops (only when it
  // is still bound to this command's window, so a capture started since by another window
  // goes on). Its handlers send nothing more afterwards. Runs once; the destructor calls it.
  void End();
  bool Ended() const { return ended_; }

  int Code() const { return code_; }
  platform::HWND Window() const { return hWnd_; }

  // Request fields the dispatcher gives the command.
  std::uint8_t fInTSSesion = 0;  // non-zero: pictures as WSQ through the large transfer
  int Width = 0;                 // picture size the client asked for, pixels
  int Height = 0;
  double SecLevel = 0.0;

 protected:
  // Starts the selected reader's capture on the command's window; nothing when no reader is
  // selected. Returns the reader's result (0 when there is no reader).
  int StartCapture();
  // Stops the capture StartCapture started (only while it is still bound to the command's
  // window); nothing when none was started.
  void StopCapture();

  // Replies. Each sends one frame through the connection and returns its result (the byte
  // count, or 0 or negative when it failed, which is traced).
  int XmtFrame(std::span<const std::uint8_t> payload);
  int XmtFrame(const std::string& text);
  // The picture buffer (made by CSample::GetBitmap) as "02", or as "15" through the large
  // transfer for a client in a terminal session. The buffer's first two bytes receive the code.
  int XmtPic(std::vector<std::uint8_t>& picture);
  // The picture buffer's BMP as WSQ ("15"), through the large transfer: its result (0, 1, 4),
  // or 0 with nothing sent when there is no WSQ.
  int XmtPicAsWSQ(std::span<const std::uint8_t> picture);
  // The picture buffer's BMP as WSQ ("09") with the conversion flags; nothing when there is no
  // WSQ (result 0).
  int XmtWSQ(std::span<const std::uint8_t> picture, int flags);
  // "04Error %d".
  int XmtError(int erc);
  // "05", the letter 'A' + result, then the exported template: `exported` is the wire template
  // behind 3 bytes of room (CPatron::Export(3)), which receive the code and the letter.
  int XmtRegisterDone(int result, std::vector<std::uint8_t>& exported);
  // "06" and the letter 'A' + quality.
  int XmtSampleQuality(int quality);
  // "03", the quality digit, the template count digit, then per slot the score, '*' or a blank
  // and a blank.
  int XmtVerifyDone(int quality, const CTemplates& templates);
  // The payload through the large-transfer dialog: 0 sent, 1 cancelled, 4 timed out.
  int XmtBlob(std::span<const std::uint8_t> payload);
  // The plain acknowledgement "00" (two bytes).
  int XmtOk();

 public:
  // The same acknowledgement through a connection that holds no command (yet).
  static int XmtOk(CCommandLink& link);

 protected:
  CCommandLink& Link() { return link_; }

 private:
  int code_;
  CCommandLink& link_;
  platform::HWND hWnd_;
  bool capturing_ = false;  // StartCapture bound the reader to hWnd_
  bool ended_ = false;
};
