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
