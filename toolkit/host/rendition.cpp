// The rendition in force, followed through the SGR sequences that go out.
#include "toolkit/host/rendition.h"

namespace kv {

// The state lives in the object between calls, so a sequence split over several writes is still
// read whole. Nothing changes the rendition until the final m arrives.
void Rendition::feed(char byte) {
  switch (reading_) {
    case Reading::text:
      if (byte == '\x1b') reading_ = Reading::escape;
      return;
    case Reading::escape:
      if (byte == '[') {
        reading_ = Reading::parameters;
        code_count_ = 0;
        overlong_ = false;
        codes_[0] = 0;
      } else {
        reading_ = byte == '\x1b' ? Reading::escape : Reading::text;
      }
      return;
    case Reading::parameters:
      if (byte >= '0' && byte <= '9') {
        if (code_count_ == 0) code_count_ = 1;
        int& code = codes_[code_count_ - 1];
        if (code > 99) overlong_ = true;  // at most three digits kept
        if (!overlong_) code = code * 10 + (byte - '0');
      } else if (byte == ';') {
        if (code_count_ == 0) code_count_ = 1;  // an empty first parameter is 0
        if (code_count_ == static_cast<int>(sizeof codes_ / sizeof codes_[0])) {
          overlong_ = true;
        } else {
          // Zeroed because codes_ still holds the numbers of earlier sequences; an empty parameter
          // thus reads as 0.
          codes_[code_count_++] = 0;
        }
      } else if (byte == 'm') {
        finish_sequence();
        reading_ = Reading::text;
      } else if (byte >= 0x40 && byte <= 0x7e) {
        reading_ = Reading::text;  // another control sequence: no rendition
      } else if (byte == '\x1b') {
        reading_ = Reading::escape;
      } else {
        reading_ = Reading::other;  // private or intermediate bytes: not an SGR
      }
      return;
    case Reading::other:
      if (byte >= 0x40 && byte <= 0x7e) reading_ = Reading::text;
      return;
  }
}

void Rendition::finish_sequence() {
  // An overlong sequence is dropped whole, so the rendition stays as it was before it.
  if (overlong_) return;
  if (code_count_ == 0) {
    apply(0);  // ESC [ m resets
    return;
  }
  for (int i = 0; i < code_count_; ++i) apply(codes_[i]);
}

// Codes apply in order, each on top of the last: 0;1;31 clears everything, then sets bit 1 of
// effects_ and foreground 31.
void Rendition::apply(int code) {
  if (code == 0) {
    foreground_ = -1;
    background_ = -1;
    effects_ = 0;
    other_count_ = 0;
  } else if (code >= 1 && code <= 9) {
    effects_ |= 1u << code;
  } else if (code >= 30 && code <= 37) {
    foreground_ = code;
  } else if (code == 39) {
    foreground_ = -1;
  } else if (code >= 40 && code <= 47) {
    background_ = code;
  } else if (code == 49) {
    background_ = -1;
  } else {
    // Each other code is held once, in order of arrival; with eight held, a further new one is
    // dropped.
    for (int i = 0; i < other_count_; ++i) {
      if (others_[i] == code) return;
    }
    if (other_count_ < static_cast<int>(sizeof others_ / sizeof others_[0])) others_[other_count_++] = code;
  }
}

namespace {

// Digits come out lowest first, so they are stored and then copied in reverse. `first` keeps the
// separator off the leading code.
char* put_code(char* out, int code, bool& first) {
  if (!first) *out++ = ';';
  first = false;
  char digits[4];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + code % 10);
    code /= 10;
  } while (code > 0 && n < 4);
  while (n > 0) *out++ = digits[--n];
  return out;
}

}  // namespace

// The longest result is 58 bytes, within kMaxSequence: 2 to open, 17 for nine effects, 32 for
// eight three-digit codes, 6 for the colours and the m. No terminating null is written.
std::size_t Rendition::sequence(char* out) const {
  char* at = out;
  *at++ = '\x1b';
  *at++ = '[';
  bool first = true;
  for (int effect = 1; effect <= 9; ++effect) {
    if ((effects_ & (1u << effect)) != 0) at = put_code(at, effect, first);
  }
  for (int i = 0; i < other_count_; ++i) at = put_code(at, others_[i], first);
  if (foreground_ >= 0) at = put_code(at, foreground_, first);
  if (background_ >= 0) at = put_code(at, background_, first);
  // Two bytes are already at `out` here, so the caller must go by the count.
  if (first) return 0;
  *at++ = 'm';
  return static_cast<std::size_t>(at - out);
}

}  // namespace kv
