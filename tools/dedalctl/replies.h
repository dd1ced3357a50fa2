#pragma once
// Replies of the local command protocol read for people and for files: every field is taken only
// after the payload was found long enough (and, where the reply states its own size, exactly as
// long as it says), so a short or malformed reply is reported as such and never read past.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace dedalctl {

using ByteView = std::span<const std::uint8_t>;

// The two code characters, or empty when the payload has fewer than two bytes.
std::string ReplyCode(ByteView payload);

// The body of a reply made of its code, a 32-bit little-endian size S and S bytes ("02" picture,
// "09" and "15" WSQ): a view of the S bytes, or nothing when the payload is not exactly S + 6
// bytes long.
std::optional<ByteView> SizedBody(ByteView payload);

// The template of a registration reply ("05", a result letter, a 32-bit little-endian length L,
// L bytes): a view of the L bytes, which are what a verify request carries behind its own length
// for a template file. Nothing when the payload is not exactly L + 7 bytes long or L is 0.
std::optional<ByteView> RegisteredTemplate(ByteView payload);

struct BmpSize {
  int Width = 0;
  int Height = 0;  // as stored: positive for rows bottom first
};
// Width and height from a BMP file's headers; nothing when the bytes are too short, do not
// start with "BM" or the information header is not at least the 40-byte kind.
std::optional<BmpSize> ReadBmpSize(ByteView bmp);

// Whether a reply ends what the service sends for one sample: a verification result ("03"), a
// sample quality ("06"), an authentication result ("11"), a processing sample announcement
// ("16") or an error ("04"). A registration's "09" and "05" follow its last "06" at once.
bool EndsSampleReplies(const std::string& code);

// A reply described on one line: the code, what it is and its fields. Texts and marks are shown
// with bytes outside printable ASCII escaped as \xNN.
std::string DescribeReply(ByteView payload);

}  // namespace dedalctl
