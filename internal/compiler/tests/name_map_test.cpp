// The flat store of an element's members: byte order of the names whatever
// the order of insertion, the `std::map` behaviour its users rely on, the
// bulk merge and take that declaration moving uses, and keys that keep short
// names inside themselves and long ones on the heap.
#include "compiler/support/name_map.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace i_tarno_compiler {
namespace {

template <class V>
std::string listed(const NameMap<V>& map) {
  std::string out;
  for (const auto& [name, value] : map) out += name + "=" + std::to_string(value) + " ";
  return out;
}

TEST(NameMap, IteratesInByteOrderWhateverTheInsertionOrder) {
  struct Case {
    std::vector<std::string_view> inserted;
    std::string expected;
  };
  const Case cases[] = {
      {{"width", "height", "x"}, "height=1 width=0 x=2 "},
      // A prefix sorts first; '-' (0x2d) before digits and letters.
      {{"a1", "a-1", "a", "ab"}, "a=2 a-1=1 a1=0 ab=3 "},
      // Bytes, not letters: upper case first, bytes above 0x7f last.
      {{"\xc3\xa9t\xc3\xa9", "b", "B", "A"}, "A=3 B=2 b=1 \xc3\xa9t\xc3\xa9=0 "},
      {{"z", "y", "x", "w"}, "w=3 x=2 y=1 z=0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    NameMap<int> map;
    for (std::size_t i = 0; i < c.inserted.size(); ++i) map.emplace(c.inserted[i], static_cast<int>(i));
    EXPECT_EQ(listed(map), c.expected);
    for (std::string_view name : c.inserted) EXPECT_TRUE(map.contains(name)) << name;
  }
}

TEST(NameMap, InsertionKeepsOrReplacesAsAnOrderedMapDoes) {
  NameMap<std::string> map{{"b", "first"}, {"a", "x"}, {"b", "second"}};
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("b"), "first");

  // A present key leaves the argument untouched, through `emplace` too.
  std::string kept = "not taken";
  EXPECT_FALSE(map.emplace("a", std::move(kept)).second);
  EXPECT_EQ(kept, "not taken");
  EXPECT_FALSE(map.try_emplace(std::string("a"), "y").second);
  EXPECT_EQ(map.at("a"), "x");

  EXPECT_FALSE(map.insert_or_assign("a", "z").second);
  EXPECT_EQ(map.at("a"), "z");
  EXPECT_TRUE(map.insert_or_assign("c", "new").second);
  EXPECT_EQ(map["d"], "");
  EXPECT_EQ(map.size(), 4u);

  EXPECT_EQ(map.erase("missing"), 0u);
  EXPECT_EQ(map.erase("b"), 1u);
  EXPECT_EQ(map.find("b"), map.end());
  EXPECT_EQ(map.count("c"), 1u);
  EXPECT_EQ(map.lower_bound("b")->first, "c");
  std::string keys;
  for (const auto& [name, value] : map) keys += name;
  EXPECT_EQ(keys, "acd");
}

TEST(NameMap, MergeReplacesOwnEntriesAndTheLastOfEqualKeysWins) {
  using Entries = std::vector<std::pair<NameKey, int>>;
  const auto merge = [](NameMap<int>& map, Entries entries) {
    map.merge_replacing(entries.size(), [&](std::size_t i) {
      return NameMap<int>::Incoming{entries[i].first, entries[i].second};
    });
  };
  NameMap<int> map{{"b", 1}, {"d", 2}, {"f", 3}};
  merge(map, {{"a", 10}, {"d", 11}, {"e", 12}, {"e", 13}, {"g", 14}, {"g", 15}});
  EXPECT_EQ(listed(map), "a=10 b=1 d=11 e=13 f=3 g=15 ");

  NameMap<int> empty;
  merge(empty, {{"x", 1}, {"x", 2}});
  EXPECT_EQ(listed(empty), "x=2 ");
  merge(map, {});
  EXPECT_EQ(map.size(), 6u);
}

// A run of ascending keys, merged once: its keys move in or are copied from
// views, an equal key replaces the map's entry, and the map's own entries
// keep their values and order around the run.
TEST(NameMap, SortedRunMergesOnceAndReplacesEqualKeys) {
  struct Case {
    std::vector<std::pair<std::string_view, int>> own;
    std::vector<std::string_view> run;
    std::string expected;
  };
  const Case cases[] = {
      // Interleaved, with equal keys at the front, inside and at the end.
      {{{"b", 1}, {"d", 2}, {"f", 3}}, {"a", "b", "c", "f", "g"}, "a=10 b=11 c=12 d=2 f=13 g=14 "},
      // Every own key before the run: appended.
      {{{"a", 1}, {"b", 2}}, {"c", "d"}, "a=1 b=2 c=10 d=11 "},
      // Every own key after the run.
      {{{"x", 1}, {"y", 2}}, {"a", "b"}, "a=10 b=11 x=1 y=2 "},
      // The run ends on the map's last key, which it replaces.
      {{{"a", 1}, {"m", 2}}, {"b", "m"}, "a=1 b=10 m=11 "},
      {{}, {"p", "q"}, "p=10 q=11 "},
      {{{"a", 1}}, {}, "a=1 "},
      {{}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    NameMap<int> by_move;
    NameMap<int> by_view;
    for (const auto& [name, value] : c.own) {
      by_move.emplace(name, value);
      by_view.emplace(name, value);
    }
    std::vector<NameKey> keys(c.run.begin(), c.run.end());
    std::vector<int> values;
    for (std::size_t i = 0; i < c.run.size(); ++i) values.push_back(10 + static_cast<int>(i));
    std::vector<int> copied = values;
    std::size_t moved = 0;
    by_move.merge_sorted_run(keys.size(), [&] {
      const std::size_t i = moved++;
      return NameMap<int>::Incoming{keys[i], values[i]};
    });
    struct Viewed {
      std::string_view key;
      int& value;
    };
    std::size_t viewed = 0;
    by_view.merge_sorted_run(c.run.size(), [&] {
      const std::size_t i = viewed++;
      return Viewed{c.run[i], copied[i]};
    });
    EXPECT_EQ(listed(by_move), c.expected);
    EXPECT_EQ(listed(by_view), c.expected);
    for (const auto& [name, value] : c.own) EXPECT_TRUE(by_move.contains(name)) << name;
    // A long key, kept on the heap, moves into the map whole.
    if (c.run.empty()) continue;
    const std::string long_name(40, 'z');
    NameKey long_key(long_name);
    int value = 99;
    by_move.merge_sorted_run(1, [&] { return NameMap<int>::Incoming{long_key, value}; });
    EXPECT_EQ(by_move.at(long_name), 99);
  }
}

TEST(NameMap, TakeRemovesWhatItTakesAndKeepsTheOrder) {
  NameMap<std::string> map{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  std::vector<std::pair<std::string, std::string>> taken;
  EXPECT_EQ(map.take_if([&](std::pair<NameKey, std::string>& entry) {
    if (entry.first != "b" && entry.first != "d") return false;
    taken.emplace_back(entry.first, std::move(entry.second));
    return true;
  }),
            2u);
  EXPECT_EQ(taken, (std::vector<std::pair<std::string, std::string>>{{"b", "2"}, {"d", "4"}}));
  std::string left;
  for (const auto& [name, value] : map) left += name + value;
  EXPECT_EQ(left, "a1c3");
  EXPECT_EQ(erase_if(map, [](const auto& entry) { return entry.first == "a"; }), 1u);
  EXPECT_EQ(map.size(), 1u);
}

// A value too large for an entry: its map keeps each in a node of its own.
struct Large {
  Large() = default;
  explicit Large(std::string text) : text(std::move(text)) {}
  std::string text;
  char padding[64] = {};
  bool operator==(const Large& other) const { return text == other.text; }
};
static_assert(NameMap<Large>::kBoxed && !NameMap<std::string>::kBoxed);

std::string listed(const NameMap<Large>& map) {
  std::string out;
  for (const auto& [name, value] : map) out += name + "=" + value.text + " ";
  return out;
}

// The sanitizer build shows a node freed twice or never: a copy sharing
// nodes, an erase or merge that drops one without freeing it.
TEST(NameMap, ABoxedMapOwnsItsNodesThroughCopiesMovesAndErases) {
  NameMap<Large> map;
  for (std::string_view name : {"c", "a", "d", "b"}) map.emplace(name, Large{std::string(name) + "1"});
  EXPECT_EQ(listed(map), "a=a1 b=b1 c=c1 d=d1 ");

  NameMap<Large> copy = map;
  copy.at("a").text = "changed";
  EXPECT_EQ(map.at("a").text, "a1");
  EXPECT_NE(&copy.at("b"), &map.at("b"));
  EXPECT_FALSE(copy == map);
  copy.at("a").text = "a1";
  EXPECT_TRUE(copy == map);

  NameMap<Large> assigned{{"z", Large{"z1"}}};
  assigned = copy;
  EXPECT_EQ(listed(assigned), listed(map));
  NameMap<Large> moved = std::move(copy);
  EXPECT_TRUE(copy.empty());
  EXPECT_EQ(listed(moved), listed(map));
  assigned = std::move(moved);
  EXPECT_EQ(listed(assigned), listed(map));

  NameMap<Large>::const_iterator found = map.find("c");
  EXPECT_TRUE(found == map.lower_bound("bb"));
  EXPECT_EQ(found - map.begin(), 2);
  EXPECT_EQ(map.erase(found)->first, "d");
  EXPECT_EQ(erase_if(map, [](const auto& entry) { return entry.first == "a"; }), 1u);
  map.insert_or_assign("b", Large{"b2"});
  EXPECT_EQ(listed(map), "b=b2 d=d1 ");
}

// A boxed map's search compares the keys' first eight bytes kept in its
// entries and reads a node only where they are the same: names that share
// them ("layoutinfo-h", "layoutinfo-v"), that are shorter than eight bytes,
// or that are a prefix of another, are found, missed and placed as an
// ordered map places them, by every way in and through every way of
// filling the map.
TEST(NameMap, ABoxedMapFindsAndPlacesNamesThatShareTheirFirstEightBytes) {
  const std::vector<std::string> names{"layoutinfo-v", "layoutinfo-h", "layoutinfo", "layoutin", "layout",
                                       "layoutinfo-h-at-own-height", "x", "implicit-layoutinfo-v",
                                       "implicit-layoutinfo-h", "preferred-width", "preferred-height", "a",
                                       std::string("layout\0", 7), "z-long-name-beyond-thirty-one-bytes-on-heap"};
  const std::vector<std::string> absent{"layoutinfo-", "layoutinfo-w", "layouti", "", "y", "preferred", "b",
                                        "z-long-name-beyond-thirty-one-bytes-on-heaq"};
  struct Fill {
    const char* how;
    std::size_t rotation;
  };
  for (const Fill fill : {Fill{"one by one", 0}, Fill{"one by one, rotated", 5}, Fill{"copied", 3}}) {
    SCOPED_TRACE(fill.how);
    std::vector<std::string> order = names;
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(fill.rotation), order.end());
    NameMap<Large> boxed;
    NameMap<int> in_line;
    std::map<std::string, int> expected;
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_TRUE(boxed.try_emplace(order[i], Large{order[i]}).second) << order[i];
      EXPECT_FALSE(boxed.try_emplace(order[i], Large{"again"}).second) << order[i];
      in_line.emplace(order[i], static_cast<int>(i));
      expected.emplace(order[i], static_cast<int>(i));
    }
    if (std::string_view(fill.how) == "copied") boxed = NameMap<Large>(boxed);
    std::string expected_order;
    for (const auto& [name, value] : expected) expected_order += name + "=" + name + " ";
    EXPECT_EQ(listed(boxed), expected_order);
    for (const std::string& name : names) {
      ASSERT_NE(boxed.find(name), boxed.end()) << name;
      EXPECT_EQ(boxed.find(name)->second.text, name);
      EXPECT_EQ(in_line.at(name), expected.at(name));
    }
    for (const std::string& name : absent) {
      EXPECT_FALSE(boxed.contains(name)) << name;
      auto bound = expected.lower_bound(name);
      auto found = boxed.lower_bound(name);
      if (bound == expected.end())
        EXPECT_EQ(found, boxed.end()) << name;
      else
        EXPECT_EQ(found->first, bound->first) << name;
    }
    // Erased and inserted again between names that share their words.
    EXPECT_EQ(boxed.erase("layoutinfo-h"), 1u);
    EXPECT_FALSE(boxed.contains("layoutinfo-h"));
    EXPECT_TRUE(boxed.contains("layoutinfo-h-at-own-height"));
    boxed.insert_or_assign("layoutinfo-h", Large{"back"});
    EXPECT_EQ(boxed.at("layoutinfo-h").text, "back");
    EXPECT_EQ(std::next(boxed.find("layoutinfo-h"))->first, "layoutinfo-h-at-own-height");
  }
}

TEST(NameMap, ReleasedEntriesPassToAnotherMapInPlace) {
  struct Case {
    std::vector<std::string_view> own;
    std::string expected;
  };
  const Case cases[] = {
      // Merged, replacing the map's own entry of one key.
      {{"a", "x-d", "z"}, "a=own x-b=b1 x-d=d1 z=own "},
      // Appended past the map's last key.
      {{"m"}, "m=own x-b=b1 x-d=d1 "},
  };
  for (const bool copied_keys : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.expected + (copied_keys ? " copied keys" : " moved keys"));
      NameMap<Large> from;
      for (std::string_view name : {"a", "b", "c", "d", "e"}) from.emplace(name, Large{std::string(name) + "1"});
      std::vector<NameMap<Large>::value_type*> released;
      EXPECT_EQ(from.release_if([&](NameMap<Large>::value_type& entry) {
        if (entry.first != "b" && entry.first != "d" && entry.first != "e") return false;
        released.push_back(&entry);
        return true;
      }),
                3u);
      EXPECT_EQ(listed(from), "a=a1 c=c1 ");
      // One that no map adopts.
      NameMap<Large>::destroy_released(released.back());
      released.pop_back();

      NameMap<Large> into;
      for (std::string_view name : c.own) into.emplace(name, Large{"own"});
      std::vector<NameKey> keys{"x-b", "x-d"};
      const std::vector<const Large*> values{&released[0]->second, &released[1]->second};
      std::size_t next = 0;
      if (copied_keys) {
        struct Given {
          const NameKey& key;
          NameMap<Large>::value_type* entry;
        };
        into.adopt_sorted_run(keys.size(), [&] {
          const std::size_t i = next++;
          return Given{keys[i], released[i]};
        });
        EXPECT_EQ(keys[1], "x-d");
      } else {
        struct Given {
          NameKey& key;
          NameMap<Large>::value_type* entry;
        };
        into.adopt_sorted_run(keys.size(), [&] {
          const std::size_t i = next++;
          return Given{keys[i], released[i]};
        });
      }
      EXPECT_EQ(listed(into), c.expected);
      EXPECT_EQ(&into.at("x-b"), values[0]);
      EXPECT_EQ(&into.at("x-d"), values[1]);
    }
  }
}

// Names on both sides of the inline limit, and ones that differ only past it
// or only in length, so that a key that read its bytes from the wrong place
// or cut them at the limit shows. Comparisons go eight bytes at a time: names
// that differ in the first or last byte of such a word or in the few bytes
// past the last whole one, a zero byte against the end of the shorter name,
// and bytes above 0x7f, which would sort first if read as signed.
const std::string kAtLimit(NameKey::kInline, 'a');
const std::string kNames[] = {
    "",
    "x",
    std::string("a\0b", 3),
    std::string("a\0", 2),
    "a",
    "\xc3\xa9t\xc3\xa9",
    "abcdefg",
    "abcdefh",
    "abcdefgh",
    "abcdefgi",
    "bbcdefgh",
    "abcdefgh\xff",
    std::string("abcdefgh\0", 9),
    "abcdefghijk",
    "abcdefghijl",
    "abcdefghzjk",
    "abcdefgh-1-layoutinfo",
    "abcdefgh-1-layoutinfo-h",
    "abcdefgh-2-layoutinfo",
    kAtLimit.substr(1),
    kAtLimit,
    kAtLimit + "a",
    kAtLimit + "b",
    kAtLimit.substr(1) + "b",
    std::string(200, 'z'),
};

TEST(NameKey, KeepsEveryNameWhole) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.size());
    NameKey key(name);
    EXPECT_EQ(key.view(), name);
    EXPECT_EQ(key.size(), name.size());

    NameKey copy(key);
    NameKey assigned("something else entirely, and longer than the limit");
    assigned = copy;
    NameKey& same = assigned;
    assigned = same;
    EXPECT_EQ(copy, name);
    EXPECT_EQ(assigned, name);
    // A copy owns its bytes: it outlives the original.
    auto original = std::make_unique<NameKey>(name);
    NameKey survivor(*original);
    original.reset();
    EXPECT_EQ(survivor, name);

    NameKey moved(std::move(copy));
    EXPECT_EQ(moved, name);
    EXPECT_TRUE(copy.empty());
    NameKey target("t");
    target = std::move(moved);
    EXPECT_EQ(target, name);
    EXPECT_TRUE(moved.empty());
    target.swap(survivor);
    EXPECT_EQ(target, name);
  }
}

// A key in line hashes its words with the bytes past the name masked off:
// a key that held a longer name before, or was moved from, keeps stale bytes
// there, and must still hash as the name's text does. Distinct names of the
// table hash apart (they differ in a byte, in length, or only past the limit).
TEST(NameKey, HashesAsItsTextDoes) {
  std::vector<std::size_t> hashes;
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.size());
    const std::size_t expected = NameKey::hash_of(name);
    EXPECT_EQ(NameKey(name).hash(), expected);
    NameKey reused(kAtLimit);
    reused = NameKey(name);
    EXPECT_EQ(reused.hash(), expected);
    NameKey shrunk(kAtLimit);
    NameKey taken(std::move(shrunk));
    EXPECT_EQ(shrunk.hash(), NameKey::hash_of(""));
    shrunk = NameKey(name);
    EXPECT_EQ(shrunk.hash(), expected);
    hashes.push_back(expected);
  }
  std::sort(hashes.begin(), hashes.end());
  EXPECT_EQ(std::adjacent_find(hashes.begin(), hashes.end()), hashes.end());
}

TEST(NameKey, OrdersAsItsBytesDo) {
  for (const std::string& a : kNames)
    for (const std::string& b : kNames) {
      SCOPED_TRACE(a.size() * 1000 + b.size());
      const NameKey ka(a);
      const NameKey kb(b);
      EXPECT_EQ(ka == kb, a == b);
      EXPECT_EQ(ka < kb, a < b);
      EXPECT_EQ(ka < std::string_view(b), a < b);
      EXPECT_EQ(std::string_view(a) < kb, a < b);
      EXPECT_EQ(ka == b, a == b);
    }
  // A map of such keys iterates in that order, also after a copy whose
  // source is gone.
  auto source = std::make_unique<NameMap<int>>();
  for (std::size_t i = std::size(kNames); i-- > 0;) source->emplace(kNames[i], static_cast<int>(i));
  const NameMap<int> copy = *source;
  source.reset();
  std::vector<std::string> expected(std::begin(kNames), std::end(kNames));
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> listed;
  for (const auto& [name, value] : copy) listed.push_back(name.str());
  EXPECT_EQ(listed, expected);
  for (const std::string& name : kNames) EXPECT_TRUE(copy.contains(name)) << name.size();
}

// A joined key is the joined text, on either side of the length a key holds
// in line, whatever the key it is assigned over held.
TEST(NameKey, JoinsAsTheTextDoes) {
  // Parts of each width the join copies by, around its steps, and joins on
  // either side of the length a key holds in line.
  const std::string ids[] = {"rectangle-123", "", "a", "tex", "text", "text-12", "text-123", "rectangle-12345",
                             "rectangle-123456", "optimized-rectangle-12-345678", "optimized-rectangle-12-3456789"};
  const std::string tails[] = {"", "x", "xyz", "wide", "layoutinfo-h", "layoutinfo-h-1234", "layoutinfo-h-12345678",
                               "layoutinfo-h-123456789", std::string(40, 'y')};
  for (const std::string& id : ids) {
    for (const std::string& tail : tails) {
      SCOPED_TRACE(id + "|" + tail);
      const std::string expected = id + "-" + tail;
      NameKey key = NameKey::joined(id, '-', tail);
      EXPECT_EQ(key.view(), expected);
      EXPECT_EQ(key.hash(), NameKey::hash_of(expected));
      NameKey over(kAtLimit + "zz");
      over = NameKey::joined(id, '-', tail);
      EXPECT_EQ(over, NameKey(expected));
    }
  }
}

// The words of a key order as its bytes do: the first three words tie
// exactly for names alike in their first 24 bytes, and otherwise decide as a
// comparison of the texts would. Read from a key that held a longer name
// before, the bytes past the name count as zero.
TEST(NameKey, OrderWordsAreTheBytesZeroPadded) {
  for (const std::string& name : kNames) {
    SCOPED_TRACE(name.size());
    NameKey reused(kAtLimit);
    reused = NameKey(name);
    for (std::size_t index = 0; index < 4; ++index) {
      std::uint64_t expected = 0;
      for (std::size_t i = 0; i < 8; ++i) {
        const std::size_t at = 8 * index + i;
        expected = (expected << 8) | (at < name.size() ? static_cast<unsigned char>(name[at]) : 0u);
      }
      EXPECT_EQ(NameKey(name).order_word(index), expected) << index;
      EXPECT_EQ(reused.order_word(index), expected) << index;
    }
  }
  for (const std::string& a : kNames)
    for (const std::string& b : kNames) {
      const NameKey ka(a), kb(b);
      const auto words = [](const NameKey& k) { return std::tuple(k.order_word(0), k.order_word(1), k.order_word(2)); };
      if (words(ka) != words(kb)) {
        EXPECT_EQ(words(ka) < words(kb), a < b) << a.size() << " " << b.size();
      }
    }
}

// Entries move on insertion; builds with assertions stop an iterator that is
// used after one instead of letting it read a neighbour.
TEST(NameMapDeathTest, AnIteratorKeptAcrossAnInsertionStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked only with assertions";
#else
  const auto use_after_insertion = [] {
    NameMap<int> map{{"b", 1}};
    auto kept = map.find("b");
    map.emplace("c", 2);
    return kept->second;
  };
  EXPECT_DEATH(use_after_insertion(), "");
  // Also where the values stay in nodes of their own.
  const auto boxed_after_insertion = [] {
    NameMap<Large> map{{"b", Large{"b"}}};
    auto kept = map.find("b");
    map.emplace("c", Large{"c"});
    return kept->second.text;
  };
  EXPECT_DEATH(boxed_after_insertion(), "");
#endif
}

// Builds with assertions move the values on every change too, so that the
// address sanitizer stops a reference kept across one, also into a map whose
// values stay in nodes of their own.
TEST(NameMapDeathTest, AValueKeptAcrossAnInsertionIsFreed) {
#if defined(NDEBUG) || !defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "checked only with assertions and the address sanitizer";
#else
  const auto inline_value = [] {
    NameMap<std::string> map{{"b", "a long value, out of the string itself"}};
    const std::string& kept = map.at("b");
    map.emplace("a", "x");
    return kept.size();
  };
  const auto boxed_value = [] {
    NameMap<Large> map{{"b", Large{"b"}}};
    const Large& kept = map.at("b");
    map.emplace("c", Large{"c"});
    return kept.text.size();
  };
  EXPECT_DEATH(inline_value(), "use-after-free");
  EXPECT_DEATH(boxed_value(), "use-after-free");
#endif
}

// A run is trusted to ascend; builds with assertions stop one that does not,
// which would otherwise leave the map out of order.
TEST(NameMapDeathTest, ARunOutOfOrderStops) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked only with assertions";
#else
  const auto merge_out_of_order = [] {
    NameMap<int> map{{"m", 1}};
    std::vector<NameKey> keys{"b", "a"};
    std::vector<int> values{1, 2};
    std::size_t i = 0;
    map.merge_sorted_run(keys.size(), [&] {
      const std::size_t at = i++;
      return NameMap<int>::Incoming{keys[at], values[at]};
    });
  };
  EXPECT_DEATH(merge_out_of_order(), "do not ascend");
#endif
}

}  // namespace
}  // namespace i_tarno_compiler
