/*
 * Keeps a per-thread error code in the manner of the Windows last-error value and turns known
 * codes into fixed English messages. SetLastError stores a code and GetLastError reads it back;
 * because the store is thread_local, each thread sees only the codes it set itself. ErrorText
 * covers the general file, parameter and window-class codes plus the Winsock-style socket and
 * name-lookup codes produced by WsaFromErrno and WsaFromGai.
 */
#include "platform/last_error.h"

#include "platform/socket_errors.h"

namespace platform {
namespace {
// One value per thread, so a failure recorded on one thread never overwrites another thread's
// code; it reads 0 until that thread first calls SetLastError.
thread_local std::uint32_t lastError = 0;
}

std::uint32_t GetLastError() {
  return lastError;
}
// A plain overwrite: nothing in this file clears the code after a success, so a value stays until
// the next SetLastError on the same thread replaces it.
void SetLastError(std::uint32_t code) {
  lastError = code;
}

// Each message is a string literal with static storage, so the returned pointer stays valid for
// the whole run and is never freed by the caller. Codes are matched exactly; for example, the
// offset code WsaFromErrno builds for an unlisted errno reaches the default case.
const char* ErrorText(std::uint32_t code) {
  switch (code) {
    case ERROR_SUCCESS:
      return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified.";
    case ERROR_ACCESS_DENIED:
      return "Access is denied.";
    case ERROR_INVALID_PARAMETER:
      return "The parameter is incorrect.";
    case ERROR_ALREADY_EXISTS:
      return "Cannot create a file when that file already exists.";
    case ERROR_INVALID_WINDOW_HANDLE:
      return "Invalid window handle.";
    case ERROR_CANNOT_FIND_WND_CLASS:
      return "Cannot find window class.";
    case ERROR_CLASS_ALREADY_EXISTS:
      return "Class already exists.";
    case WSAEINTR:
      return "A blocking operation was interrupted.";
    case WSAEBADF:
      return "The file handle supplied is not valid.";
    case WSAEACCES:
      return "An attempt was made to access a socket in a way forbidden by its access permissions.";
    case WSAEFAULT:
      return "The system detected an invalid pointer address.";
    case WSAEINVAL:
      return "An invalid argument was supplied.";
    case WSAEMFILE:
      return "Too many open sockets.";
    case WSAEWOULDBLOCK:
      return "A non-blocking socket operation could not be completed immediately.";
    case WSAEINPROGRESS:
      return "A blocking operation is currently executing.";
    case WSAEALREADY:
      return "An operation was attempted on a non-blocking socket that already had an operation in "
             "progress.";
    case WSAENOTSOCK:
      return "An operation was attempted on something that is not a socket.";
    case WSAEMSGSIZE:
      return "A message sent on a datagram socket was larger than the internal message buffer.";
    case WSAEADDRINUSE:
      return "Only one usage of each socket address (protocol/network address/port) is normally "
             "permitted.";
    case WSAEADDRNOTAVAIL:
      return "The requested address is not valid in its context.";
    case WSAENETDOWN:
      return "A socket operation encountered a dead network.";
    case WSAENETUNREACH:
      return "A socket operation was attempted to an unreachable network.";
    case WSAENETRESET:
      return "The connection has been broken due to keep-alive activity detecting a failure.";
    case WSAECONNABORTED:
      return "An established connection was aborted by the software in your host machine.";
    case WSAECONNRESET:
      return "An existing connection was forcibly closed by the remote host.";
    case WSAENOBUFS:
      return "No buffer space is available.";
    case WSAEISCONN:
      return "A connect request was made on an already connected socket.";
    case WSAENOTCONN:
      return "The socket is not connected.";
    case WSAESHUTDOWN:
      return "The socket had already been shut down.";
    case WSAETIMEDOUT:
      return "The connection attempt timed out.";
    case WSAECONNREFUSED:
      return "No connection could be made because the target machine actively refused it.";
    case WSAEHOSTDOWN:
      return "The remote host is down.";
    case WSAEHOSTUNREACH:
      return "A socket operation was attempted to an unreachable host.";
    case WSAHOST_NOT_FOUND:
      return "No such host is known.";
    case WSATRY_AGAIN:
      return "This is usually a temporary error during hostname resolution.";
    case WSANO_RECOVERY:
      return "A non-recoverable error occurred during a database lookup.";
    case WSANO_DATA:
      return "The requested name is valid, but no data of the requested type was found.";
    // Unlisted codes give an empty string rather than a null pointer, so a caller can pass the
    // result straight to formatting without checking it.
    default:
      return "";
  }
}

}  // namespace platform
