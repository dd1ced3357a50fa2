#pragma once
// One endpoint of the central service (or the proxy, or the local command service's port):
// host and port as configured, and their resolved address and port number.

#include <cstdint>
#include <string>

class CServ {
 public:
  CServ() = default;
  CServ(std::string host, std::string port) : Host(std::move(host)), PortText(std::move(port)) {}

  // Stores and resolves both texts. True on FAILURE, after the beep and the message box
  // ("IP de host '%s' no encontrada: %d" or "puerta '%s' no encontrada en SERVICES: %d").
  bool GetServ(const std::string& host, const std::string& port);
  // Stores and resolves the port text alone: decimal digits (the empty text included) are the
  // number, any other text a TCP service name. True on FAILURE, after the beep and message.
  bool SetPort(const std::string& port);

  // The host alone when the port text is exactly "80", else "host:port".
  std::string DisplayName() const;

  std::string Host;
  std::string PortText;
  std::uint32_t Address = 0;  // IPv4, host order; 0 while not resolved
  std::uint16_t Port = 0;     // host order
  std::string Credential;     // proxy only: Base64 of "user:password"; empty when none
};
