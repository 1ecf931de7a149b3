/*
 * Pins down how AnyMap behaves: a map from strings to Any values whose kind is chosen at
 * construction as ordered, unordered, or unordered with keys that ignore case. Several tests
 * repeat the same steps for all three kinds, since key lookup, equality and error messages depend
 * on the kind. Others cover maps that were moved from, iterators that belong to no map, and dotted
 * keys that descend through nested maps and vectors. Two tests are compiled only when
 * RELAY_VALUES_IN_TREE_FRAMEWORK is defined, because they expect exceptions that the installed
 * framework does not throw.
 */
#include <cppmicroservices/Any.h>
#include <cppmicroservices/AnyMap.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using cppmicroservices::Any;
using cppmicroservices::any_map;
using cppmicroservices::AnyMap;

std::vector<std::string> keysInOrder(const AnyMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) {
    keys.push_back(entry.first);
  }
  return keys;
}

// The mix of cases shows how keys are sorted: byte order puts "C" (67) before "a" (97), while an
// order that ignored case would put it last.
AnyMap withKeysCab(any_map::map_type type) {
  AnyMap map(type);
  map["C"] = 1;
  map["a"] = 2;
  map["b"] = 3;
  return map;
}

// A map built from a bare list of entries, with no type named, gets the kind that ignores case.
TEST(AnyMapKeys, DefaultMapIgnoresCase) {
  const AnyMap map{{"Bundle.Name", Any(std::string("n"))}};
  EXPECT_EQ(map.GetType(), any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  EXPECT_EQ(map.count("bundle.name"), 1u);
  EXPECT_EQ(map.at("BUNDLE.NAME").ToString(), "n");
}

TEST(AnyMapKeys, CaseSensitivityAndOrderByMapType) {
  struct Row {
    any_map::map_type type;
    bool ignoresCase;
  };
  for (const Row& row : {Row{any_map::ORDERED_MAP, false}, Row{any_map::UNORDERED_MAP, false},
                         Row{any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS, true}}) {
    SCOPED_TRACE(static_cast<int>(row.type));
    AnyMap map = withKeysCab(row.type);
    EXPECT_EQ(map.GetType(), row.type);
    EXPECT_EQ(map.size(), 3u);
    EXPECT_EQ(map.count("C"), 1u);
    // The map holds "C" and "a", so asking for "c" and "A" tests both directions: a lower-case
    // query for an upper-case key and the reverse.
    EXPECT_EQ(map.count("c"), row.ignoresCase ? 1u : 0u);
    EXPECT_EQ(map.count("A"), row.ignoresCase ? 1u : 0u);
    EXPECT_EQ(map.find("c") != map.end(), row.ignoresCase);
    if (row.ignoresCase) {
      EXPECT_EQ(map.at("c").ToString(), "1");
      // For the kind that ignores case this overwrites the entry stored as "C", going from 1 to
      // 10, instead of adding a fourth.
      map["c"] = 10;
      EXPECT_EQ(map.size(), 3u) << "a key differing only in case names the same entry";
      EXPECT_EQ(map.at("C").ToString(), "10");
    } else {
      EXPECT_THROW((void)map.at("c"), std::out_of_range);
    }
    EXPECT_THROW((void)map.at("missing"), std::out_of_range);
  }
  EXPECT_EQ(keysInOrder(withKeysCab(any_map::ORDERED_MAP)), (std::vector<std::string>{"C", "a", "b"}));
}

TEST(AnyMapKeys, InsertEmplaceEraseAndClear) {
  for (const auto type :
       {any_map::ORDERED_MAP, any_map::UNORDERED_MAP, any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) {
    SCOPED_TRACE(static_cast<int>(type));
    AnyMap map(type);
    EXPECT_TRUE(map.empty());
    auto inserted = map.insert({"one", Any(1)});
    EXPECT_TRUE(inserted.second);
    EXPECT_EQ(inserted.first->first, "one");
    // Inserting under an existing key reports false and keeps the old value, so "one" stays 1.
    // emplace follows the same rule below.
    EXPECT_FALSE(map.insert({"one", Any(2)}).second);
    EXPECT_EQ(map.at("one").ToString(), "1");

    auto emplaced = map.emplace("two", std::string("2"));
    EXPECT_TRUE(emplaced.second);
    EXPECT_EQ(emplaced.first->second.ToString(), "2");
    EXPECT_FALSE(map.emplace("two", 3).second);

    // Iterating a non-const map gives entries whose values can be replaced in place; no entry is
    // added, so the size stays 2.
    for (auto& entry : map) {
      entry.second = entry.first + "!";
    }
    EXPECT_EQ(map.at("one").ToString(), "one!");
    EXPECT_EQ(map.size(), 2u);

    EXPECT_EQ(map.erase("one"), 1u);
    // erase returns how many entries went, so repeating it for a key already gone gives 0 and no
    // error.
    EXPECT_EQ(map.erase("one"), 0u);
    EXPECT_EQ(map.size(), 1u);
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_TRUE(map.begin() == map.end());
  }
}

// Key spelling counts in a comparison even where lookups ignore case, so "k" and "K" make two such
// maps unequal. The kind of map counts too, even when the entries agree, and so does the value's
// type: 1 and 1L differ.
TEST(AnyMapKeys, EqualMapsHaveOneTypeAndTheSameKeysExactly) {
  struct Row {
    const char* name;
    AnyMap left;
    AnyMap right;
    bool equal;
  };
  const Row rows[] = {
      {"same content", AnyMap{{"k", Any(1)}}, AnyMap{{"k", Any(1)}}, true},
      {"keys differing in case", AnyMap{{"k", Any(1)}}, AnyMap{{"K", Any(1)}}, false},
      {"other value", AnyMap{{"k", Any(1)}}, AnyMap{{"k", Any(2)}}, false},
      {"other value type", AnyMap{{"k", Any(1)}}, AnyMap{{"k", Any(1L)}}, false},
      {"more entries", AnyMap{{"k", Any(1)}}, AnyMap{{"k", Any(1)}, {"j", Any(1)}}, false},
      {"ordered and unordered", AnyMap(any_map::ORDERED_MAP, {{"k", Any(1)}}),
       AnyMap(any_map::UNORDERED_MAP, {{"k", Any(1)}}), false},
      {"unordered and case-insensitive", AnyMap(any_map::UNORDERED_MAP, {{"k", Any(1)}}),
       AnyMap{{"k", Any(1)}}, false},
      {"both empty and ordered", AnyMap(any_map::ORDERED_MAP), AnyMap(any_map::ORDERED_MAP), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.left == row.right, row.equal);
    // Compared in both directions because a check that walked just the left map would find its
    // single "k" in the larger map and call the two equal.
    EXPECT_EQ(row.right == row.left, row.equal);
    EXPECT_EQ(row.left != row.right, !row.equal);
    // Maps wrapped in an Any have to compare exactly as the bare maps do.
    EXPECT_EQ(Any(row.left) == Any(row.right), row.equal);
  }
}

TEST(AnyMapKeys, AMissingKeyGivesTheContainersOutOfRange) {
  for (const auto& [type, message] :
       {std::pair(any_map::ORDERED_MAP, "map::at"), std::pair(any_map::UNORDERED_MAP, "unordered_map::at"),
        std::pair(any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS, "unordered_map::at")}) {
    SCOPED_TRACE(message);
    AnyMap map(type);
    // Selects the const overload of at, which has to fail with the same message as the non-const
    // one.
    const AnyMap& constMap = map;
    // The lambdas have different types, so they are wrapped in std::function to share one list.
    for (const auto& lookUp : {std::function<void()>([&] { (void)map.at("x"); }),
                               std::function<void()>([&] { (void)constMap.at("x"); }),
                               std::function<void()>([&] { (void)constMap.AtCompoundKey("x"); })}) {
      try {
        lookUp();
        ADD_FAILURE() << "no exception";
      } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), message);
      }
    }
  }
}

TEST(AnyMapMovedFrom, KeepsItsTypeAndTakesANewValue) {
  AnyMap source(any_map::ORDERED_MAP, {{"a", Any(1)}});
  AnyMap target(std::move(source));
  EXPECT_EQ(target.at("a").ToString(), "1");
  // The kind survives the move although the contents are gone, and asking for it does not throw.
  EXPECT_EQ(source.GetType(), any_map::ORDERED_MAP);
  source = AnyMap{{"z", Any(2)}};
  EXPECT_EQ(source.size(), 1u);
  // Finding "z" by "Z" shows that the assignment replaced the kind as well: the source was ordered
  // and sensitive to case before.
  EXPECT_EQ(source.at("Z").ToString(), "2");
  AnyMap copied(any_map::UNORDERED_MAP, {{"c", Any(3)}});
  AnyMap other(std::move(copied));
  // The same recovery by copy assignment, where the right-hand side stays usable.
  copied = other;
  EXPECT_EQ(copied.at("c").ToString(), "3");
}

#if defined(RELAY_VALUES_IN_TREE_FRAMEWORK)
// The installed framework crashes on these; the in-tree one refuses.
TEST(AnyMapMovedFrom, AnyOtherUseThrows) {
  AnyMap source{{"a", Any(1)}};
  AnyMap target(std::move(source));
  const AnyMap& constSource = source;
  // The uses run one after another on the same moved-from map, so each one has to throw without
  // bringing the map back to life. An entry that assigned to the source would spoil the ones after
  // it.
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"size", [&] { (void)source.size(); }},
      {"empty", [&] { (void)source.empty(); }},
      {"count", [&] { (void)source.count("a"); }},
      {"find", [&] { (void)constSource.find("a"); }},
      {"begin", [&] { (void)source.begin(); }},
      {"cend", [&] { (void)constSource.cend(); }},
      {"operator[]", [&] { source["a"] = 2; }},
      {"at", [&] { (void)constSource.at("a"); }},
      {"insert",
       [&] {
         source.insert({"b", Any(2)});
       }},
      {"emplace", [&] { source.emplace("b", Any(2)); }},
      {"erase", [&] { source.erase("a"); }},
      {"clear", [&] { source.clear(); }},
      {"operator== on the left", [&] { (void)(source == target); }},
      {"operator== on the right", [&] { (void)(target == source); }},
      {"copy", [&] { const AnyMap copy(constSource); }},
      {"AtCompoundKey", [&] { (void)constSource.AtCompoundKey("a"); }},
      {"as an Any", [&] { (void)Any(constSource).ToString(); }},
      {"moved again and used",
       [&] {
         // Moving a moved-from map does not throw by itself; the new map is just as unusable, and
         // its first use fails.
         AnyMap again(std::move(source));
         (void)again.size();
       }},
  };
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    try {
      use();
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "this any_map was moved from");
    }
  }
  EXPECT_TRUE(constSource.AtCompoundKey("a", Any(5)) == 5) << "the form that cannot throw gives the default";
  AnyMap self{{"a", Any(1)}};
  AnyMap& alias = self;
  self = std::move(alias);
  // The self-move does not restore the old content: the map reports the same error as other
  // moved-from maps, not a size of 1.
  EXPECT_THROW((void)self.size(), std::logic_error) << "a map moved into itself is moved from";
}
#endif

TEST(AnyMapKeys, CopiesAreIndependentAndComparable) {
  const AnyMap original(AnyMap::ORDERED_MAP, {{"a", Any(1)}, {"b", Any(std::string("x"))}});
  AnyMap copy = original;
  EXPECT_TRUE(copy == original);
  copy["a"] = 2;
  EXPECT_TRUE(copy != original);
  EXPECT_EQ(original.at("a").ToString(), "1");
  // A copy takes over the kind of its original, here ordered, instead of falling back to the
  // default one.
  EXPECT_EQ(copy.GetType(), AnyMap::ORDERED_MAP);
}

TEST(AnyMapKeys, AnUnknownMapTypeIsALogicError) {
  try {
    const AnyMap map(static_cast<any_map::map_type>(7));
    FAIL() << "made a map of type 7";
  } catch (const std::logic_error& e) {
    // The handler also catches subclasses such as std::out_of_range, so the dynamic type is
    // compared to insist on std::logic_error itself.
    EXPECT_TRUE(typeid(e) == typeid(std::logic_error)) << typeid(e).name();
    EXPECT_STREQ(e.what(), "invalid map type");
  }
}

TEST(AnyMapIterators, UsingAnInvalidIteratorThrows) {
  // One operation on a default-constructed iterator, which belongs to no map, with the message it
  // has to fail with. Both iterator types and both forms of increment have their own rows.
  struct Row {
    const char* use;
    std::function<void()> run;
    const char* message;
  };
  const char* const dereference = "cannot dereference an invalid iterator";
  const char* const increment = "cannot increment an invalid iterator";
  const Row rows[] = {
      {"*iter", [] { (void)*any_map::iter(); }, dereference},
      {"iter->", [] { (void)any_map::iter()->first; }, dereference},
      {"++iter",
       [] {
         any_map::iter it;
         ++it;
       },
       increment},
      {"iter++",
       [] {
         any_map::iter it;
         it++;
       },
       increment},
      {"*const_iter", [] { (void)*any_map::const_iter(); }, dereference},
      {"const_iter->", [] { (void)any_map::const_iter()->second; }, dereference},
      {"++const_iter",
       [] {
         any_map::const_iter it;
         ++it;
       },
       increment},
      {"const_iter++",
       [] {
         any_map::const_iter it;
         it++;
       },
       increment},
      {"const_iter from an invalid iter", [] { (void)*any_map::const_iter(any_map::iter()); }, dereference},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.use);
    try {
      row.run();
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_TRUE(typeid(e) == typeid(std::logic_error)) << typeid(e).name();
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

TEST(AnyMapIterators, InvalidIteratorsEqualEachOtherOnly) {
  EXPECT_TRUE(any_map::iter() == any_map::iter());
  EXPECT_FALSE(any_map::iter() != any_map::iter());
  EXPECT_TRUE(any_map::const_iter() == any_map::const_iter());
  EXPECT_TRUE(any_map::const_iter(any_map::iter()) == any_map::const_iter());
  for (const auto type :
       {any_map::ORDERED_MAP, any_map::UNORDERED_MAP, any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) {
    SCOPED_TRACE(static_cast<int>(type));
    // In an empty map begin equals end, yet both are still valid iterators and have to differ from
    // a default-constructed one.
    for (const bool filled : {false, true}) {
      AnyMap map(type);
      if (filled) {
        map["k"] = 1;
      }
      const AnyMap& constMap = map;
      // For the non-const iterator the invalid operand stands on the left here, because the
      // reverse order is the one expected to throw in
      // AValidIteratorComparedWithAnInvalidOneThrows. The const iterator allows a valid left side,
      // as the checks below show.
      EXPECT_FALSE(any_map::iter() == map.begin());
      EXPECT_TRUE(any_map::iter() != map.end());
      EXPECT_FALSE(constMap.begin() == any_map::const_iter());
      EXPECT_FALSE(constMap.end() == any_map::const_iter());
      EXPECT_FALSE(constMap.find("missing") == any_map::const_iter());
      // A failed search yields the map's own end, not an invalid iterator, so comparing with end
      // remains the way to test for a miss.
      EXPECT_TRUE(constMap.find("missing") == constMap.end());
      EXPECT_TRUE(any_map::const_iter(map.begin()) == constMap.begin());
    }
  }
}

#if defined(RELAY_VALUES_IN_TREE_FRAMEWORK)
// The installed framework crashes here; the in-tree one refuses.
TEST(AnyMapIterators, AValidIteratorComparedWithAnInvalidOneThrows) {
  AnyMap map{{"k", Any(1)}};
  // The end iterator points at no entry but still counts as valid, so it is refused in the same
  // way as begin.
  for (const auto& compare : {std::function<bool()>([&] { return map.begin() == any_map::iter(); }),
                              std::function<bool()>([&] { return map.end() != any_map::iter(); })}) {
    try {
      (void)compare();
      ADD_FAILURE() << "no exception";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ(e.what(), "cannot compare a valid iterator with an invalid one");
    }
  }
}
#endif

TEST(AnyMapIterators, ValidIteratorsWalkToTheEnd) {
  for (const auto type :
       {any_map::ORDERED_MAP, any_map::UNORDERED_MAP, any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS}) {
    SCOPED_TRACE(static_cast<int>(type));
    AnyMap map(type, {{"k", Any(1)}});
    auto it = map.begin();
    EXPECT_EQ(it->first, "k");
    EXPECT_EQ((*it).second.ToString(), "1");
    // The postfix form returns the old position while the iterator itself moves on; with a single
    // entry it lands on the end.
    const auto before = it++;
    EXPECT_TRUE(before == map.begin());
    EXPECT_TRUE(it == map.end());
    // The cast picks the const overload of begin, since the map itself is not const.
    any_map::const_iter constIt = static_cast<const AnyMap&>(map).begin();
    EXPECT_EQ(constIt->first, "k");
    EXPECT_TRUE(++constIt == static_cast<const AnyMap&>(map).end());
    // Ends of maps of different kinds never compare equal.
    const AnyMap other(type == any_map::ORDERED_MAP ? any_map::UNORDERED_MAP : any_map::ORDERED_MAP);
    EXPECT_FALSE(static_cast<const AnyMap&>(map).end() == other.end());
  }
}

// {"ax": {"component": {"name": "x"}, "relayFilters": [{"os": "linux"}, 5]}, "top": 1}
AnyMap nestedHeaders() {
  AnyMap filter;
  filter["os"] = std::string("linux");
  AnyMap component;
  component["name"] = std::string("x");
  AnyMap ax;
  ax["component"] = component;
  // Element 0 is a map and element 1 a number, so a dotted key can go on past the first but has to
  // stop at the second.
  ax["relayFilters"] = std::vector<Any>{Any(filter), Any(5)};
  AnyMap headers;
  headers["ax"] = ax;
  headers["top"] = 1;
  return headers;
}

// reachedFromTheEnd: a negative index that reaches the first element, a value for the form that
// throws and the default for the other.
enum class Outcome { value, reachedFromTheEnd, outOfRange, invalidArgument };

// Each row is looked up in two ways: by the form that throws and by the form that takes a default.
// The outcome tells which result or exception the first gives, and whether the second gives the
// value or the default.
TEST(AnyMapCompoundKey, DescendsThroughMapsAndVectors) {
  struct Row {
    const char* key;
    Outcome outcome;
    const char* json; // the value's JSON, or the exception's message
  };
  // With two elements, index -1 means 2 - 1 = 1 and gives 5, -2 means 0, the first element, and -3
  // falls before the start. "0x1" gives the first element because std::stoi stops at the "x" after
  // reading 0. An empty last part is looked up as an empty key in a map, but is an invalid number
  // in a vector. Rows with a null text leave the message open and check just the exception type.
  const Row rows[] = {
      {"top", Outcome::value, "1"},
      {"ax.component.name", Outcome::value, "\"x\""},
      {"AX.Component.NAME", Outcome::value, "\"x\""},
      {"ax.relayFilters.0.os", Outcome::value, "\"linux\""},
      {"ax.relayfilters.1", Outcome::value, "5"},
      {"ax.relayFilters", Outcome::value, "[{\"os\" : \"linux\"},5]"},
      // An index is read as std::stoi reads it, and a negative one counts from the end.
      {"ax.relayFilters.-1", Outcome::value, "5"},
      {"ax.relayFilters.01", Outcome::value, "5"},
      {"ax.relayFilters. 1", Outcome::value, "5"},
      {"ax.relayFilters.+1", Outcome::value, "5"},
      {"ax.relayFilters.1x", Outcome::value, "5"},
      {"ax.relayFilters.0x1", Outcome::value, "{\"os\" : \"linux\"}"},
      {"ax.relayFilters.2", Outcome::outOfRange, nullptr},
      {"ax.relayFilters.-3", Outcome::outOfRange, nullptr},
      {"ax.relayFilters.-2.os", Outcome::reachedFromTheEnd, "\"linux\""},
      {"ax.relayFilters.99999999999", Outcome::outOfRange, "stoi"},
      {"ax.relayFilters.x", Outcome::invalidArgument, "stoi"},
      {"ax.relayFilters.", Outcome::invalidArgument, "stoi"},
      {"ax.relayFilters.0.arch", Outcome::outOfRange, "unordered_map::at"},
      {"ax.missing", Outcome::outOfRange, "unordered_map::at"},
      {"missing", Outcome::outOfRange, "unordered_map::at"},
      {"missing.deeper", Outcome::outOfRange, "unordered_map::at"},
      {"ax.", Outcome::outOfRange, "unordered_map::at"},
      {"", Outcome::outOfRange, "unordered_map::at"},
      {"top.x", Outcome::invalidArgument, "Unsupported Any type at 'top' for dotted get"},
      {"ax.component.name.more", Outcome::invalidArgument, "Unsupported Any type at 'name' for dotted get"},
      {"ax.relayFilters.1.x", Outcome::invalidArgument, "Unsupported Any type at '1' for dotted get"},
  };
  const AnyMap headers = nestedHeaders();
  const Any fallback = std::string("fallback");
  // Returns the exception's message when its type fits the row, and otherwise the name of the type
  // thrown. That name begins with "std::", which lets the caller spot a wrong type even where no
  // message is given.
  const auto failure = [&](const Row& row) -> std::string {
    try {
      (void)headers.AtCompoundKey(row.key);
    } catch (const std::out_of_range& e) {
      return row.outcome == Outcome::outOfRange ? e.what() : "std::out_of_range";
    } catch (const std::invalid_argument& e) {
      return row.outcome == Outcome::invalidArgument ? e.what() : "std::invalid_argument";
    }
    return "no exception";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("'") + row.key + "'");
    if (row.outcome == Outcome::value || row.outcome == Outcome::reachedFromTheEnd) {
      EXPECT_EQ(headers.AtCompoundKey(row.key).ToJSON(), row.json);
      // The two forms part ways for "ax.relayFilters.-2.os": the throwing one finds "linux", the
      // other returns the default.
      EXPECT_EQ(headers.AtCompoundKey(row.key, fallback).ToJSON(),
                row.outcome == Outcome::value ? row.json : "\"fallback\"");
      continue;
    }
    const std::string message = failure(row);
    if (row.json) {
      EXPECT_EQ(message, row.json);
    } else {
      EXPECT_NE(message, "no exception");
      EXPECT_NE(message.rfind("std::", 0), 0u) << "wrong exception type: " << message;
    }
    // Whatever made the first form throw, be it a missing key, a bad index or a value that cannot
    // be entered, the second form answers with the default.
    EXPECT_EQ(headers.AtCompoundKey(row.key, fallback).ToString(), "fallback");
  }
  // An empty Any is a valid default, so a caller can ask for an optional key without handling an
  // exception.
  EXPECT_TRUE(headers.AtCompoundKey("missing", Any()).Empty());
}

// Each map on the path applies its own rule to its part of the key. The outer and inner maps are
// of different kinds but both sensitive to case, so a wrong case at either level fails.
TEST(AnyMapCompoundKey, CaseMattersInsideCaseSensitiveMaps) {
  AnyMap inner(AnyMap::ORDERED_MAP, {{"Name", Any(std::string("n"))}});
  const AnyMap outer(AnyMap::UNORDERED_MAP, {{"Outer", Any(inner)}});
  EXPECT_EQ(outer.AtCompoundKey("Outer.Name").ToString(), "n");
  EXPECT_THROW((void)outer.AtCompoundKey("outer.Name"), std::out_of_range);
  EXPECT_THROW((void)outer.AtCompoundKey("Outer.name"), std::out_of_range);
}

// The order of an unordered map is not fixed, so the expected text is built by walking the same
// map instead of being written out.
TEST(AnyMapFormat, UnorderedMapTextFollowsIterationOrder) {
  const AnyMap map = withKeysCab(any_map::UNORDERED_MAP_CASEINSENSITIVE_KEYS);
  std::string expected = "{";
  for (const auto& entry : map) {
    // The size is 1 while the text holds just the opening brace, so the first entry gets no comma
    // in front. An entry reads like "C : 1".
    expected += (expected.size() > 1 ? ", " : "") + entry.first + " : " + entry.second.ToString();
  }
  expected += "}";
  EXPECT_EQ(Any(map).ToString(), expected);
}

} // namespace
