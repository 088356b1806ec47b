/*
 * Formats launcher texts into fixed-size buffers through quote_text, with terminal quoting for a
 * shown path and shell quoting for a command to paste.
 */
#include "launcher/wording.h"

#include <cstdio>
#include <cstring>

namespace kv::launcher {

ShownPath::ShownPath(const char* path) {
  quote_text(path, std::strlen(path), Quoting::terminal, text, sizeof text);
}

void suggested_command(const char* name, const TablePlace& place, const char* action, char* out,
                       std::size_t capacity) {
  char quoted_name[quoted_capacity(kLineBufferBytes)];
  char path[quoted_capacity(kTablePathBytes)];
  std::size_t name_length = std::strlen(name);
  std::size_t quoted_length =
      quote_text(name, name_length, Quoting::shell, quoted_name, sizeof quoted_name);
  // Equal lengths mean that quoting added nothing to the name.
  bool plain = quoted_length == name_length;
  // The format below prints path even without an own table, so it must then be an empty string.
  path[0] = '\0';
  if (place.own_table) {
    std::size_t path_length = std::strlen(place.table_path);
    plain &= quote_text(place.table_path, path_length, Quoting::shell, path, sizeof path) ==
             path_length;
  }
  // Outer quotes would clash with inner ones, so only plain words get them: kv with " --check"
  // gives 'kv --check'.
  const char* mark = plain ? "'" : "";
  std::snprintf(out, capacity, "%s%s%s%s%s%s", mark, quoted_name,
                place.own_table ? " --table=" : "", path, action, mark);
}

}  // namespace kv::launcher
