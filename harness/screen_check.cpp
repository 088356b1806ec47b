#include "harness/screen_check.h"

#include <cstdio>
#include <utility>

namespace kv::testing {

ScreenCheck::ScreenCheck(ScreenSize size)
    : screen(size), reader_([this](const StreamEvent& e) { take(e); }) {
  first_fault_.reserve(128);
}

// A malformed sequence is seen once a piece has been read: its place is
// where that piece ends.
void ScreenCheck::feed(std::string_view bytes) {
  reader_.feed(bytes);
  fed_ += bytes.size();
  if (!reader_.well_formed() && !malformed_seen_) {
    malformed_seen_ = true;
    fault("a malformed escape sequence", {StreamEvent::Kind::other, reader_.row(),
                                          reader_.column(), -1, 0, fed_});
  }
}

void ScreenCheck::follow(ScriptedHost& host) {
  host.sink = [this, &host, inner = std::move(host.sink)](const char* bytes, std::size_t count) {
    screen = host.size;
    feed(bytes, count);
    if (inner) {
      inner(bytes, count);
    } else {
      host.output.append(bytes, count);
    }
  };
}

// With autowrap off a character past the last column overwrites the last
// cell: the second space of an eraser that starts there lands on the blank
// it has just written, and nothing else may go past the edge.
void ScreenCheck::take(const StreamEvent& e) {
  bool space_at_edge = false;
  if (e.kind == StreamEvent::Kind::move) {
    ++moves_;
    if (e.row > lowest_row_) lowest_row_ = e.row;
    if (e.column > rightmost_column_) rightmost_column_ = e.column;
    if (e.row < 1 || e.row > screen.rows || e.column < 1 || e.column > screen.columns) {
      fault("a cursor address off the screen", e);
    }
  } else if (e.kind == StreamEvent::Kind::glyph) {
    auto byte = static_cast<unsigned char>(e.byte);
    bool eraser_tail = byte == ' ' && e.column == screen.columns + 1 && after_space_at_edge_;
    if (byte < 0x20 || byte == 0x7F) {
      fault("a control byte (it could move the cursor or scroll)", e);
    } else if (e.row < 1 || e.row > screen.rows || e.column < 1 ||
               (e.column > screen.columns && !eraser_tail)) {
      fault("a character off the screen", e);
    }
    space_at_edge = byte == ' ' && e.column == screen.columns;
  } else if (e.kind == StreamEvent::Kind::clear) {
    ++clears_;
  } else if (e.kind == StreamEvent::Kind::other) {
    fault("an escape sequence the programs never send", e);
  }
  after_space_at_edge_ = space_at_edge;
  if (on_event) on_event(e);
}

void ScreenCheck::fault(const char* what, const StreamEvent& e) {
  if (faults_++ > 0) return;
  char text[128];
  std::snprintf(text, sizeof text, "%s at row %d, column %d (byte %zu) on %dx%d", what, e.row,
                e.column, e.offset, screen.columns, screen.rows);
  first_fault_.assign(text);  // within the capacity reserved
}

std::string off_screen(std::string_view bytes, ScreenSize screen) {
  ScreenCheck check(screen);
  check.feed(bytes);
  return check.first_fault();
}

}  // namespace kv::testing
