/*
 * Decodes the replies to the session requests and renders a station-state record as text.
 * FieldCursor walks a payload once, front to back, and after the first field that does not fit it
 * returns zeros and empty texts. DecodeStationState can therefore read every field unconditionally
 * and judge the result once at the end through AtEnd. AckSession uses the same cursor on the four
 * bytes after its "11" header. DescribeStationState prints a decoded record, with Shown making
 * texts readable.
 */
#include "session_replies.h"

#include <cstdio>

namespace dedalctl {
namespace {

// Reads fields front to back; the first one that does not fit makes every later one fail.
class FieldCursor {
 public:
  // Only views the caller's bytes, so they must outlive the cursor.
  explicit FieldCursor(std::span<const std::uint8_t> p) : p_(p) {}
  std::uint8_t Byte() {
    // Once ok_ is false it stays false, so one short field makes every later read fail too.
    if (!ok_ || at_ >= p_.size()) return Fail();
    return p_[at_++];
  }
  std::int32_t Int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(v);
  }
  std::string Text() {
    std::size_t end = at_;
    // Texts are zero-terminated; the scan looks for that zero byte.
    while (ok_ && end < p_.size() && p_[end] != 0)
      ++end;
    // A text with no zero byte before the end fails, and at_ is left where it was.
    if (!ok_ || end >= p_.size()) {
      Fail();
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p_.data() + at_), end - at_);
    // Moves past the zero byte as well.
    at_ = end + 1;
    return s;
  }
  // True only when nothing failed and every byte was read, so trailing bytes count as an error.
  bool AtEnd() const { return ok_ && at_ == p_.size(); }

 private:
  std::uint8_t Fail() {
    ok_ = false;
    return 0;
  }
  std::span<const std::uint8_t> p_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    // The backslash is escaped too, so each \x in the output stands for one byte: a tab shows as
    // \x09, a backslash as \x5c.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", c);
      out += esc;
    }
  }
  // The quotes make empty texts and leading or trailing spaces visible.
  return "'" + out + "'";
}

}  // namespace

std::optional<StationState> DecodeStationState(std::span<const std::uint8_t> payload) {
  FieldCursor in(payload);
  // The || stops at the first mismatch, so a wrong first byte leaves the second unread; any
  // payload not starting "13" gives nothing.
  if (in.Byte() != '1' || in.Byte() != '3') return std::nullopt;
  StationState s;
  s.NroSesion = in.Int32();
  s.BaseMode = in.Byte();
  s.Mark14 = in.Byte();
  // Fourteen zero-terminated texts in wire order, read without per-field checks.
  for (std::string* t :
       {&s.Version, &s.Ip, &s.Model, &s.NroSerie, &s.InstSensor, &s.Pais, &s.RutOper, &s.NomOper,
        &s.LastOper, &s.Texto4, &s.Texto3, &s.SecLevel, &s.Params, &s.Servers}) {
    *t = in.Text();
  }
  for (std::uint8_t* b : {&s.Mark4, &s.EstadoCliente, &s.NoKbd, &s.G, &s.L, &s.Mark0})
    *b = in.Byte();
  // This single check covers short payloads, unterminated texts and extra bytes alike.
  if (!in.AtEnd()) return std::nullopt;
  return s;
}

std::optional<std::int32_t> AckSession(std::span<const std::uint8_t> payload) {
  // Exactly six bytes, "11" and an int32, so the cursor cannot fail here.
  if (payload.size() != 6 || payload[0] != '1' || payload[1] != '1') return std::nullopt;
  FieldCursor in(payload.subspan(2));
  return in.Int32();
}

std::string DescribeStationState(const StationState& s) {
  std::string out;
  auto line = [&](const char* name, const std::string& value) {
    out += std::string("   ") + name + ": " + value + "\n";
  };
  // The uint8_t fields widen to int here, so they print as numbers rather than as characters.
  auto number = [](int v) { return std::to_string(v); };
  line("NroSesion", number(s.NroSesion));
  line("BaseMode", number(s.BaseMode));
  line("Version", Shown(s.Version));
  line("IP", Shown(s.Ip));
  line("Model", Shown(s.Model));
  line("NroSerie", Shown(s.NroSerie));
  line("InstSensor", Shown(s.InstSensor));
  line("Pais", Shown(s.Pais));
  line("RutOper", Shown(s.RutOper));
  line("NomOper", Shown(s.NomOper));
  line("LastOper", Shown(s.LastOper));
  line("Texto4", Shown(s.Texto4));
  line("Texto3", Shown(s.Texto3));
  line("SecLevel", Shown(s.SecLevel));
  line("Params", Shown(s.Params));
  line("Servers", Shown(s.Servers));
  line("EstadoCliente", number(s.EstadoCliente));
  line("NoKbd", number(s.NoKbd));
  line("G", number(s.G));
  line("L", number(s.L));
  // The marks line appears only when a mark differs from its expected value.
  if (s.Mark14 != 14 || s.Mark4 != 4 || s.Mark0 != 0) {
    line("marks",
         number(s.Mark14) + " " + number(s.Mark4) + " " + number(s.Mark0) + " (want 14 4 0)");
  }
  return out;
}

}  // namespace dedalctl
