// Which table the launcher reads: the one it is told of, else the user's
// own under $XDG_CONFIG_HOME, else KV_SHUT.TBL beside its own executable;
// and, once it is open, whether it can be trusted with its commands.
#pragma once

#include <cstddef>

#include "launcher/system.h"

namespace kv::launcher {

constexpr char kTableName[] = "KV_SHUT.TBL";
// The user's own table is $XDG_CONFIG_HOME/kv-screen-suite/KV_SHUT.TBL.
constexpr char kConfigDirectory[] = "kv-screen-suite";
constexpr std::size_t kTablePathBytes = kOwnPathBytes + sizeof kTableName;

// Where the table is, and the launcher's own directory its lines run with.
struct TablePlace {
  char directory[kOwnPathBytes];  // its own directory, ending in "/"
  std::size_t directory_length;
  char table_path[kTablePathBytes];
  bool own_table;     // table_path was named by --table or KV_TABLE
  const char* table_unseen;  // why table_path cannot even be looked at; nullptr when it can
};

// Fills `directory` with the directory of the launcher's own executable
// (up to and including its last "/") and table_path with KV_SHUT.TBL in
// it. False, having said why on standard error under `name`, when that
// directory cannot be found: a table is never looked for anywhere else.
bool program_directory(TablePlace& place, const char* name, const System& system);

// Puts the user's own table into table_path when there is something at
// its path: $XDG_CONFIG_HOME/kv-screen-suite/KV_SHUT.TBL, or under
// ~/.config when XDG_CONFIG_HOME is unset, empty or not an absolute path
// (HOME from the environment, else the password database). False, leaving
// table_path alone, when there is none. A path too long for the system to
// look at is still the user's table, to be told of rather than passed
// over: table_path then shows it cut and table_unseen says why.
bool config_table(TablePlace& place, Surroundings& surroundings);

// Finds the table: `named` (--table or KV_TABLE) when not nullptr, else
// the user's own, else the one beside the launcher. False, having said why
// on standard error under `name`, when there is no directory of its own or
// `named` is empty or too long.
bool find_table(TablePlace& place, const char* named, const char* name, const System& system);

// Opens the table; false when it cannot be opened, `why` then saying why.
bool open_table(const TablePlace& place, TableFile& table, const char*& why);

// After open_table(): nullptr when the table can be trusted with its
// commands, else why others can change it.
const char* table_doubt(const TablePlace& place, TableFile& table);

}  // namespace kv::launcher
