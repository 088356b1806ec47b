// Shift-JIS to UTF-8 conversion and the gathering output stream.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "toolkit/host/encoding.h"
#include "toolkit/host/output_stream.h"
#include "toolkit/host/rendition.h"
#include "toolkit/host/settings.h"

namespace kv {
namespace {

std::string convert_in_pieces(const std::vector<std::string>& pieces) {
  SjisConverter converter;
  std::string result;
  for (const auto& piece : pieces) {
    std::string out(3 * piece.size() + 8, '\0');
    out.resize(converter.convert(piece.data(), piece.size(), out.data()));
    result += out;
  }
  std::string tail(8, '\0');
  tail.resize(converter.finish(tail.data()));
  return result + tail;
}

TEST(SjisToUtf8, Conversions) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string utf8;
  } cases[] = {
      {"ascii and escapes pass", {"\x1b[05;12H@"}, "\x1b[05;12H@"},
      {"backslash stays a backslash", {"@\\@"}, "@\\@"},
      {"middle dot", {"\xA5"}, "\xEF\xBD\xA5"},
      {"the call", {"\xCE\xDF\x20\xDD"}, "\xEF\xBE\x8E\xEF\xBE\x9F \xEF\xBE\x9D"},
      {"full-width stops", {"\x81\x44\x81\x44"}, "\xEF\xBC\x8E\xEF\xBC\x8E"},
      {"character split across writes", {"a\x81", "\x44z"}, "a\xEF\xBC\x8Ez"},
      {"lone lead byte at the end", {"a\x81"}, "a\xEF\xBF\xBD"},
      {"invalid byte", {"a\x80z"}, "a\xEF\xBF\xBDz"},
      {"lead byte with a bad trail", {"\x81\x20z"}, "\xEF\xBF\xBD z"},
      {"split lead with a bad trail", {"\x81", "\x20z"}, "\xEF\xBF\xBD z"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert_in_pieces(c.pieces), c.utf8) << c.name;
}

// A code page the C library lacks: the bytes beyond ASCII become U+FFFD,
// and standard error hears of it once, however many converters fail.
TEST(SjisToUtf8, ACodePageThatCannotBeConvertedIsSaidOnce) {
  ::testing::internal::CaptureStderr();
  std::string converted;
  for (int i = 0; i < 2; ++i) {
    SjisConverter converter("KV-NO-SUCH-CODE-PAGE");
    std::string out(32, '\0');
    out.resize(converter.convert("a\xA5z", 3, out.data()));
    converted += out;
  }
  SjisConverter working;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(converted, "a\xEF\xBF\xBDza\xEF\xBF\xBDz");
  EXPECT_EQ(said, std::string(program_invocation_short_name) +
                      ": cannot convert KV-NO-SUCH-CODE-PAGE to UTF-8 (Invalid argument): "
                      "Japanese text shows as U+FFFD\n");
}

// Into a codeset other than UTF-8: what it holds converted, the rest "?".
TEST(SjisConverter, IntoAnotherCodeset) {
  struct Case {
    const char* codeset;
    std::string sjis;
    std::string converted;
  } cases[] = {
      {"ISO-8859-1", "a\xA5z\x81\x44", "a?z?"},
      {"ANSI_X3.4-1968", "\x1b[01;01H\xCE\xDF \xDD", "\x1b[01;01H?? ?"},
      {"EUC-JP", "\xA5\x81\x44", "\x8E\xA5\xA1\xA5"},
  };
  for (const auto& c : cases) {
    SjisConverter converter("CP932", c.codeset);
    std::string out(kMostBytesPerByte * c.sjis.size() + 8, '\0');
    out.resize(converter.convert(c.sjis.data(), c.sjis.size(), out.data()));
    EXPECT_EQ(out, c.converted) << c.codeset;
  }
}

// The glyphs each encoding is sent: those asked for where it holds them,
// else the plain stand-ins where it holds those, else the ASCII ones.
TEST(ShownGlyphs, TheStandInsTheCodesetHolds) {
  struct Case {
    Encoding encoding;
    const char* codeset;
    Glyphs asked;
    Glyphs shown;
  } cases[] = {
      {Encoding::utf8, "UTF-8", Glyphs::katakana, Glyphs::katakana},
      {Encoding::utf8, "UTF-8", Glyphs::plain, Glyphs::plain},
      {Encoding::sjis, "SHIFT_JIS", Glyphs::katakana, Glyphs::katakana},
      {Encoding::sjis, "SHIFT_JIS", Glyphs::plain, Glyphs::ascii},
      {Encoding::codeset, "ISO-8859-1", Glyphs::katakana, Glyphs::plain},
      {Encoding::codeset, "ISO-8859-1", Glyphs::plain, Glyphs::plain},
      {Encoding::codeset, "ANSI_X3.4-1968", Glyphs::katakana, Glyphs::ascii},
      {Encoding::codeset, "ANSI_X3.4-1968", Glyphs::plain, Glyphs::ascii},
      {Encoding::codeset, "EUC-JP", Glyphs::katakana, Glyphs::katakana},
      {Encoding::codeset, "KV-NO-SUCH-CODESET", Glyphs::katakana, Glyphs::ascii},
  };
  for (const auto& c : cases) {
    TerminalSettings settings;
    settings.encoding = c.encoding;
    std::snprintf(settings.codeset, sizeof settings.codeset, "%s", c.codeset);
    settings.glyphs = c.asked;
    EXPECT_EQ(shown_glyphs(settings), c.shown)
        << c.codeset << " asked " << static_cast<int>(c.asked);
  }
}

// Runs an output stream into a pipe and returns what came out.
std::string through_stream(bool utf8, const std::vector<std::string>& appends) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  {
    OutputStream out(fds[1], utf8 ? Encoding::utf8 : Encoding::sjis);
    for (const auto& a : appends) out.append(a.data(), a.size());
    out.finish();
  }
  close(fds[1]);
  std::string result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  return result;
}

TEST(OutputStream, ClearScreenIsFollowedByHomeAndNulIsDropped) {
  EXPECT_EQ(through_stream(false, {"a\x1b[2Jb"}), "a\x1b[2J\x1b[Hb");
  EXPECT_EQ(through_stream(false, {"\x1b[", "2", "J"}), "\x1b[2J\x1b[H");
  EXPECT_EQ(through_stream(false, {"\x1b\x1b[2J"}), "\x1b\x1b[2J\x1b[H");
  EXPECT_EQ(through_stream(false, {"\x1b[22J"}), "\x1b[22J");
  EXPECT_EQ(through_stream(false, {std::string("a\0b", 3)}), "ab");
  EXPECT_EQ(through_stream(false, {"\xA5\x81"}), "\xA5\x81") << "Shift-JIS passes unchanged";
  EXPECT_EQ(through_stream(true, {"\xA5\x81", "\x44"}), "\xEF\xBD\xA5\xEF\xBC\x8E");
}

// A stream into Latin-1: the Shift-JIS text converted, and a UTF-8 stand-in
// too, each in its place.
TEST(OutputStream, IntoAnotherCodesetBothKindsOfText) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    OutputStream out(fds[1], Encoding::codeset, "ISO-8859-1");
    out.append("a\xA5", 2);
    out.append_utf8("\xC2\xB7\xEF\xBD\xA5", 5);
    out.append("z", 1);
    out.finish();
  }
  close(fds[1]);
  char buffer[64];
  ssize_t n = read(fds[0], buffer, sizeof buffer);
  close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), "a?\xB7?z");
}

TEST(OutputStream, LongOutputArrivesWholeAndInOrder) {
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "\x1b[" + std::to_string(i % 24) + "H\xA5";
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "\x1b[" + std::to_string(i % 24) + "H\xEF\xBD\xA5";
  EXPECT_EQ(through_stream(true, {big}), expected);
}

// On a terminal that erases to its own colour, a clear is followed by the
// screen's cells as spaces in the colour in force, row by row, then home.
TEST(OutputStream, ClearsFilledWithSpacesWhereAsked) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    OutputStream out(fds[1], Encoding::utf8);
    out.fill_clears(3, 4);
    const std::string bytes = "\x1b[40ma\x1b[2Jb";
    out.append(bytes.data(), bytes.size());
    out.finish();
  }
  close(fds[1]);
  std::string result(4096, '\0');
  result.resize(static_cast<std::size_t>(read(fds[0], result.data(), result.size())));
  close(fds[0]);
  EXPECT_EQ(result, "\x1b[40ma\x1b[2J\x1b[H    \x1b[2;1H    \x1b[3;1H    \x1b[Hb");
}

// The colours and effects in force after a stream, as one sequence to send
// after an attribute reset.
TEST(Rendition, SequenceAfterAReset) {
  struct Case {
    const char* name;
    std::string stream;
    std::string sequence;
  } cases[] = {
      {"nothing set", "abc\x1b[05;12H", ""},
      {"a foreground", "\x1b[36mx", "\x1b[36m"},
      {"the last colour wins", "\x1b[36mx\x1b[31m", "\x1b[31m"},
      {"foreground and background", "\x1b[42m\x1b[33m", "\x1b[33;42m"},
      {"a reset forgets", "\x1b[36m\x1b[0m", ""},
      {"an empty reset forgets", "\x1b[36m\x1b[m", ""},
      {"a reset in the sequence", "\x1b[1;36m\x1b[0;40m", "\x1b[40m"},
      {"effects and the console's colours", "\x1b[7;17m", "\x1b[7;17m"},
      {"default colours", "\x1b[36;41m\x1b[39;49m", ""},
      {"other sequences are no rendition", "\x1b[36m\x1b[2J\x1b[?25l\x1b[31h", "\x1b[36m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rendition rendition;
    for (char b : c.stream) rendition.feed(b);
    char out[Rendition::kMaxSequence];
    EXPECT_EQ(std::string(out, rendition.sequence(out)), c.sequence);
  }
}

}  // namespace
}  // namespace kv
