// The "07" request's fields: every cut of a valid request, and the counts and lengths that
// would lead past its end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addrut_request.h"

namespace service {
namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBlob(Bytes& b, const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  b.insert(b.end(), s.begin(), s.end());
}

struct Entry {
  std::int8_t dedo;
  std::string tmpl, info;
};

Bytes AddRut(const std::string& clase, const std::string& rut, const std::string& datos,
             const std::vector<Entry>& entries, int count = -1) {
  Bytes b = {'0', '7'};
  b.insert(b.end(), clase.begin(), clase.end());
  b.push_back(0);
  b.insert(b.end(), rut.begin(), rut.end());
  b.push_back(0);
  PutBlob(b, datos);
  b.push_back(static_cast<std::uint8_t>(count < 0 ? static_cast<int>(entries.size()) : count));
  for (const Entry& e : entries) {
    b.push_back(static_cast<std::uint8_t>(e.dedo));
    PutBlob(b, e.tmpl);
    PutBlob(b, e.info);
  }
  return b;
}

std::string Str(std::span<const std::uint8_t> s) {
  return std::string(s.begin(), s.end());
}

TEST(AddRutParse, ReadsEveryField) {
  // The request's views point into the payload: it must outlive them.
  const Bytes payload =
      AddRut("clase", "12345678-5", "datos", {{-2, "plantilla", "info"}, {7, "", ""}});
  auto p = ParseAddRutRequest(payload);
  ASSERT_TRUE(p.Request);
  EXPECT_EQ(p.Request->Clase, "clase");
  EXPECT_EQ(p.Request->Rut, "12345678-5");
  EXPECT_EQ(Str(p.Request->Datos), "datos");
  ASSERT_EQ(p.Request->Entries.size(), 2u);
  EXPECT_EQ(p.Request->Entries[0].Dedo, -2);
  EXPECT_EQ(Str(p.Request->Entries[0].Template), "plantilla");
  EXPECT_EQ(Str(p.Request->Entries[0].Info), "info");
  EXPECT_EQ(p.Request->Entries[1].Dedo, 7);
  EXPECT_TRUE(p.Request->Entries[1].Info.empty());
}

// Every cut is refused, except the one right before the count byte: the zero byte read after
// the payload is a count of 0.
TEST(AddRutParse, EveryCutIsRefusedButTheOneBeforeTheCount) {
  const Bytes whole = AddRut("c", "1-9", "dd", {{1, "tt", "ii"}, {2, "", "i"}});
  const std::size_t countAt = 2 + 2 + 4 + 4 + 2;
  for (std::size_t n = 2; n < whole.size(); ++n) {
    SCOPED_TRACE(n);
    auto p = ParseAddRutRequest(std::span(whole).first(n));
    if (n == countAt) {
      ASSERT_TRUE(p.Request);
      EXPECT_TRUE(p.Request->Entries.empty());
    } else {
      EXPECT_FALSE(p.Request);
      EXPECT_EQ(p.Erc, kErcShortRequest);
    }
  }
  EXPECT_TRUE(ParseAddRutRequest(whole).Request);
}

TEST(AddRutParse, CountsAndLengthsThatLeadPastTheEndAreRefused) {
  struct Row {
    const char* name;
    Bytes payload;
  };
  Bytes negativeDatos = AddRut("c", "1-9", "", {});
  negativeDatos[2 + 2 + 4 + 3] = 0xFF;  // length 0xFF000000: negative
  Bytes negativeTemplate = AddRut("c", "1-9", "", {{1, "tt", ""}});
  for (int i = 0; i < 4; ++i)
    negativeTemplate[2 + 2 + 4 + 4 + 1 + 1 + static_cast<std::size_t>(i)] = 0xFF;  // -1
  Bytes hugeInfo = AddRut("c", "1-9", "", {{1, "", "x"}});
  hugeInfo[hugeInfo.size() - 2] = 0x7F;  // the Info length's top byte: far past the end
  const std::vector<Row> rows = {
      {"count 128", AddRut("c", "1-9", "", {}, 128)},
      {"count 255", AddRut("c", "1-9", "", {}, 255)},
      {"count past the records", AddRut("c", "1-9", "", {{1, "", ""}}, 2)},
      {"count past the end", AddRut("c", "1-9", "", {}, 127)},
      {"negative Datos length", negativeDatos},
      {"negative template length", negativeTemplate},
      {"Info longer than the request", hugeInfo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto p = ParseAddRutRequest(row.payload);
    EXPECT_FALSE(p.Request);
    EXPECT_EQ(p.Erc, kErcShortRequest);
  }
  // 127 records of nine bytes are the most one request carries.
  std::vector<Entry> most(127, Entry{0, "", ""});
  const Bytes payload = AddRut("c", "1-9", "", most);
  auto p = ParseAddRutRequest(payload);
  ASSERT_TRUE(p.Request);
  EXPECT_EQ(p.Request->Entries.size(), 127u);
}

}  // namespace
}  // namespace service
