/*
 * Takes a terminal stream apart one byte at a time and builds the test helpers on that. State,
 * parameters, cursor and colour live in members, so a sequence may be cut anywhere between two
 * feeds. Characters and finished sequences go to on_event_ as events; read_paints joins glyphs
 * into runs, and characters_shown decodes the text of those runs.
 */
#include "harness/stream_reader.h"

namespace kv::testing {

void StreamReader::feed(std::string_view bytes) {
  for (char b : bytes) {
    std::size_t at = offset_++;
    switch (state_) {
      case 0:
        if (b == '\x1b') {
          state_ = 1;
          sequence_start_ = at;
          break;
        }
        on_event_({StreamEvent::Kind::glyph, row_, column_, colour_, b, at});
        // The column just grows, past any screen edge, since no screen size is known here.
        ++column_;
        break;
      case 1:
        if (b != '[') {
          well_formed_ = false;
          state_ = 0;
          on_event_({StreamEvent::Kind::other, row_, column_, static_cast<unsigned char>(b), 0,
                     sequence_start_});
          break;
        }
        state_ = 2;
        param_count_ = 0;
        param_digit_ = false;
        params_[0] = 0;
        break;
      default:
        if (b >= '0' && b <= '9') {
          if (param_count_ < 4) params_[param_count_] = params_[param_count_] * 10 + (b - '0');
          param_digit_ = true;
        } else if (b == ';') {
          if (++param_count_ < 4) params_[param_count_] = 0;
          param_digit_ = false;
        } else if (b == '?') {
          // Digits that follow keep it negative, which finish_sequence tests: for ?25 it goes from
          // -1 to -8 to -75.
          params_[0] = -1;  // a private mode: reported as other
        } else if (b >= 0x40 && b <= 0x7E) {
          // Until now the count was of separators: 05;12 has one and becomes two parameters.
          if (param_digit_ || param_count_ > 0) ++param_count_;
          finish_sequence(b);
          state_ = 0;
        } else {
          well_formed_ = false;
        }
        break;
    }
  }
}

void StreamReader::finish_sequence(char final) {
  StreamEvent e{StreamEvent::Kind::other, row_, column_, static_cast<unsigned char>(final), 0,
                sequence_start_};
  if (final == 'H' && param_count_ == 2 && params_[0] >= 0) {
    // The cursor moves before the event is made, so a move reports where it went to.
    row_ = params_[0];
    column_ = params_[1];
    e = {StreamEvent::Kind::move, row_, column_, -1, 0, sequence_start_};
  } else if (final == 'm' && param_count_ == 1 && params_[0] >= 0) {
    colour_ = params_[0];
    e = {StreamEvent::Kind::colour, row_, column_, colour_, 0, sequence_start_};
  } else if (final == 'J' && param_count_ == 1 && params_[0] == 2) {
    e = {StreamEvent::Kind::clear, row_, column_, -1, 0, sequence_start_};
  } else if (params_[0] >= 0) {
    well_formed_ = false;  // a sequence the programs never send
  }
  on_event_(e);
}

std::vector<StreamEvent> read_events(std::string_view bytes) {
  std::vector<StreamEvent> events;
  StreamReader reader([&events](const StreamEvent& e) { events.push_back(e); });
  reader.feed(bytes);
  return events;
}

std::vector<Paint> read_paints(std::string_view bytes) {
  std::vector<Paint> paints;
  bool in_text = false;
  StreamReader reader([&](const StreamEvent& e) {
    if (e.kind != StreamEvent::Kind::glyph) {
      in_text = false;
      return;
    }
    // Any sequence ends a run, even a colour that changes nothing.
    if (!in_text) paints.push_back({e.row, e.column, e.code, "", e.offset, e.offset});
    in_text = true;
    paints.back().text += e.byte;
    paints.back().end = e.offset + 1;
  });
  reader.feed(bytes);
  return paints;
}

std::u32string characters_shown(std::string_view utf8) {
  std::string text;
  for (const Paint& paint : read_paints(utf8)) text += paint.text;
  std::u32string shown;
  for (std::size_t i = 0; i < text.size();) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char first = byte(i);
    // C0, C1 and bytes above F4 start no valid character; they get -1, as do stray trail bytes.
    int trail = first < 0x80 ? 0 : first >= 0xC2 && first <= 0xDF ? 1
                               : first >= 0xE0 && first <= 0xEF ? 2
                               : first >= 0xF0 && first <= 0xF4 ? 3 : -1;
    char32_t c = trail == 0 ? first : trail == 1 ? first & 0x1F : trail == 2 ? first & 0x0F : first & 0x07;
    std::size_t end = i + 1;
    for (int k = 0; k < trail; ++k, ++end) {
      if (end >= text.size() || (byte(end) & 0xC0) != 0x80) {
        trail = -1;
        break;
      }
      c = (c << 6) | (byte(end) & 0x3F);
    }
    if (trail < 0) {
      c = U'\uFFFD';
      // Only the first byte is given up, so E3 41 reads as U+FFFD and then A.
      end = i + 1;
    }
    if (c >= 0x20 && c != 0x7F) shown += c;
    i = end;
  }
  return shown;
}

int colour_number_of(int code) {
  // Code 34 gives 1, and 44 gives 9.
  static constexpr int number_of_unit[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  if (code >= 30 && code <= 37) return number_of_unit[code - 30];
  if (code >= 40 && code <= 47) return number_of_unit[code - 40] + 8;
  return -1;
}

int palette_of(int colour_number) {
  // Weight 1 moves to 4, 2 to 1 and 4 to 2, so 6 becomes 3; higher bits drop out, so 9 reads as 1
  // does.
  return ((colour_number & 1) << 2) | ((colour_number & 2) >> 1) | ((colour_number & 4) >> 1);
}

}  // namespace kv::testing
