#include "toolkit/terminal/output_stream.h"

#include "toolkit/terminal/terminal_state.h"

namespace kv {
namespace {

constexpr char kClear[] = "\x1b[2J";
constexpr char kHome[] = "\x1b[H";

}  // namespace

void OutputStream::append(const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    char b = bytes[i];
    if (b == '\0') continue;
    if (length_ + sizeof kHome > kCapacity) flush();
    gathered_[length_++] = b;
    if (b == kClear[clear_matched_]) {
      if (++clear_matched_ == 4) {
        for (std::size_t k = 0; k + 1 < sizeof kHome; ++k) gathered_[length_++] = kHome[k];
        clear_matched_ = 0;
      }
    } else {
      clear_matched_ = (b == kClear[0]) ? 1 : 0;
    }
  }
}

// On a UTF-8 terminal the Shift-JIS gathered so far goes out first, so
// the order holds; on a Shift-JIS terminal nothing is converted anyway.
void OutputStream::append_unconverted(const char* bytes, std::size_t count) {
  if (encoding_ != Encoding::utf8) {
    append(bytes, count);
    return;
  }
  flush();
  std::size_t start = 0;
  for (std::size_t i = 0; i <= count; ++i) {
    if (i < count && bytes[i] != '\0') continue;
    if (i > start) write_out(bytes + start, i - start);
    start = i + 1;
  }
}

void OutputStream::flush() {
  if (length_ == 0) return;
  if (encoding_ == Encoding::utf8) {
    std::size_t n = converter_->convert(gathered_, length_, converted_);
    write_out(converted_, n);
  } else {
    write_out(gathered_, length_);
  }
  length_ = 0;
}

void OutputStream::finish() {
  flush();
  if (encoding_ == Encoding::utf8) write_out(converted_, converter_->finish(converted_));
}

void OutputStream::write_out(const char* bytes, std::size_t count) {
  if (!broken_ && !write_all(fd_, bytes, count)) broken_ = true;  // further output is dropped
}

}  // namespace kv
