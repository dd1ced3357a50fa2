// Reading the processing requests: each sub-command's arguments, the zero-padded head, and the
// requests refused because their fields or counted lists run past the payload.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "proc_request_reader.h"

namespace service {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "17", the sub-command, the flags.
Bytes Head(int sub, std::uint8_t flags = 0) {
  return {'1', '7', static_cast<std::uint8_t>(sub), flags};
}
// Appends v least significant byte first and returns the buffer, so calls can nest. The innermost
// call runs first, so I32(I32(I32(b, 192), 208), 3) writes 192, 208 and 3 in that order.
Bytes& I32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}
Bytes& F64(Bytes& b, double d) {
  // bit_cast gives the double's bits as an integer, which is written least significant byte first.
  const auto bits = std::bit_cast<std::uint64_t>(d);
  for (int i = 0; i < 8; ++i)
    b.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
  return b;
}
Bytes& Str(Bytes& b, const std::string& s) {
  // Appends raw bytes with no length and no zero byte; callers put a length first where one is
  // needed.
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST(ProcRequestReader, HeadReadsZeroPaddedAndArgumentlessSubCommandsAreNeverShort) {
  // With only "17", the sub-command reads as 0 from the zero byte after the payload, and the
  // request is not short.
  ProcRequest r = ReadProcRequest(Bytes{'1', '7'});
  EXPECT_EQ(r.Sub, 0);
  EXPECT_FALSE(r.Short);
  // The flags byte is missing and reads as 0.
  r = ReadProcRequest(Bytes{'1', '7', 11});
  EXPECT_EQ(r.Sub, 11);
  EXPECT_EQ(r.Flags, 0);
  EXPECT_FALSE(r.Short) << "option 0 takes no arguments";
  // These sub-commands are not short with nothing after the sub-command byte.
  for (int sub : {1, 3, 4, 5, 8, 9, 10, 12, 14, 15, 18, 255})
    EXPECT_FALSE(ReadProcRequest(Bytes{'1', '7', static_cast<std::uint8_t>(sub)}).Short) << sub;
}

TEST(ProcRequestReader, ArgumentsOfEachSubCommand) {
  Bytes wsq = Head(7);
  // Sub-command 7 reads width, height and flags as 32-bit integers.
  I32(I32(I32(wsq, 192), 208), 3);
  ProcRequest r = ReadProcRequest(wsq);
  EXPECT_EQ(r.Width, 192);
  EXPECT_EQ(r.Height, 208);
  EXPECT_EQ(r.WsqFlags, 3);

  Bytes load = Head(2);
  // Sub-command 2 takes a pattern count, then an info blob and a cipher blob per pattern; here the
  // second pattern has both empty.
  I32(load, 2);
  Str(I32(load, 3), "abc");
  Str(I32(load, 2), "xy");
  I32(load, 0);
  I32(load, 0);
  r = ReadProcRequest(load);
  ASSERT_FALSE(r.Short);
  ASSERT_EQ(r.Patrones.size(), 2u);
  EXPECT_EQ(std::string(r.Patrones[0].Info.begin(), r.Patrones[0].Info.end()), "abc");
  EXPECT_EQ(std::string(r.Patrones[0].Cipher.begin(), r.Patrones[0].Cipher.end()), "xy");
  EXPECT_TRUE(r.Patrones[1].Cipher.empty());

  Bytes ids = Head(16);
  // Sub-command 16 takes the level, a base id, an id count of 3, then the ids 5, 6 and 7, written
  // over two lines.
  I32(I32(I32(F64(ids, 0.25), 77), 3), 5);
  I32(I32(ids, 6), 7);
  r = ReadProcRequest(ids);
  EXPECT_EQ(r.Level, 0.25);
  EXPECT_EQ(r.BaseId, 77u);
  EXPECT_EQ(r.Ids, (std::vector<std::uint32_t>{5, 6, 7}));

  // Flags 0x11 give option 1 with Save 1. Option 1 reads four ids, and duplicates are kept.
  Bytes byIds = Head(11, 0x11);
  for (std::uint32_t id : {9u, 8u, 9u, 8u})
    I32(byIds, id);
  r = ReadProcRequest(byIds);
  EXPECT_EQ(r.Option(), 1);
  EXPECT_EQ(r.Save(), 1);
  EXPECT_EQ(r.Ids, (std::vector<std::uint32_t>{9, 8, 9, 8}));

  // Flags 0x21 give option 2, which reads four length-prefixed templates.
  Bytes templates = Head(11, 0x21);
  for (int i = 0; i < 4; ++i)
    Str(I32(templates, 1), std::string(1, static_cast<char>('a' + i)));
  r = ReadProcRequest(templates);
  ASSERT_EQ(r.Templates.size(), 4u);
  EXPECT_EQ(r.Templates[3][0], 'd');
}

TEST(ProcRequestReader, FieldsOrListsPastThePayloadAreRefusedBeforeAnythingIsRead) {
  struct Row {
    const char* fault;
    Bytes payload;
  };
  // Takes a copy of the head and lets each row append its own fields.
  auto make = [](Bytes b, auto&& fill) {
    fill(b);
    return b;
  };
  // Each row declares a field or count the payload cannot back. The rows use a count of 1000,
  // 0x40000000 four-byte ids (2^32 bytes), lengths with the top bit set (taken as negative), and
  // option lists with three items where four are needed.
  std::vector<Row> rows = {
      {"bmp without its height", make(Head(6), [](Bytes& b) { I32(b, 192); })},
      {"bmp height cut by one byte", make(Head(6),
                                          [](Bytes& b) {
                                            I32(I32(b, 192), 208);
                                            // The height keeps only three of its four bytes.
                                            b.pop_back();
                                          })},
      {"wsq without its flags", make(Head(7), [](Bytes& b) { I32(I32(b, 1), 1); })},
      {"verify without a level", Head(13)},
      {"verify level cut", make(Head(13), [](Bytes& b) { b.insert(b.end(), 5, 0); })},
      {"pattern count past the end", make(Head(2), [](Bytes& b) { I32(I32(I32(b, 1000), 0), 0); })},
      {"negative pattern count", make(Head(2), [](Bytes& b) { I32(b, 0xFFFFFFFFu); })},
      {"pattern template longer than the rest", make(Head(2),
                                                     [](Bytes& b) {
                                                       // One pattern with an empty info blob and a cipher
                                                       // of 50 bytes, of which only 10 follow.
                                                       I32(I32(I32(b, 1), 0), 50);
                                                       b.insert(b.end(), 10, 1);
                                                     })},
      {"negative template length",
       make(Head(2), [](Bytes& b) { I32(I32(I32(b, 1), 0), 0x80000000u); })},
      {"ids list longer than the payload",
       make(Head(16), [](Bytes& b) { I32(I32(I32(F64(b, 0), 1), 0x40000000u), 5); })},
      {"ids list one id short",
       make(Head(17), [](Bytes& b) { I32(I32(I32(I32(F64(b, 0), 1), 3), 5), 6); })},
      {"negative ids count", make(Head(17), [](Bytes& b) { I32(I32(F64(b, 0), 1), 0xFFFFFFFEu); })},
      {"three sample ids for option 1",
       make(Head(11, 0x10), [](Bytes& b) { I32(I32(I32(b, 1), 2), 3); })},
      {"three templates for option 2", make(Head(11, 0x20),
                                            [](Bytes& b) {
                                              for (int i = 0; i < 3; ++i)
                                                I32(b, 0);
                                            })},
      {"template of option 2 past the end", make(Head(11, 0x21),
                                                 [](Bytes& b) {
                                                   for (int i = 0; i < 3; ++i)
                                                     I32(b, 0);
                                                   // After three empty templates, the fourth claims 64
                                                   // bytes with none after it.
                                                   I32(b, 64);
                                                 })},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    ProcRequest r = ReadProcRequest(row.payload);
    // The sub-command is still read and Short is set, and no list is left partly filled.
    EXPECT_TRUE(r.Short);
    EXPECT_EQ(r.Sub, row.payload[2]);
    EXPECT_TRUE(r.Ids.empty());
    EXPECT_TRUE(r.Patrones.empty());
    EXPECT_TRUE(r.Templates.empty());
  }
}

TEST(ConvertPatronReader, FieldsAreReadOnlyWithinThePayload) {
  // The payload is "19" and two bytes that are skipped, then the source format as text with its
  // zero byte, the source size, the source bytes and the target format as text.
  Bytes whole = {'1', '9', 'x', 'y'};
  Str(whole, std::string("ISO\0", 4));
  Str(I32(whole, 3), "abc");
  Str(whole, std::string("ANSI\0", 5));
  ConvertPatronRequest r = ReadConvertPatronRequest(whole);
  EXPECT_EQ(r.From, "ISO");
  EXPECT_EQ(r.SourceSize, 3);
  EXPECT_EQ(r.To, "ANSI");

  // A source longer than the payload: the target is not looked for past the end.
  Bytes cut = {'1', '9', 0, 0};
  Str(cut, std::string("ISO\0", 4));
  // SourceSize keeps the 1000 as given, even though only two bytes follow.
  Str(I32(cut, 1000), "ab");
  r = ReadConvertPatronRequest(cut);
  EXPECT_EQ(r.From, "ISO");
  EXPECT_EQ(r.SourceSize, 1000);
  EXPECT_EQ(r.To, "");
  // Nothing but the code.
  r = ReadConvertPatronRequest(Bytes{'1', '9'});
  EXPECT_EQ(r.From, "");
  EXPECT_EQ(r.To, "");
}

}  // namespace
}  // namespace service
