/*
 * Checks the item maps that walk a set of source tables into destinations. The many-to-one map
 * flags each item as first or last of one shared destination. The many-to-many map selects table
 * and collection pairs, names collections, checks that destinations differ, compares maps and
 * loads them from session keys. Each map is wired to a source set and a destination set, and
 * SelectItem then switches both to one item.
 */
#include "session/item_map_options.h"

#include <gtest/gtest.h>

#include "convert_session_test_doubles.h"
#include "engine/engine_error.h"
#include "session/dest_options.h"
#include "session/source_set_options.h"

namespace velmora {
namespace {

using testing::MemoryTables;
using testing::TFakeCollectionColumnOptions;
using testing::TFakeCollectionDestOptions;
using testing::TFakeCollectionsContainOptions;
using testing::TFakeTableSourceOptions;

// The memory tables are shared process-wide, so they are cleared, then refilled with tables a, b
// and c, each with columns id and v and one row.
class ItemMapTest : public ::testing::Test {
 protected:
  ItemMapTest() {
    MemoryTables().clear();
    for (const char* name : {"a", "b", "c"}) {
      MemoryTables()[name] = {{"id", "v"}, {{"1", "x"}}};
    }
  }

  // The source set takes ownership of a fake table source and a schema choice, and starts with the
  // given tables selected.
  std::unique_ptr<TNItemSourceSetOptions> SourceSet(const std::string& setType, std::vector<std::string> tables) {
    auto set = std::make_unique<TNItemSourceSetOptions>("Table", setType, std::make_unique<TFakeTableSourceOptions>(),
                                                        std::make_unique<TSchemaChoiceOptions>());
    set->SourceChoice().Items.SelectedItems = std::move(tables);
    return set;
  }
};

TEST_F(ItemMapTest, ManyToOneFlagsOfThreeTables) {
  auto sources = SourceSet("SetTypeNTo1", {"a", "b", "c"});
  T1ItemDestSetOptions dests("MongoCollection", std::make_unique<TFakeCollectionDestOptions>());
  TNTo1ItemMapOptions map;
  map.SetSourceSet(*sources);
  map.SetDestSet(dests);
  ASSERT_EQ(map.ItemCount(), 3);
  const struct {
    bool first;
    bool last;
  } expected[] = {{true, false}, {false, false}, {false, true}};
  // With three tables only the first item is first and only the third is last; each selection
  // points the source at its table name.
  for (int i = 0; i < 3; ++i) {
    map.SelectItem(i);
    EXPECT_TRUE(dests.DestOptions().IsNTo1());
    EXPECT_EQ(dests.DestOptions().IsFirstItem(), expected[i].first) << i;
    EXPECT_EQ(dests.DestOptions().IsLastItem(), expected[i].last) << i;
    EXPECT_EQ(sources->SourceOptions().ItemName(), std::string(1, static_cast<char>('a' + i)));
  }
}

TEST_F(ItemMapTest, ManyToOneWithOneTableIsFirstAndLast) {
  auto sources = SourceSet("SetTypeNTo1", {"b"});
  T1ItemDestSetOptions dests("MongoCollection", std::make_unique<TFakeCollectionDestOptions>());
  TNTo1ItemMapOptions map;
  map.SetSourceSet(*sources);
  map.SetDestSet(dests);
  map.SelectItem(0);
  EXPECT_TRUE(dests.DestOptions().IsFirstItem());
  EXPECT_TRUE(dests.DestOptions().IsLastItem());
}

class NToNMapTest : public ItemMapTest {
 protected:
  NToNMapTest()
      : sources_(SourceSet("SetTypeNToN", {"a", "b", "c"})),
        dests_("MongoCollection", std::make_unique<TFakeCollectionDestOptions>(),
               std::make_unique<TFakeCollectionsContainOptions>()),
        map_(std::make_unique<TTableItemMapSourceColumnOptions>(), std::make_unique<TFakeCollectionColumnOptions>()) {
    map_.SetSourceSet(*sources_);
    map_.SetDestSet(dests_);
  }
  std::string Collection() { return static_cast<TFakeCollectionDestOptions&>(dests_.DestOptions()).Collection; }

  std::unique_ptr<TNItemSourceSetOptions> sources_;
  TNItemDestSetOptions dests_;
  TNToNItemMapOptions map_;
};

TEST_F(NToNMapTest, SelectedItemsOnly) {
  // Each item is a selected flag, a table and a collection. Only the two selected items count, so
  // position 1 maps back to c at index 2. Position 2 is out of range and throws with the method
  // and index in its message.
  map_.Items() = {{true, "a", "A"}, {false, "b", "B"}, {true, "c", "C"}};
  EXPECT_EQ(map_.ItemCount(), 2);
  EXPECT_EQ(map_.GetOriginIndex(0), 0);
  EXPECT_EQ(map_.GetOriginIndex(1), 2);
  try {
    map_.GetOriginIndex(2);
    FAIL() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "TNToNItemMapOptions.GetOriginIndex(2)");
  }
  // Selecting an item sets the source table, the collection and the destination columns' table
  // list together.
  map_.SelectItem(1);
  EXPECT_EQ(sources_->SourceOptions().ItemName(), "c");
  EXPECT_EQ(Collection(), "C");
  EXPECT_EQ(static_cast<TFakeCollectionColumnOptions&>(map_.DestColumnOptions()).selected,
            (std::vector<std::string>{"c"}));
}

TEST_F(NToNMapTest, ToBeCreatedInAnyCaseIsNamedAfterTheTable) {
  // "To be created" in any case, and an empty name, all give a collection named after the table.
  map_.Items() = {{true, "a", "TO BE CREATED"}, {true, "b", "to be created"}, {true, "c", ""}};
  for (int i = 0; i < 3; ++i) {
    map_.SelectItem(i);
    EXPECT_EQ(Collection(), std::string(1, static_cast<char>('a' + i)));
  }
}

struct DistinctCase {
  const char* name;
  TItemMapItems items;
  bool distinct;
};

class NToNDistinctTest : public NToNMapTest, public ::testing::WithParamInterface<DistinctCase> {};

TEST_P(NToNDistinctTest, ItemsRunApartOnlyWithACollectionEach) {
  // Collections compare ignoring case and trailing blanks, and a to-be-created collection counts
  // under its table's name. Unselected items are not checked.
  map_.Items() = GetParam().items;
  EXPECT_EQ(map_.DestinationsDistinct(), GetParam().distinct);
}

INSTANTIATE_TEST_SUITE_P(
    Items, NToNDistinctTest,
    ::testing::Values(DistinctCase{"EachItsOwn", {{true, "a", "A"}, {true, "b", "B"}, {true, "c", "C"}}, true},
                      DistinctCase{"SameNameInAnotherCase", {{true, "a", "Orders"}, {true, "b", "ORDERS "}}, false},
                      DistinctCase{"NamedAfterAnotherTable", {{true, "a", "To Be Created"}, {true, "b", "a"}}, false},
                      DistinctCase{"UnselectedItemsDoNotCount", {{true, "a", "X"}, {false, "b", "X"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NToNMapTest, UnresolvedNameIsLoggedAndKept) {
  // A name that cannot be resolved is logged as an error and kept as the collection name.
  map_.Items() = {{true, "a", "unresolvable"}};
  testing::LogCapture log;
  map_.SelectItem(0);
  EXPECT_EQ(Collection(), "unresolvable");
  EXPECT_TRUE(log.Has("[error]\tcannot resolve unresolvable"));
}

TEST_F(NToNMapTest, WithoutMapColumnsEachTableConvertsAllItsColumns) {
  map_.Items() = {{true, "a", "A"}};
  TSourceOptions& source = sources_->SourceOptions();
  source.ColumnIndexes = {1};
  source.ColumnNames = {"v"};
  source.MapColumns = false;
  // With MapColumns off, selecting the item clears the chosen columns, and the next PrepareConvert
  // takes every column of the table. With it on, the choice of v survives.
  map_.SelectItem(0);
  EXPECT_TRUE(source.ColumnIndexes.empty());
  source.PrepareConvert();
  EXPECT_EQ(source.ColumnNames, (std::vector<std::string>{"id", "v"}));

  source.ColumnIndexes = {1};
  source.ColumnNames = {"v"};
  source.MapColumns = true;
  map_.SelectItem(0);
  EXPECT_EQ(source.ColumnNames, (std::vector<std::string>{"v"}));
}

TEST_F(NToNMapTest, MapsCompareByItemsInOrder) {
  auto otherSources = SourceSet("SetTypeNToN", {"a"});
  TNToNItemMapOptions other(std::make_unique<TTableItemMapSourceColumnOptions>(),
                            std::make_unique<TFakeCollectionColumnOptions>());
  map_.Items() = {{true, "a", "A"}, {false, "b", "B"}};
  other.Items() = {{true, "a", "A"}, {false, "b", "B"}};
  // Equals compares item by item in order. The flag, the table name and the collection name each
  // count, case included, and so does the number of items.
  EXPECT_TRUE(map_.Equals(other));
  const TItemMapItems changes[] = {
      {{true, "a", "A"}, {true, "b", "B"}},
      {{true, "a", "a"}, {false, "b", "B"}},
      {{true, "a", "A"}, {false, "B", "B"}},
      {{false, "b", "B"}, {true, "a", "A"}},
      {{true, "a", "A"}},
  };
  for (const auto& items : changes) {
    other.Items() = items;
    EXPECT_FALSE(map_.Equals(other));
  }
}

TEST_F(NToNMapTest, LoadingRebuildsItemsFromTheNames) {
  const IniFile ini = IniFile::FromText("[Convert]\r\nSelectedTables=a,\"b c\"\r\n");
  // The older SelectedTables key gives selected items with empty collections, and the quoted "b c"
  // is read as one name.
  map_.LoadFromIni(ini, "Convert");
  EXPECT_EQ(map_.Items(), (TItemMapItems{{true, "a", ""}, {true, "b c", ""}}));
  const IniFile withMaps =
      IniFile::FromText("[Convert]\r\nSelectedItems=a,b\r\nCollectionMaps=1;a;A|0;b;B|1;c;C\r\n");
  // With CollectionMaps, the entries flagged 1 become the items and the one flagged 0 is dropped.
  // So c is kept and b is not, even though SelectedItems names a and b. The load replaces the
  // items read before.
  map_.LoadFromIni(withMaps, "Convert");
  EXPECT_EQ(map_.Items(), (TItemMapItems{{true, "a", "A"}, {true, "c", "C"}}));
}

}  // namespace
}  // namespace velmora
