#pragma once
// Reader access: the Rdr* interface.
//
// A program configures the library once (RdrConfigure), starts it (RdrInit), lists the readers
// (RdrEnumerateDevices, RdrGetDeviceInfo) and binds a reader's captures to a window
// (RdrCreateAcquisition, RdrStartAcquisition). The library then posts the window's message for
// every reader event, wParam being the notification code:
//
//   RDR_WN_COMPLETED (0)       lParam: CSampleRecord* (sample_record.h), owned by the receiver
//                              once delivered, released with RdrBufferFree. A message that
//                              cannot be delivered (the window is gone) releases it itself.
//   RDR_WN_DISCONNECT (2)      lParam: const RdrGuid* of the reader, valid until RdrTerm
//   RDR_WN_RECONNECT (3)       lParam: const RdrGuid* of the reader, valid until RdrTerm
//   RDR_WN_FINGER_TOUCHED (5)  lParam: 0
//   RDR_WN_FINGER_GONE (6)     lParam: 0
//
// Events of a reader go to its acquisition that was started most recently and is still
// running; a reader without one drops them. Every call runs on the thread of the program's
// message loop (the one that made the QApplication); events arrive through that loop.
//
// Results: 0 (RDR_OK) or a positive value is success, a negative HRESULT-style code failure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fpreader/sample_record.h"
#include "platform/messages.h"

// Notification codes (wParam).
#define RDR_WN_COMPLETED 0
#define RDR_WN_ERROR 1
#define RDR_WN_DISCONNECT 2
#define RDR_WN_RECONNECT 3
#define RDR_WN_SAMPLE_QUALITY 4
#define RDR_WN_FINGER_TOUCHED 5
#define RDR_WN_FINGER_GONE 6
#define RDR_WN_IMAGE_READY 7
#define RDR_WN_OPERATION_STOPPED 10

// Results.
#define RDR_OK 0
#define RDR_E_FAIL (static_cast<int>(0x80004005u))             // unexpected failure
#define RDR_E_INVALIDARG (static_cast<int>(0x80070057u))       // null pointer, bad value
#define RDR_E_OUTOFMEMORY (static_cast<int>(0x8007000Eu))      // allocation failed
#define RDR_E_NOT_INITIALIZED (static_cast<int>(0x80070015u))  // RdrInit not called (not ready)
#define RDR_E_NO_DEVICE (static_cast<int>(0x80070037u))        // no such reader (or unplugged)
#define RDR_E_HANDLE (static_cast<int>(0x80070006u))           // no such acquisition

// Data type of an acquisition: the raw sample (fpengine/sample_format.h).
#define RDR_DATA_RAW_SAMPLE 4

// A reader's 16-byte identity.
struct RdrGuid {
  std::uint8_t bytes[16];
};
inline bool operator==(const RdrGuid& a, const RdrGuid& b) {
  for (std::size_t i = 0; i < sizeof a.bytes; ++i) {
    if (a.bytes[i] != b.bytes[i]) return false;
  }
  return true;
}

// Device information, 800 bytes: texts are UTF-16, zero-terminated, cut to fit.
struct RdrDeviceInfo {
  RdrGuid uid;            // offset 0
  char16_t vendor[128];   // offset 16
  char16_t product[128];  // offset 272
  std::int32_t kind;      // offset 528: 1 virtual reader, 2 USB image reader
  std::int32_t ppi;       // offset 532: resolution, 0 when unknown
  std::int32_t width;     // offset 536: image width, 0 when unknown
  std::int32_t height;    // offset 540: image height, 0 when unknown
  char16_t serial[128];   // offset 544: the serial number
};
static_assert(offsetof(RdrDeviceInfo, serial) == 544, "the serial number sits at byte 544");
static_assert(sizeof(RdrDeviceInfo) == 800);

#define RDR_KIND_VIRTUAL 1
#define RDR_KIND_USB_IMAGE 2

// Operation handle of an acquisition; 0 is none.
typedef std::uint32_t RdrHandle;

// Which readers the library offers. Set before RdrInit; RdrInit reads it.
struct RdrSettings {
  // Virtual readers, in enumeration order, by serial number; fed through the control socket.
  std::vector<std::string> virtualSerials;
  // Path of the virtual readers' control socket (made with user-only permissions).
  std::string controlSocket;
  // Real USB image readers through libfprint, listed after the virtual ones.
  bool useLibfprint = false;
  // Trace sink for the library's own lines (refused input, backend failures); may be empty.
  std::function<void(const std::string&)> trace;
};

// Takes the settings RdrInit will use. Refused (RDR_E_FAIL) while the library is started, and
// (RDR_E_INVALIDARG, traced; the previous settings stay) when a virtual serial number is empty,
// longer than 127 characters, holds a blank or a byte outside printable ASCII, or repeats, or
// when virtual readers are named without a control socket.
int RdrConfigure(const RdrSettings& settings);

// Starts the backends the settings name; a second call while started only counts. A virtual
// control socket that cannot be made fails the start (the settings asked for it).
int RdrInit();
// Stops them: every acquisition ends, the control socket closes. Balances one RdrInit;
// RDR_E_NOT_INITIALIZED when the library is not started.
int RdrTerm();

// The readers attached now, in order: *count identities in an array the caller releases with
// RdrBufferFree (*ids is null when the count is 0).
int RdrEnumerateDevices(std::uint32_t* count, RdrGuid** ids);
// What is known of one reader. RDR_E_NO_DEVICE for an unknown identity.
int RdrGetDeviceInfo(const RdrGuid* uid, RdrDeviceInfo* info);

// Makes an acquisition on a reader whose events will be posted to hWnd as msg. Only
// RDR_DATA_RAW_SAMPLE is supported; `priority` is accepted and not used. The reader must be
// attached now and hWnd must name a window. *handle is set (0 on failure). Handles are never
// reused. While the library is stopped this and the three calls below give
// RDR_E_NOT_INITIALIZED; an unknown handle gives RDR_E_HANDLE.
int RdrCreateAcquisition(int priority, const RdrGuid* uid, int dataType, platform::HWND hWnd,
                         platform::UINT msg, RdrHandle* handle);
// Starts capture: from now on the reader's events reach the acquisition's window.
int RdrStartAcquisition(RdrHandle handle);
// Stops capture (nothing is posted for it afterwards); a second stop is harmless.
int RdrStopAcquisition(RdrHandle handle);
// Stops and forgets the acquisition; the handle is never valid again.
int RdrDestroyAcquisition(RdrHandle handle);

// Releases a buffer the library handed out (an identity array, a sample record). Null is
// ignored. Works whether or not the library is started.
void RdrBufferFree(void* buffer);

// A sample record holding a copy of `n` bytes, in one handed-out buffer (what code 0 carries);
// null when out of memory. For the backends, and for tests that play a reader.
CSampleRecord* RdrAllocSampleRecord(const std::uint8_t* bytes, std::uint32_t n);

// Buffers handed out and not yet released (for leak checks in tests).
std::size_t RdrBuffersOutstanding();
