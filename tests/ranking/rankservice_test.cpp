// The ranking server's replies to the game's requests, and the limits they answer under: password checks and new
// IDs from an address and from all, guesses at one ID.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "rankserverfixture.h"

namespace {

class RankGuessPathsTest : public RankStoreTest {};

// Replies to the requests as the game sends them, and to requests it never sends.
TEST_F(RankStoreTest, AnswersEachRequest) {
  store.Submit("bob", "QM01", 1, 700);
  const auto answer = [&](const char* method, const char* path, const std::string& body = "", bool open = false) {
    const RankReply reply = AnswerRank(store, {method, path, body, "127.0.0.1"}, RankRules{open});
    return std::to_string(reply.status) + "|" + reply.body;
  };
  const auto upload = [](const char* user, const char* password, int score, std::uint32_t check,
                         const char* song = "QM01") {
    TRankingUpload u{user, password, song, 1, score, check};
    return std::string(UploadRequestBody(u).c_str());
  };
  EXPECT_EQ(answer("GET", kRankSongListPath), "200|QM01,\x8D\xC5\x8F\x89\x82\xCC\x89\xCC\r\n"
                                              "QM02,\x93\xF1\x94\xD4\x96\xDA\r\nOK:2\r\n");
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM01&level=hard"), "200|bob,700\r\nOK:1\r\n");
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM02&level=easy"), "200|OK:0\r\n");
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("alice", "alice-pw", 800, ScoreCheckValue(800))),
            "200|Rank = 1\r\nalice,800\r\nbob,700\r\nOK:3\r\n");
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("alice", "alice-pw", 100, ScoreCheckValue(100))),
            "200|Rank = 1\r\nalice,800\r\nbob,700\r\nOK:3\r\n");
  const struct {
    std::string body;
    const char* reply;
  } refused[] = {
      {upload("alice", "alice-pw", 900, ScoreCheckValue(901)), "ERROR:3"},
      {upload("alice", "wrong", 900, ScoreCheckValue(900)), "ERROR:2"},
      {upload("nobody", "pw", 900, ScoreCheckValue(900)), "ERROR:2"},
      {upload("alice", "alice-pw", 900, ScoreCheckValue(900), "QM99"), "ERROR:1"},
      {upload("alice", "alice-pw", -5, ScoreCheckValue(-5)), "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=hard&score=99999999999&error=00000000", "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=hard&score=5&error=FFFA", "ERROR:1"},
      {"usrid=alice&passwd=alice-pw&mid=QM01&level=expert&score=5&error=00FFFFFA", "ERROR:1"},
      {"usrid=alice&passwd=%zz", "ERROR:1"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(answer("POST", kRankUploadPath, r.body), std::string("200|") + r.reply + "\r\n") << r.body;
  }
  EXPECT_EQ(answer("POST", kRankRankingPath, "mid=QM01&level=x"), "200|ERROR:1\r\n");
  EXPECT_EQ(answer("GET", "/other"), "404|");
  EXPECT_EQ(answer("POST", kRankSongListPath), "405|");
  EXPECT_EQ(answer("GET", kRankUploadPath), "405|");
  EXPECT_EQ(Ranked(store, "QM01", 1), (Places{{"alice", 800}, {"bob", 700}}));

  // An open server registers a new ID with its first upload's password.
  EXPECT_EQ(answer("POST", kRankUploadPath, upload("new", "pw", 750, ScoreCheckValue(750)), true),
            "200|Rank = 2\r\nalice,800\r\nnew,750\r\nbob,700\r\nOK:4\r\n");
}

// A score no play can make is refused, whatever its check value, and the host is told why; the ceiling itself is
// a score like any other.
TEST_F(RankStoreTest, RefusesScoresAboveTheGamesCeiling) {
  const auto upload = [&](int score, std::string* note) {
    const TRankingUpload u{"alice", "alice-pw", "QM01", 1, score, ScoreCheckValue(score)};
    return AnswerRank(store, {"POST", kRankUploadPath, UploadRequestBody(u).c_str(), "127.0.0.1"}, {}, note).body;
  };
  for (const int forged : {kRankScoreMax + 1, std::numeric_limits<int>::max()}) {
    std::string note;
    EXPECT_EQ(upload(forged, &note), "ERROR:1\r\n") << forged;
    EXPECT_NE(note.find("refused score " + std::to_string(forged) + " of alice for QM01"), std::string::npos)
        << note;
    EXPECT_EQ(upload(forged, nullptr), "ERROR:1\r\n") << forged;
  }
  EXPECT_EQ(Ranked(store, "QM01", 1), Places{});
  std::string note = "untouched";
  EXPECT_EQ(upload(kRankScoreMax, &note), "Rank = 1\r\nalice,999999999\r\nOK:2\r\n");
  EXPECT_EQ(note, "");
}

// Password checks and new IDs are limited per address; what is refused before the password is looked at costs no
// check. A refusal is told to the host.
TEST_F(RankStoreTest, LimitsPasswordChecksAndNewIdsPerAddress) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets attempts(2, std::chrono::minutes(1), clock);
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  const RankRules rules{true, &attempts, &registrations};
  const struct {
    int after;  // seconds
    const char* address;
    const char* user;
    const char* password;
    bool forged;
    std::string reply;
  } steps[] = {
      {0, "10.0.0.1", "alice", "alice-pw", true, "200|ERROR:3"},  // refused before any check: costs nothing
      {0, "10.0.0.1", "alice", "alice-pw", true, "200|ERROR:3"},
      {0, "10.0.0.1", "alice", "alice-pw", false, "200|Rank = 1"},
      {0, "10.0.0.1", "alice", "guess", false, "200|ERROR:2"},
      {0, "10.0.0.1", "alice", "alice-pw", false, "429||too many password checks from this address"},
      {0, "10.0.0.2", "alice", "alice-pw", false, "200|Rank = 1"},  // another address
      {0, "10.0.0.2", "new1", "pw", false, "200|Rank = 2|registered new1"},  // its one registration
      {0, "10.0.0.3", "new2", "pw", false, "200|Rank = 3|registered new2"},
      {0, "10.0.0.3", "new3", "pw", false,
       "200|ERROR:2|refused to register new3: too many new IDs from this address"},
      {30, "10.0.0.1", "alice", "alice-pw", false, "200|Rank = 1"},  // a check back each 30 s
      {0, "10.0.0.1", "alice", "alice-pw", false, "429||too many password checks from this address"},
      {3600, "10.0.0.3", "new3", "pw", false, "200|Rank = 4|registered new3"},  // a registration back each hour
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    EXPECT_EQ(Upload(rules, s.address, s.user, s.password, s.forged), s.reply) << "step " << step;
    EXPECT_EQ(told, s.reply.find("|registered ") != std::string::npos) << "step " << step;  // no refusal
    ++step;
  }
}

// New IDs from all addresses together are limited too: past that limit a registration is answered 429, told to the
// host; an address past its own limit is refused before it can use up the limit of all.
TEST_F(RankStoreTest, LimitsNewIdsFromAllAddressesTogether) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  RankAddressBuckets inAll(2, std::chrono::hours(1), clock);
  const RankRules rules{true, nullptr, &registrations, &inAll};
  const struct {
    int after;  // seconds
    const char* address;
    const char* user;
    std::string reply;
  } steps[] = {
      {0, "10.0.0.1", "new1", "200|Rank = 1|registered new1"},
      {0, "10.0.0.1", "new2", "200|ERROR:2|refused to register new2: too many new IDs from this address"},
      {0, "2001:db8:1:2::1", "new3", "200|Rank = 2|registered new3"},  // the second of all
      {0, "2001:db8:1:2::2", "new4", "200|ERROR:2|refused to register new4: too many new IDs from this address"},
      {0, "10.0.0.3", "new5", "429||refused to register new5: too many new IDs from all addresses"},
      {0, "10.0.0.3", "new1", "200|Rank = 1"},  // a known ID goes on uploading
      {1800, "10.0.0.4", "new6", "200|Rank = 3|registered new6"},  // one of all back each half hour
      {0, "10.0.0.5", "new7", "429||refused to register new7: too many new IDs from all addresses"},
  };
  int step = 0;
  for (const auto& s : steps) {
    now += std::chrono::seconds(s.after);
    EXPECT_EQ(Upload(rules, s.address, s.user, "pw"), s.reply) << "step " << step;
    ++step;
  }
  EXPECT_EQ(Ranked(store, "QM01", 1).size(), 3u);  // new1, new3, new6
}

// A crowd of a thousand addresses guessing at one ID, each within its own address's limit: the ID's limit refuses
// all but a few guesses before any password work, its owner goes on uploading from the address that gave its
// password before, and the host reads of the hold once a minute, not once a guess, each such line written however
// many lines the crowd's network had in the second.
TEST_F(RankStoreTest, HoldsGuessesFromManyAddressesButNotTheOwner) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets attempts(10, std::chrono::minutes(1), clock);
  RankGuessLimit guesses(RankGuessLimit::Settings{}, clock);
  const RankRules rules{false, &attempts, nullptr, nullptr, &guesses};
  ASSERT_EQ(Upload(rules, "203.0.113.1", "alice", "alice-pw"), "200|Rank = 1");

  std::map<std::string, int> replies;  // "status|body" without the note, counted
  std::vector<std::string> notes;
  std::size_t toldNotes = 0;  // replies whose line the host must read, past its network's lines a second
  const std::uint64_t hashesBefore = store.PasswordHashes();
  for (int second = 0; second < 100; ++second) {
    for (int i = 0; i < 10; ++i) {
      const std::string address = "198.51." + std::to_string(second) + "." + std::to_string(i);
      const std::string reply = Upload(rules, address.c_str(), "alice", ("guess" + address).c_str());
      const std::size_t note = reply.find('|', reply.find('|') + 1);
      ++replies[reply.substr(0, note)];
      if (note != std::string::npos) notes.push_back(reply.substr(note + 1));
      toldNotes += told ? 1 : 0;
    }
    if (second % 25 == 0) {
      EXPECT_EQ(Upload(rules, "203.0.113.1", "alice", "alice-pw"), "200|Rank = 1") << "second " << second;
    }
    now += std::chrono::seconds(1);
  }
  // The ten free failures, then one each time a hold ends: holds of 1, 2, 4, ... 64 s, the last outlasting the
  // crowd.
  EXPECT_EQ(replies, (std::map<std::string, int>{{"200|ERROR:2", 17}, {"429|", 983}}));
  EXPECT_EQ(store.PasswordHashes() - hashesBefore, 17u + 4u);  // the guesses checked, and the owner's uploads
  ASSERT_EQ(notes.size(), 2u) << ::testing::PrintToString(notes);
  EXPECT_TRUE(notes[0].starts_with("password checks of alice held for 1 s more after 11 failures; 1 refused"))
      << notes[0];
  EXPECT_NE(notes[1].find(" refused since the last such note"), std::string::npos) << notes[1];
  EXPECT_EQ(toldNotes, notes.size());

  // A right password from an address that never gave it waits for the hold like a guess.
  EXPECT_EQ(Upload(rules, "192.0.2.1", "alice", "alice-pw").substr(0, 4), "429|");
}

// Every way out of an upload whose check went ahead settles its place at the ID's limit: counted when its password
// was looked at, given back when not (a password that cannot be one, a refused registration, an error of the
// store). Each at a hold's end, where the place is the only one.
TEST_F(RankGuessPathsTest, EveryWayOutSettlesTheCheck) {
  const struct {
    const char* name;
    const char* user;
    const char* password;
    bool storeFails;
    std::string reply;
    bool heldAfter;  // the next guess at the ID, from another address
  } cases[] = {
      {"right password", "alice", "alice-pw", false, "200|Rank = 1", false},
      {"wrong password", "alice", "guess", false, "200|ERROR:2", true},
      {"no password", "alice", "", false, "200|ERROR:2", false},
      {"registration refused", "newbie", "pw", false,
       "200|ERROR:2|refused to register newbie: too many new IDs from this address", false},
      {"store error", "alice", "guess", true, "200|ERROR:" + std::to_string(rankCodeStore), false},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::chrono::steady_clock::time_point now{};
    const auto clock = [&] { return now; };
    RankGuessLimit guesses({.free = 1, .firstHold = std::chrono::seconds(60)}, clock);
    RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
    ASSERT_TRUE(registrations.Take("10.0.0.1"));
    const RankRules rules{true, nullptr, &registrations, nullptr, &guesses};
    guesses.Failed(c.user);
    guesses.Failed(c.user);
    now += std::chrono::seconds(60);
    const auto rename = [&](const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); };
    if (c.storeFails) {
      ASSERT_EQ(rename("ALTER TABLE users RENAME TO away"), SQLITE_OK);
    }
    EXPECT_EQ(Upload(rules, "10.0.0.1", c.user, c.password), c.reply);
    if (c.storeFails) {
      ASSERT_EQ(rename("ALTER TABLE away RENAME TO users"), SQLITE_OK);
    }
    EXPECT_EQ(guesses.Check(c.user, "192.0.2.1").held, c.heldAfter);
  }
  sqlite3_close(db);
}

// A registration that does not happen takes nothing from the registration limits: refused by the limit of all, the
// address's own place is given back.
TEST_F(RankGuessPathsTest, ARefusedRegistrationGivesItsPlaceBack) {
  std::chrono::steady_clock::time_point now{};
  const auto clock = [&] { return now; };
  RankAddressBuckets registrations(1, std::chrono::hours(1), clock);
  RankAddressBuckets inAll(2, std::chrono::hours(1), clock);
  const RankRules rules{true, nullptr, &registrations, &inAll};
  EXPECT_EQ(Upload(rules, "10.0.0.1", "new1", "pw"), "200|Rank = 1|registered new1");
  EXPECT_EQ(Upload(rules, "10.0.0.2", "new2", "pw"), "200|Rank = 2|registered new2");
  EXPECT_EQ(Upload(rules, "10.0.0.3", "new3", "pw"),
            "429||refused to register new3: too many new IDs from all addresses");
  now += std::chrono::seconds(1800);  // half a place back for each address, one for all
  EXPECT_EQ(Upload(rules, "10.0.0.3", "new3", "pw"), "200|Rank = 3|registered new3");
  EXPECT_EQ(Upload(rules, "10.0.0.1", "new4", "pw"),
            "200|ERROR:2|refused to register new4: too many new IDs from this address");
}

}  // namespace
