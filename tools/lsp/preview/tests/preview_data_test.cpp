// The simulation data of a live instance: its snapshot, one entry, writes with their
// error texts, and which properties JSON input may set.
#include "lsp/preview/state/preview_data.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/testing/test_platform.h"
#include "core/testing/test_window_adapter.h"

namespace tarno_lsp::preview::preview_data {
namespace {

using i_tarno_compiler::PropertyVisibility;
using i_tarno_core::testing::on_fresh_thread;
using i_tarno_core::testing::TestPlatform;
using i_tarno_core::testing::TestWindowAdapter;
using tarno_interpreter::ComponentInstance;
using tarno_interpreter::Value;

// Settings is exported under two names and so appears as two containers. The expected numbers
// follow from the defaults: "ada" has 3 characters, and doubled is 3 * 2 = 6. The callback and the
// function are members without a value.
constexpr const char* kDataSource = R"tarno(
export global Settings {
    in-out property <string> user-name: "ada";
    out property <int> length: user-name.character-count;
}
export { Settings as Preferences }
export component Main inherits Window {
    in-out property <int> count: 3;
    out property <int> doubled: count * 2;
    in property <string> text-label: "a";
    callback clicked(int);
    public function add(a: int, b: int) -> int { return a + b; }
}
)tarno";

// The source comes from the string alone; the path only names it. Errors are reported with EXPECT
// because ASSERT cannot be used in a function that returns a value, so a failed build goes on to
// at(), which throws when the name is missing.
ComponentInstance instance_of(const std::string& source, const std::string& name) {
  auto result = tarno_interpreter::build_from_source(
      source, i_tarno_compiler::SourcePath::file("/nonexistent-tarno-test/main.tarno"), {});
  EXPECT_FALSE(result.has_errors());
  return result.components.at(name).create(TestWindowAdapter::make());
}

// Whatever is not a global is the component itself, printed as "Main" to match the name in
// kDataSource.
std::string container_name(const PropertyContainer& container) {
  const auto* global = std::get_if<PropertyContainer::Global>(&container.value);
  return global != nullptr ? global->name : "Main";
}

// Prints one line for each entry in the map's own order, so the expected text also fixes the order
// of the keys. An entry without a value is printed as "none", which keeps callbacks and functions
// visible.
std::string container_name(const PreviewDataMap& data) {
  std::string out;
  for (const auto& [key, entry] : data) {
    out += container_name(key.container) + "." + key.property_name + " " +
           (entry.value ? tarno_interpreter::debug_string(*entry.value) : "none") + "\n";
  }
  return out;
}

TEST(PreviewData, TheSnapshotListsEveryMemberOfTheComponentAndItsGlobals) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = instance_of(kDataSource, "Main");
    // The component's members come first, then the globals by name, with the members sorted inside
    // each container.
    EXPECT_EQ(container_name(query_preview_data_properties_and_callbacks(instance)),
              "Main.add none\n"
              "Main.clicked none\n"
              "Main.count Value::Number(3.0)\n"
              "Main.doubled Value::Number(6.0)\n"
              "Main.text-label Value::String(\"a\")\n"
              "Preferences.length Value::Number(3.0)\n"
              "Preferences.user-name Value::String(\"ada\")\n"
              "Settings.length Value::Number(3.0)\n"
              "Settings.user-name Value::String(\"ada\")\n");
    // A component without members or globals gives an empty map, not an entry for the component.
    EXPECT_TRUE(query_preview_data_properties_and_callbacks(instance_of("export component E {}", "E")).empty());
  });
}

TEST(PreviewData, OneEntryIsReadByItsListedName) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    ComponentInstance instance = instance_of(kDataSource, "Main");
    auto doubled = get_preview_data(instance, PropertyContainer::main(), "doubled");
    // Needed before the entry is dereferenced: a lookup that finds nothing gives an empty result.
    ASSERT_TRUE(doubled);
    EXPECT_EQ(doubled->value, Value(6.0));
    EXPECT_EQ(doubled->visibility, PropertyVisibility::Output);
    // Reads through the second export name, which must give the same value that Settings has.
    auto user_name = get_preview_data(instance, PropertyContainer::global("Preferences"), "user-name");
    ASSERT_TRUE(user_name);
    EXPECT_EQ(user_name->value, Value::string("ada"));
    // Reading is stricter than writing: set_preview_data accepts text_label for text-label in the
    // test below.
    EXPECT_FALSE(get_preview_data(instance, PropertyContainer::global("Preferences"), "user_name"))
        << "one entry is named exactly as listed";
    EXPECT_FALSE(get_preview_data(instance, PropertyContainer::global("Missing"), "user_name"));
    EXPECT_FALSE(get_preview_data(instance, PropertyContainer::main(), "missing"));
    // A callback is found but carries no value, so finding the entry and having a value are
    // checked apart.
    auto clicked = get_preview_data(instance, PropertyContainer::main(), "clicked");
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(clicked->value);
  });
}

TEST(PreviewData, WritesAreCheckedAndExplained) {
  struct Case {
    PropertyContainer container;
    const char* name;
    Value value;
    std::string expected;  // the error text, empty for success
  };
  // An output property is refused with "access denied", in the component and in a global alike. A
  // callback is refused as "no such property" although the snapshot lists it, and an unknown
  // global gives that same text, naming only the property.
  const Case cases[] = {
      {PropertyContainer::main(), "count", Value(5.0), ""},
      // Names are compared with "_" and "-" alike.
      {PropertyContainer::main(), "text_label", Value::string("b"), ""},
      {PropertyContainer::main(), "doubled", Value(1.0), "Could not set property doubled: access denied"},
      {PropertyContainer::main(), "count", Value::string("x"), "Could not set property count: wrong type"},
      {PropertyContainer::main(), "missing", Value(1.0), "Could not set property missing: no such property"},
      {PropertyContainer::main(), "clicked", Value(1.0), "Could not set property clicked: no such property"},
      {PropertyContainer::global("Settings"), "user-name", Value::string("grace"), ""},
      {PropertyContainer::global("Settings"), "length", Value(1.0), "Could not set property length: access denied"},
      {PropertyContainer::global("Missing"), "user-name", Value::string("x"),
       "Could not set property user-name: no such property"},
  };
  // The table is captured by reference, so it must outlive the work done on the other thread.
  on_fresh_thread([&] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    for (const auto& c : cases) {
      SCOPED_TRACE(container_name(c.container) + "." + c.name);
      // A new instance for each case, so that a write that succeeds cannot affect the cases after
      // it.
      ComponentInstance instance = instance_of(kDataSource, "Main");
      auto written = set_preview_data(instance, c.container, c.name, c.value);
      if (!c.expected.empty()) {
        // If a write succeeds where an error is expected, "success" is compared in its place,
        // because error() may only be read from a failed result.
        EXPECT_EQ(written ? std::string("success") : written.error(), c.expected);
        continue;
      }
      ASSERT_TRUE(written) << written.error();
      // The returned key must equal one made from the caller's own container and name, also when
      // that name was spelled text_label.
      EXPECT_EQ(written->first, (PreviewDataKey{c.container, c.name}));
      EXPECT_EQ(written->second, c.value);
    }
    // A written input must reach the bindings that read it: count 5 makes doubled 5 * 2 = 10.
    ComponentInstance instance = instance_of(kDataSource, "Main");
    ASSERT_TRUE(set_preview_data(instance, PropertyContainer::main(), "count", Value(5.0)));
    EXPECT_EQ(instance.get_property("doubled"), Value(10.0));
  });
}

TEST(PreviewData, JsonInputSetsOnlyInputProperties) {
  on_fresh_thread([] {
    ASSERT_NE(TestPlatform::install(), nullptr);
    // The instance is a temporary that ends with this statement; only the definition is used from
    // here on.
    auto definition = instance_of(kDataSource, "Main").definition();
    // Without a name the query covers the whole container; with one it is narrowed to that
    // property. Only the names are kept, in the order returned.
    const auto names = [&](const PropertyContainer& container, std::optional<std::string> name) {
      std::vector<std::string> result;
      for (const auto& member : json_settable_properties(definition, container, name)) result.push_back(member.name);
      return result;
    };
    // count is in-out and text-label is in, so both can be set. doubled is output only, and
    // clicked and add are not properties.
    EXPECT_EQ(names(PropertyContainer::main(), std::nullopt), (std::vector<std::string>{"count", "text-label"}));
    EXPECT_EQ(names(PropertyContainer::main(), "count"), std::vector<std::string>{"count"});
    // Asking by name for something that cannot be set gives an empty list, the same as for the
    // callback below.
    EXPECT_TRUE(names(PropertyContainer::main(), "doubled").empty());
    EXPECT_TRUE(names(PropertyContainer::main(), "clicked").empty());
    EXPECT_EQ(names(PropertyContainer::global("Settings"), std::nullopt), std::vector<std::string>{"user-name"});
  });
}

}  // namespace
}  // namespace tarno_lsp::preview::preview_data
