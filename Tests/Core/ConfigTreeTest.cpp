/*
 * Checks the settings tree. A Node holds a key, an optional typed value that may carry a shared
 * ValueRange, and an ordered list of children whose keys may repeat. Paths split on '/'. A failed
 * Lookup hands back a placeholder node instead of throwing, while Require, EnsureValue and Store
 * on a placeholder throw with the texts checked here. CombineSections builds a tree of the base's
 * and the overlay's valued leaves, sharing those values and giving them the base's ranges.
 * CopyLeafValues copies leaf values instead of sharing them. Copies are deep but share ranges, and
 * moves empty the source.
 */
#include "Core/Config.h"
#include "Support/ConfigKeys.h"

#include <gtest/gtest.h>
#include <stdexcept>

using Util::Config::Node;

namespace
{
  // Runs f and returns the what() text of an Exception it throws. If f throws something else or
  // nothing, it returns a marker text instead, so a test can compare messages with EXPECT_EQ.
  template <typename Exception, typename F>
  std::string ThrownText(F&& f)
  {
    try
    {
      f();
    }
    catch (const Exception& e)
    {
      return e.what();
    }
    catch (...)
    {
      return "<other exception>";
    }
    return "<no exception>";
  }
}

TEST(ConfigTreeTest, LookupOfMissingPathGivesOneStablePlaceholder)
{
  Node root("Global");
  root.AddPath("Video");
  // The walk stops at the first missing part, so the placeholder's key is "Gamma", not "Extra".
  Node& placeholder = root.Lookup("Video/Gamma/Extra");
  EXPECT_TRUE(placeholder.Missing());
  EXPECT_EQ("Gamma", placeholder.Key());
  EXPECT_EQ("Node \"Gamma\" does not exist", ThrownText<std::range_error>([&] { placeholder.ReadAs<int>(); }));
  EXPECT_EQ(5, placeholder.ReadAsOr(5));
  EXPECT_EQ("Node \"Gamma\" does not exist", ThrownText<std::range_error>([&] { placeholder.Store(1); }));
  EXPECT_FALSE(placeholder.HasValue()) << "a failed store leaves the placeholder as it was";
  // Every failed lookup under Video/Gamma returns the same placeholder object, while Find reports
  // the miss as nullptr.
  EXPECT_EQ(&placeholder, &root.Lookup("Video/Gamma"));
  EXPECT_EQ(&placeholder, &static_cast<const Node&>(root).At("Video/Gamma/Other"));
  EXPECT_EQ(nullptr, root.Find("Video/Gamma"));

  // A real child added later wins over the old placeholder.
  root.StoreAt("Video/Gamma", 3);
  EXPECT_FALSE(root.Lookup("Video/Gamma").Missing());
  EXPECT_EQ(3, root.Lookup("Video/Gamma").ReadAs<int>());
  EXPECT_EQ((std::vector<std::string>{ "Video" }), ChildKeys(root)) << "placeholders are never children";
}

TEST(ConfigTreeTest, RequireAndEnsureValueErrorTexts)
{
  Node root("Global");
  // Require names the whole path it was given, unlike the placeholder, which names only the
  // missing part.
  EXPECT_EQ("Node \"A/B\" does not exist", ThrownText<std::range_error>([&] { root.Require("A/B"); }));
  Node& z = root.AddPath("X/Y/Z");
  // AddPath creates Z without a value, so EnsureValue throws logic_error rather than range_error.
  EXPECT_EQ("Node \"Z\" has no value", ThrownText<std::logic_error>([&] { z.EnsureValue(); }));
  EXPECT_EQ("Node \"Z\" has no value", ThrownText<std::logic_error>([&] { root.Require("X/Y/Z").ReadAs<bool>(); }));
  EXPECT_EQ("fallback", root.Lookup("X/Y/Z").ReadAsOr("fallback"));
}

TEST(ConfigTreeTest, EmptyPathNamesAChildWithAnEmptyKey)
{
  Node root("Global");
  EXPECT_EQ(nullptr, root.Find(""));
  EXPECT_TRUE(root.Lookup("").Missing());
  EXPECT_EQ("", root.Lookup("").Key());
  // The trailing slash leaves an empty last part, so the value goes to a child of a whose key is
  // empty.
  root.AddPath("a/").Store("empty key under a");
  EXPECT_EQ("empty key under a", root.Require("a/").ReadAs<std::string>());
}

TEST(ConfigTreeTest, AddPathReusesParentsAndShadowsTheLastPart)
{
  Node root("Global");
  Node& first = root.AddPath("X/Y/Z");
  EXPECT_FALSE(root.Require("X").HasValue());
  EXPECT_FALSE(root.Require("X/Y").HasValue());
  first.Store(1);
  // AddPath reuses X and Y but appends a new Z on each call. Lookups then find the later Z, while
  // FirstChild still gives the first.
  Node& second = root.AddPath("X/Y/Z");
  EXPECT_NE(&first, &second);
  second.Store(2);
  EXPECT_EQ(&second, root.Find("X/Y/Z"));
  EXPECT_EQ((std::vector<std::string>{ "X" }), ChildKeys(root));
  EXPECT_EQ((std::vector<std::string>{ "Z", "Z" }), ChildKeys(root.Require("X/Y")));
  EXPECT_EQ(1, root.Require("X/Y").FirstChild()->ReadAs<int>());
}

TEST(ConfigTreeTest, StoreKeepsTheRangeOnlyForTheSameType)
{
  Node root("Global");
  auto range = std::make_shared<Util::ValueRange>("Sound", std::vector<std::string>{});
  Node& text = root.AddPath("Text");
  text.Store("7");
  text.GetValue()->SetRange(range);
  // Storing another type replaces the value and drops its range. Storing the same type writes into
  // the shared value and keeps the range.
  text.Store(5);
  EXPECT_TRUE(text.GetValue()->Is<int>());
  EXPECT_EQ(nullptr, text.GetValue()->Range());
  EXPECT_EQ("5", text.ReadAs<std::string>());

  auto intRange = std::make_shared<Util::ValueRange>("Sound", 0, 10, std::vector<int>{});
  Node& number = root.AddPath("Number");
  number.Store(7);
  number.GetValue()->SetRange(intRange);
  auto shared = number.GetValue();
  number.Store(5);
  EXPECT_EQ(shared, number.GetValue()) << "stored in place";
  EXPECT_EQ(intRange, number.GetValue()->Range());
}

TEST(ConfigTreeTest, CopyIsDeepAndSharesRanges)
{
  Node source("Global");
  Util::Config::DeclareSetting<int>(source, "Volume", 100, "Sound", 0, 200, {});
  source.AddPath("scud/Volume").Store(50);
  source.AddPath("Dup").Store(1);
  source.AddPath("Dup").Store(2);

  Node copy(source);
  // Duplicate keys survive the copy in order, and Require returns the last Dup, whose value is 2.
  EXPECT_EQ((std::vector<std::string>{ "Volume", "scud", "Dup", "Dup" }), ChildKeys(copy));
  EXPECT_NE(source.Require("Volume").GetValue(), copy.Require("Volume").GetValue());
  EXPECT_EQ(source.Require("Volume").GetValue()->Range(), copy.Require("Volume").GetValue()->Range());
  EXPECT_EQ(2, copy.Require("Dup").ReadAs<int>());
  copy.Require("Volume").Store(10);
  copy.Require("scud/Volume").Store(11);
  EXPECT_EQ(100, source.Require("Volume").ReadAs<int>());
  EXPECT_EQ(50, source.Require("scud/Volume").ReadAs<int>());

  Node assigned("Other");
  assigned.AddPath("Gone");
  // Assignment takes the source's key and children and discards the target's own. Self-assignment
  // leaves the four children as they are.
  assigned = source;
  EXPECT_EQ("Global", assigned.Key());
  EXPECT_EQ(nullptr, assigned.Find("Gone"));
  assigned = assigned;
  EXPECT_EQ(4u, ChildKeys(assigned).size());

  // A copy of a placeholder is an ordinary node, not Missing.
  Node placeholderCopy(source.Lookup("Missing"));
  EXPECT_FALSE(placeholderCopy.Missing());
  EXPECT_FALSE(placeholderCopy.HasValue());
}

TEST(ConfigTreeTest, MoveLeavesAnEmptySource)
{
  Node source("Global");
  source.StoreAt("A", 1);
  Node moved(std::move(source));
  EXPECT_EQ("Global", moved.Key());
  EXPECT_EQ(1, moved.Require("A").ReadAs<int>());
  EXPECT_EQ("", source.Key());
  EXPECT_FALSE(source.HasValue());
  EXPECT_FALSE(source.HasChildren());
  EXPECT_EQ(source.begin(), source.end());

  Node target("T");
  target = std::move(moved);
  EXPECT_EQ("Global", target.Key());
  // Move assignment hands the target's old key back to the moved-from node.
  EXPECT_EQ("T", moved.Key());
}

TEST(ConfigTreeTest, CombineSectionsOverlaysLeavesAndKeepsBaseRanges)
{
  Node base("Global");
  base.StoreAt("A", 1);
  Util::Config::DeclareSetting<int>(base, "B", 2, "Sound", 0, 9, {});
  base.AddPath("scud/SoundVolume").Store(50);
  Node overlay("File");
  overlay.StoreAt("B", "3");
  overlay.StoreAt("C", 4);
  overlay.AddPath("NoValue");

  Node out("Old");
  out.StoreAt("Stale", 1);
  // The output is cleared first and takes the base's key. Only nodes with values are kept, so
  // NoValue and the scud section are dropped.
  Util::Config::CombineSections(out, base, overlay);
  EXPECT_EQ("Global", out.Key());
  EXPECT_EQ((std::vector<std::string>{ "A", "B", "C" }), ChildKeys(out));
  EXPECT_EQ(1, out.Require("A").ReadAs<int>());
  EXPECT_EQ(3, out.Require("B").ReadAs<int>());
  EXPECT_EQ(4, out.Require("C").ReadAs<int>());
  auto range = base.Require("B").GetValue()->Range();
  ASSERT_NE(nullptr, range);
  EXPECT_EQ(range, out.Require("B").GetValue()->Range());
  EXPECT_EQ(range, overlay.Require("B").GetValue()->Range()) << "the overlay's own value now carries the range";
  EXPECT_EQ(overlay.Require("B").GetValue(), out.Require("B").GetValue()) << "values are shared";
  // Values are shared, so writing through out changes base as well.
  out.Require("A").Store(7);
  EXPECT_EQ(7, base.Require("A").ReadAs<int>());

  Node placeholderOverlay("Global");
  // A missing overlay leaves only the base's leaves.
  Util::Config::CombineSections(out, base, placeholderOverlay.Lookup("missing"));
  EXPECT_EQ((std::vector<std::string>{ "A", "B" }), ChildKeys(out));

  // The output may even be one of the inputs.
  Util::Config::CombineSections(base, base, overlay);
  EXPECT_EQ((std::vector<std::string>{ "A", "B", "C" }), ChildKeys(base));
}

// A settings file's section named like a global setting is one node with the setting's value
// and the section's settings: the value is a setting like any other, the section is not.
TEST(ConfigTreeTest, CombineSectionsTakesTheValueOfASectionNamedLikeASetting)
{
  Node base("Global");
  Util::Config::DeclareSetting<int>(base, "CRTcolors", 0, "Video", 0, 5, {});
  Node overlay("Global");
  overlay.StoreAt("CRTcolors", "3");
  overlay.StoreAt("CRTcolors/PostCRT", "2");
  overlay.AddPath("scud/PostCRT").Store("1");
  Node out("Global");
  Util::Config::CombineSections(out, base, overlay);
  // The section's child PostCRT and the scud section are dropped. Only the CRTcolors value stays,
  // with its range.
  EXPECT_EQ((std::vector<std::string>{ "CRTcolors" }), ChildKeys(out));
  EXPECT_EQ(3, out.Require("CRTcolors").ReadAs<int>());
  EXPECT_TRUE(out.Require("CRTcolors").IsLeaf());
  EXPECT_NE(nullptr, out.Require("CRTcolors").GetValue()->Range());
}

TEST(ConfigTreeTest, CopyLeafValuesDuplicatesAndAppends)
{
  Node destination("Global");
  destination.StoreAt("A", "text");
  Node source("Src");
  source.StoreAt("A", 5);
  source.StoreAt("B", true);
  source.AddPath("Section/X").Store(1);
  // Only valued top-level leaves are copied. A gets a new int value that is not shared with the
  // source, B is appended, and Section is skipped.
  Util::Config::CopyLeafValues(destination, source);
  EXPECT_EQ((std::vector<std::string>{ "A", "B" }), ChildKeys(destination));
  EXPECT_TRUE(destination.Require("A").GetValue()->Is<int>());
  EXPECT_NE(source.Require("A").GetValue(), destination.Require("A").GetValue());
  EXPECT_TRUE(destination.Require("B").ReadAs<bool>());
}

TEST(ConfigTreeTest, DeclareSettingAndClearValue)
{
  Node root("Global");
  Util::Config::DeclareSetting<std::string>(root, "CrosshairStyle", "vector", "Video", "ignored", "ignored",
                                            { "bmp", "vector" });
  auto range = root.Require("CrosshairStyle").GetValue()->Range();
  ASSERT_NE(nullptr, range);
  // For a string setting, the two limit arguments do not reach the range, and its minimum is
  // stored empty.
  EXPECT_EQ("", std::get<std::string>(range->minimum));
  EXPECT_EQ("Video", range->group);
  ClearConfigValue(root, "CrosshairStyle");
  EXPECT_FALSE(root.Require("CrosshairStyle").HasValue());
  // Clearing a key that does not exist leaves a node without a value, so Require finds it.
  ClearConfigValue(root, "WindowXPosition");
  EXPECT_FALSE(root.Require("WindowXPosition").HasValue());
}

TEST(ConfigTreeTest, LongSiblingChainsAreReleasedWithoutDeepRecursion)
{
  auto root = std::make_unique<Node>("xml");
  // Builds 300000 siblings under one node. Copying and destroying them must not recurse once per
  // sibling.
  for (int i = 0; i < 300000; i++)
    root->AddPath("game");
  Node copy(*root);
  root.reset();
  EXPECT_TRUE(copy.HasChildren());
}
