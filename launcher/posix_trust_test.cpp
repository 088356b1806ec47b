// Whether others could change the table, on POSIX, and the words that say why.
#include "launcher/posix_fixture.h"

namespace kv::launcher {
namespace {

using namespace posix_testing;

// The tables the build writes beside its programs run.
TEST_F(PosixSystemTest, BuildsTableOnlyItsOwnerCanChange) {
  PosixSystem system(terminal_);
  const std::string table = kv::testing::bin_dir() + "/KV_SHUT.TBL";
  ASSERT_TRUE(system.table.open_table(table.c_str())) << table << ": " << system.table.problem();
  const char* doubt = system.table.others_can_change(table.c_str());
  EXPECT_EQ(doubt, nullptr) << doubt;
}

// Who besides its owner can change a table, on the real file system: a
// tree <case>/a/b/KV_SHUT.TBL made under umask 022 or Debian's 002 (with
// a private group, as root's own group is) in the sticky /tmp runs, and
// so does one in a sticky directory anyone can write. A write bit for
// others, or for a group other than the owner's private one, on the
// table or on a directory up to the root without the sticky bit, an owner
// other than the user or root, and a link that stands in such a
// directory or is owned so, each keep it from running. Giving a fixture
// to another user (nobody, 65534) takes root, as CI runs.
TEST_F(PosixSystemTest, TableOthersCanChangeIsNamedWithWhy) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a fixture to another user takes root";
  constexpr int kKeep = -1;
  struct Change {
    const char* path;  // under the case's directory
    int mode = kKeep;
    int owner = kKeep;
    int group = kKeep;
  };
  struct Case {
    const char* name;
    mode_t umask;
    std::vector<Change> changes;
    const char* path;   // the table's path as named, under the case's directory
    std::string doubt;  // what the reason begins with; "" for nobody else can change it
  };
  const Case cases[] = {
      {"umask 022", 022, {}, "a/b/KV_SHUT.TBL", ""},
      {"umask 002, the owner's private group", 002, {}, "a/b/KV_SHUT.TBL", ""},
      {"a sticky directory anyone can write", 022, {{"a/b", 01777}}, "a/b/KV_SHUT.TBL", ""},
      {"a link in a plain directory", 002, {}, "l/KV_SHUT.TBL", ""},
      {"a table anyone can write", 022, {{"a/b/KV_SHUT.TBL", 0666}}, "a/b/KV_SHUT.TBL",
       "anyone can write it (mode 0666); chmod go-w "},
      {"a table a shared group can write", 002, {{"a/b/KV_SHUT.TBL", kKeep, kKeep, 65534}},
       "a/b/KV_SHUT.TBL", "group "},
      {"a table of another user", 022, {{"a/b/KV_SHUT.TBL", kKeep, 65534}}, "a/b/KV_SHUT.TBL",
       "it is owned by "},
      {"its directory anyone can write", 022, {{"a/b", 0777}}, "a/b/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a directory above it anyone can write", 022, {{"a", 0777}}, "a/b/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a directory above it a shared group can write", 002, {{"a", kKeep, kKeep, 65534}},
       "a/b/KV_SHUT.TBL", "group "},
      {"its directory of another user", 022, {{"a/b", kKeep, 65534}}, "a/b/KV_SHUT.TBL",
       "its directory "},
      {"a link to a table anyone can write", 022, {{"a/b/KV_SHUT.TBL", 0666}}, "l/KV_SHUT.TBL",
       "anyone can write it "},
      {"a link in a directory anyone can write", 022, {{"l", 0777}}, "l/KV_SHUT.TBL",
       "anyone can write its directory "},
      {"a link of another user", 022, {{"l/KV_SHUT.TBL", kKeep, 65534}}, "l/KV_SHUT.TBL",
       "the link "},
  };
  PosixSystem system(terminal_);
  int number = 0;
  for (const Case& c : cases) {
    const std::string base = dir_ + "/" + std::to_string(++number);
    mode_t old_umask = umask(c.umask);
    for (const std::string& directory : {base, base + "/a", base + "/a/b", base + "/l"}) {
      ASSERT_EQ(mkdir(directory.c_str(), 0777), 0) << directory;
    }
    std::ofstream(base + "/a/b/KV_SHUT.TBL") << "spiral\n";
    umask(old_umask);
    ASSERT_EQ(symlink("../a/b/KV_SHUT.TBL", (base + "/l/KV_SHUT.TBL").c_str()), 0);
    for (const Change& change : c.changes) {
      const std::string path = base + "/" + change.path;
      if (change.mode != kKeep) {
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(change.mode)), 0) << path;
      }
      if (change.owner != kKeep || change.group != kKeep) {
        ASSERT_EQ(lchown(path.c_str(), static_cast<uid_t>(change.owner),
                         static_cast<gid_t>(change.group)), 0) << path;
      }
    }
    const std::string table = base + "/" + c.path;
    ASSERT_TRUE(system.table.open_table(table.c_str())) << c.name << ": " << system.table.problem();
    const char* doubt = system.table.others_can_change(table.c_str());
    system.table.close_table();
    if (c.doubt.empty()) {
      EXPECT_EQ(doubt, nullptr) << c.name << ": " << doubt;
    } else {
      ASSERT_NE(doubt, nullptr) << c.name;
      EXPECT_EQ(std::string(doubt).substr(0, c.doubt.size()), c.doubt) << c.name << ": " << doubt;
    }
  }
}

}  // namespace
}  // namespace kv::launcher
