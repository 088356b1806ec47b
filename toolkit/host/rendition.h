// The graphic rendition (colours and effects) a program's output has put
// in force, read from its select-graphic-rendition sequences as they go
// out, so that the terminal can be given it again after a continue, once
// the framing has reset the attributes.
#pragma once

#include <cstddef>

namespace kv {

class Rendition {
 public:
  // Takes one byte of the output, in order.
  void feed(char byte);
  // Writes at `out` (kMaxSequence bytes of room) the one sequence that puts
  // the rendition in force on top of an attribute reset; 0 bytes when
  // nothing but the reset is in force. Returns the count.
  std::size_t sequence(char* out) const;

  static constexpr std::size_t kMaxSequence = 64;

 private:
  void apply(int code);
  void finish_sequence();

  enum class Reading : unsigned char { text, escape, parameters, other };
  Reading reading_ = Reading::text;
  int codes_[16] = {};  // the parameters of the sequence being read
  int code_count_ = 0;
  bool overlong_ = false;  // more parameters or digits than kept: the sequence is ignored
  int foreground_ = -1;    // 30 to 37, -1 none
  int background_ = -1;    // 40 to 47, -1 none
  unsigned effects_ = 0;   // bit n for effect n (1 bold ... 9 crossed out)
  int others_[8] = {};     // any other codes in force (the console's own colours), first first
  int other_count_ = 0;
};

}  // namespace kv
