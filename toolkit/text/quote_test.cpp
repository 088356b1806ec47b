// Text for people: what each way of quoting makes of names, values and
// lines, and that a shell reads a quoted word back as the same bytes.
#include "toolkit/text/quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness/shell.h"

namespace kv {
namespace {

// Two table tests compare exact output, one with ample room and one with too little, and a third
// sends quoted words through bash and compares the bytes that come out. They all go through this
// helper, which hands over a buffer, takes the returned length and keeps that much text. A
// capacity of 0 stands for the full quoted_capacity, so only the test of cut text names a size.
std::string quoted(const std::string& text, Quoting how, std::size_t capacity = 0) {
  // Filled with '#' rather than zeros, so that a zero found after the text was put there by
  // quote_text.
  std::string out(capacity != 0 ? capacity : quoted_capacity(text.size()), '#');
  std::size_t length = quote_text(text.data(), text.size(), how, out.data(), out.size());
  EXPECT_EQ(out[length], '\0') << text;
  out.resize(length);
  return out;
}

TEST(QuoteText, EachWayOfQuoting) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that a text can hold a zero byte: the "a\0..." case
    // gives its length, 4.
    std::string text;
    std::string terminal, shell, escapes;
  };
  // Some literals are split, as in "\x9b" "31m", because a hex escape takes in every hex digit
  // after it and would swallow the 31.
  const Case cases[] = {
      {"plain", "/opt/kv/KV_SHUT.TBL", "/opt/kv/KV_SHUT.TBL", "/opt/kv/KV_SHUT.TBL",
       "/opt/kv/KV_SHUT.TBL"},
      {"a space", "my table.tbl", "my table.tbl", "'my table.tbl'", "my table.tbl"},
      {"a quote", "it's", "it's", "'it'\\''s'", "it's"},
      {"shell words", "a;b $HOME `x` *", "a;b $HOME `x` *", "'a;b $HOME `x` *'",
       "a;b $HOME `x` *"},
      {"empty", "", "", "''", ""},
      {"a title sequence", "/tmp/x\x1b]0;PWNED\a", "$'/tmp/x\\e]0;PWNED\\a'",
       "$'/tmp/x\\e]0;PWNED\\a'", "/tmp/x\\e]0;PWNED\\a"},
      {"a colour", "\x1b[31m", "$'\\e[31m'", "$'\\e[31m'", "\\e[31m"},
      {"named controls", "\b\t\n\v\f\r", "$'\\b\\t\\n\\v\\f\\r'", "$'\\b\\t\\n\\v\\f\\r'",
       "\\b\\t\\n\\v\\f\\r"},
      {"other controls and DEL", std::string("a\0\x01\x7f", 4), "$'a\\x00\\x01\\x7f'",
       "$'a\\x00\\x01\\x7f'", "a\\x00\\x01\\x7f"},
      {"quote and backslash beside a control", "it's\\\x1b", "$'it\\'s\\\\\\e'",
       "$'it\\'s\\\\\\e'", "it's\\\\e"},
      {"UTF-8 stays", "\xe3\x82\xb9\xe3\x82\xad \xc3\xa9", "\xe3\x82\xb9\xe3\x82\xad \xc3\xa9",
       "'\xe3\x82\xb9\xe3\x82\xad \xc3\xa9'", "\xe3\x82\xb9\xe3\x82\xad \xc3\xa9"},
      {"a UTF-8 word needs no quotes", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9",
       "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"C1 control in UTF-8 (CSI)", "a\xc2\x9b" "31m", "$'a\\xc2\\x9b31m'", "$'a\\xc2\\x9b31m'",
       "a\\xc2\\x9b31m"},
      {"raw C1 byte", "a\x9b" "2J", "$'a\\x9b2J'", "$'a\\x9b2J'", "a\\x9b2J"},
      {"Shift-JIS is not UTF-8", "\x83\x58", "$'\\x83X'", "$'\\x83X'", "\\x83X"},
      {"overlong, surrogate, cut short", "\xc0\xaf\xed\xa0\x80\xe3\x82",
       "$'\\xc0\\xaf\\xed\\xa0\\x80\\xe3\\x82'", "$'\\xc0\\xaf\\xed\\xa0\\x80\\xe3\\x82'",
       "\\xc0\\xaf\\xed\\xa0\\x80\\xe3\\x82"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted(c.text, Quoting::terminal), c.terminal) << c.name;
    EXPECT_EQ(quoted(c.text, Quoting::shell), c.shell) << c.name;
    EXPECT_EQ(quoted(c.text, Quoting::escapes), c.escapes) << c.name;
    // The terminal form differs from the text exactly when some byte acts on a terminal, so the
    // table needs no column for this: "it's" stays and gives false, "\x1b[31m" changes and gives
    // true.
    EXPECT_EQ(acts_on_terminal(c.text.data(), c.text.size()), c.terminal != c.text) << c.name;
  }
}

// Too little room: the text is cut after a whole escape or character, the
// quote is closed and "..." follows; no room even for that gives nothing.
TEST(QuoteText, CutShortStaysWhole) {
  struct Case {
    std::string text;
    Quoting how;
    // Counts the zero byte too: twenty letters fit in 21, but in 20 the zero byte and "..." leave
    // 16.
    std::size_t capacity;
    std::string expected;
  };
  const std::string twenty(20, 'a');
  // With ten \x1b in 20 bytes, the zero byte, "..." and the quotes $'' take 7, and the 13 left
  // hold six "\e" of two bytes each, with one byte unused.
  const Case cases[] = {
      {twenty, Quoting::terminal, 21, twenty},
      {twenty, Quoting::terminal, 20, std::string(16, 'a') + "..."},
      {std::string(10, '\x1b'), Quoting::shell, 20, "$'\\e\\e\\e\\e\\e\\e'..."},
      {std::string(10, '\x1b'), Quoting::shell, 18, "$'\\e\\e\\e\\e\\e'..."},
      {std::string(8, '\x01'), Quoting::escapes, 20, "\\x01\\x01\\x01\\x01..."},
      {"\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9", Quoting::terminal, 16,
       "\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9\xe3\x82\xb9..."},
      {"it's a b c d e f g", Quoting::shell, 16, "'it'\\''s a '..."},
      {std::string(8, '\x1b'), Quoting::shell, 15, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quoted(c.text, c.how, c.capacity), c.expected) << c.text << " in " << c.capacity;
  }
}

// Bash reads every quoted word back as the bytes it was made from.
TEST(QuoteText, ShellReadsTheWordBack) {
  // No word holds a zero byte, since a shell argument cannot carry one.
  const std::string words[] = {"my table.tbl", "it's", "/tmp/x\x1b]0;PWNED\a",
                               "\x01\x7f\\'\"$`\n\t", "\xc2\x9b\x83\x58\xff",
                               "\xe3\x82\xb9 \xc3\xa9", ""};
  for (const std::string& word : words) {
    // The word is an argument to %s, not the format, so a backslash in it is not interpreted
    // again; -v keeps od from folding repeated lines into "*".
    std::string command = "printf %s " + quoted(word, Quoting::shell) + " | od -An -v -tx1";
    // Quoted a second time, to make the whole pipeline one argument of bash -c. Control bytes are
    // already escapes by then, so this layer is a plain '...', while the inner $'...' is left for
    // bash to read.
    kv::testing::ShellRun ran = kv::testing::run_shell("bash -c " + quoted(command, Quoting::shell));
    EXPECT_EQ(ran.status, 0) << command;
    std::string dump = ran.out;
    // od starts a new line after 16 bytes; without the breaks the dump is one run of " xx" groups,
    // and empty for the empty word.
    std::erase(dump, '\n');
    std::string expected;
    for (char byte : word) {
      char hex[4];
      // Without the cast, a byte such as \xff would be negative where char is signed and print as
      // ffffffff.
      std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(byte));
      expected += hex;
    }
    EXPECT_EQ(dump, expected) << command;
  }
}

}  // namespace
}  // namespace kv
