// The ranking server's store: songs, users, passwords and the best score of each, in a file its owner's alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "rankserverfixture.h"

namespace {

TEST_F(RankStoreTest, KeepsEachUsersBestPerSongAndLevel) {
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 500), 1);
  EXPECT_EQ(store.Submit("bob", "QM01", 1, 700), 1);
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 400), 2);  // lower: the 500 stays
  EXPECT_EQ(store.Submit("carol", "QM01", 1, 500), 3);  // as good as alice, but later
  EXPECT_EQ(store.Submit("alice", "QM01", 0, 100), 1);  // another level
  EXPECT_EQ(store.Submit("alice", "QM02", 1, 100), 1);  // another song
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"bob", 700}, {"alice", 500}, {"carol", 500}}));
  EXPECT_EQ(store.Submit("alice", "QM01", 1, 800), 1);
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}, {"carol", 500}}));
  EXPECT_EQ(Ranked(store, "QM01", 2), Places{});

  // What was committed is there for the next connection; removals take their scores with them.
  RankStore again(path);
  EXPECT_EQ(Ranked(again, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}, {"carol", 500}}));
  EXPECT_TRUE(again.RemoveUser("bob"));
  EXPECT_FALSE(again.RemoveUser("bob"));
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"carol", 500}}));
  EXPECT_TRUE(again.RemoveSong("QM01"));
  EXPECT_EQ(Ranked(store, "QM01", 1), Places{});
  EXPECT_EQ(Ranked(store, "QM02", 1), (Places{{"alice", 100}}));
}

TEST_F(RankStoreTest, UsersPasswordsAndRegistration) {
  const auto yes = [] { return true; };
  EXPECT_TRUE(store.CheckUser("alice", "alice-pw"));
  EXPECT_FALSE(store.CheckUser("alice", "bob-pw", yes));  // registration never takes over an ID
  EXPECT_FALSE(store.CheckUser("dave", "x"));
  EXPECT_FALSE(store.CheckUser("dave", "x", [] { return false; }));  // registration refused
  EXPECT_TRUE(store.CheckUser("dave", "x", yes));
  EXPECT_TRUE(store.CheckUser("dave", "x"));
  EXPECT_FALSE(store.CheckUser("dave", "y", yes));
  store.SetUser("dave", "y");
  EXPECT_TRUE(store.CheckUser("dave", "y"));
  const std::vector<std::string> refused = {"", "a,b", "a b", "a:b", "x\"", "a\x81\x40", std::string(65, 'a')};
  for (const std::string& id : refused) {
    EXPECT_FALSE(store.CheckUser(id, "pw", yes)) << id;
    EXPECT_THROW(store.SetUser(id, "pw"), std::runtime_error) << id;
  }
  EXPECT_FALSE(store.CheckUser("erin", "", yes));
}

TEST_F(RankStoreTest, RefusesSongsTheGameCouldNotUse) {
  for (const char* id : {"", "Q,1", "Q&1", "Q=1", "Q 1", "Q\n1", "ABCDEFGHIJKLMNOPQ"}) {
    EXPECT_THROW(store.AddSong(id, "title"), std::runtime_error) << id;
  }
  for (const char* title : {"", "two\nlines", "tab\tbed", "\xF0\x9F\x8E\xB5"}) {  // the last has no CP932 form
    EXPECT_THROW(store.AddSong("QM09", title), std::runtime_error) << title;
  }
  store.AddSong("QM01", "新しい題");  // a known song keeps its place and takes the new title
  const std::vector<RankStore::Song> songs = store.Songs();
  ASSERT_EQ(songs.size(), 2u);
  EXPECT_EQ(songs[0].id + songs[0].title + songs[1].id, "QM01新しい題QM02");
}

// The store holds salts and password hashes: the file and the journal files beside it are the owner's alone, even
// under a umask that would leave them open to all.
TEST(RankStoreFiles, ArePrivateWhateverTheUmask) {
  TempDir dir;
  const std::string path = (dir.path() / "rank.db").string();
  const mode_t oldMask = umask(0);
  std::vector<std::pair<std::string, unsigned>> modes;
  {
    RankStore store(path);
    store.AddSong("QM01", "歌");
    store.SetUser("alice", "pw");
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat st{};
      modes.emplace_back(suffix, stat((path + suffix).c_str(), &st) == 0 ? st.st_mode & 07777 : 07777);
    }
  }
  umask(oldMask);
  EXPECT_EQ(modes, (std::vector<std::pair<std::string, unsigned>>{{"", 0600}, {"-wal", 0600}, {"-shm", 0600}}));
}

// What a password check costs does not depend on whether the ID exists, so that the answer's time tells nothing.
TEST_F(RankStoreTest, EveryPasswordCheckCostsTheSameHashWork) {
  const std::function<bool()> yes = [] { return true; };
  const std::function<bool()> no = [] { return false; };
  const struct {
    const char* id;
    const char* password;
    std::function<bool()> mayRegister;
    bool accepted;
    int hashes;
  } cases[] = {
      {"alice", "alice-pw", nullptr, true, 1},  // known, right password
      {"alice", "wrong", nullptr, false, 1},    // known, wrong password
      {"alice", "wrong", yes, false, 1},        // known: never registered again
      {"nobody", "pw", nullptr, false, 1},      // unknown
      {"nobody", "pw", no, false, 1},           // unknown, registration refused
      {"newbie", "pw", yes, true, 2},           // registered, then checked
      {"a,b", "pw", yes, false, 0},             // not an ID at all: no hash needed to refuse it
  };
  for (const auto& c : cases) {
    const std::uint64_t before = store.PasswordHashes();
    EXPECT_EQ(store.CheckUser(c.id, c.password, c.mayRegister), c.accepted) << c.id;
    EXPECT_EQ(store.PasswordHashes() - before, static_cast<std::uint64_t>(c.hashes)) << c.id;
  }
}

}  // namespace
