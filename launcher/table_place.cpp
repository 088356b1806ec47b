#include "launcher/table_place.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kv::launcher {
namespace {

// What a path of the user's table too long to look at shows of its base,
// and why it cannot be looked at, in the words the system gives that fault.
constexpr std::size_t kShownHeadBytes = 64;
constexpr char kPathTooLong[] = "File name too long";

// Fills `directory` with the directory of the launcher's own executable
// (up to and including its last "/") and table_path with KV_SHUT.TBL in
// it. False, having said why on standard error under `name`, when that
// directory cannot be found: a table is never looked for anywhere else.
bool program_directory(TablePlace& place, const char* name, const System& system) {
  std::size_t length = system.surroundings.own_path(place.directory, kOwnPathBytes);
  const char* problem = nullptr;
  if (length == 0 || length >= kOwnPathBytes) {
    problem = system.surroundings.problem();
    length = 0;
  }
  std::size_t prefix = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (place.directory[i] == '/') prefix = i + 1;
  }
  if (prefix == 0) {
    if (problem == nullptr) problem = "its own path names no directory";
    char line[sizeof place.directory + 256];
    std::snprintf(line, sizeof line, "%s: cannot find its own directory: %s\n", name, problem);
    system.streams.write_error(line, std::strlen(line));
    place.directory[0] = '\0';
    place.directory_length = 0;
    place.table_path[0] = '\0';
    return false;
  }
  place.directory[prefix] = '\0';
  place.directory_length = prefix;
  std::memcpy(place.table_path, place.directory, prefix);
  std::memcpy(place.table_path + prefix, kTableName, sizeof kTableName);
  return true;
}

// Puts the user's own table into table_path when there is something at
// its path: $XDG_CONFIG_HOME/kv-screen-suite/KV_SHUT.TBL, or under
// ~/.config when XDG_CONFIG_HOME is unset, empty or not an absolute path
// (HOME from the environment, else the password database). False, leaving
// table_path alone, when there is none. A path too long for the system to
// look at is still the user's table, to be told of rather than passed
// over: table_path then shows it cut and table_unseen says why.
bool config_table(TablePlace& place, Surroundings& surroundings) {
  char path[kTablePathBytes];
  const char* base = surroundings.variable("XDG_CONFIG_HOME");
  const char* under = "";
  if (base == nullptr || base[0] != '/') {
    // Unset, empty or not absolute: ~/.config.
    base = surroundings.variable("HOME");
    if (base == nullptr || base[0] != '/') base = surroundings.password_home();
    if (base == nullptr || base[0] != '/') return false;
    under = "/.config";
  }
  int length = std::snprintf(path, sizeof path, "%s%s/%s/%s", base, under, kConfigDirectory,
                             kTableName);
  if (length < 0) return false;
  if (static_cast<std::size_t>(length) >= sizeof path) {
    // Longer than any path the system looks at: shown as the first bytes
    // of its base (cut between characters), "..." and what follows the base.
    std::size_t head = std::min(kShownHeadBytes, std::strlen(base));
    while (head > 0 && (static_cast<unsigned char>(base[head]) & 0xc0) == 0x80) --head;
    std::snprintf(place.table_path, sizeof place.table_path, "%.*s...%s/%s/%s",
                  static_cast<int>(head), base, under, kConfigDirectory, kTableName);
    place.table_unseen = kPathTooLong;
    return true;
  }
  if (!surroundings.path_taken(path)) return false;
  std::memcpy(place.table_path, path, static_cast<std::size_t>(length) + 1);
  return true;
}

}  // namespace

bool find_table(TablePlace& place, const char* named, const char* name, const System& system) {
  place.own_table = false;
  place.table_unseen = nullptr;
  if (!program_directory(place, name, system)) return false;
  if (named == nullptr) {
    config_table(place, system.surroundings);
    return true;
  }
  std::size_t length = std::strlen(named);
  if (length == 0 || length >= sizeof place.table_path) {
    char line[128];
    std::snprintf(line, sizeof line, "%s: the table's name is %s\n", name,
                  length == 0 ? "empty" : "too long");
    system.streams.write_error(line, std::strlen(line));
    return false;
  }
  std::memcpy(place.table_path, named, length + 1);
  place.own_table = true;
  return true;
}

bool open_table(const TablePlace& place, TableFile& table, const char*& why) {
  if (place.table_unseen != nullptr) {
    why = place.table_unseen;
    return false;
  }
  if (table.open_table(place.table_path)) return true;
  why = table.problem();
  return false;
}

const char* table_doubt(const TablePlace& place, TableFile& table) {
  return table.others_can_change(place.table_path);
}

}  // namespace kv::launcher
