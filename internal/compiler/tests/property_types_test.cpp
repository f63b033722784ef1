// Which types a property may hold, and which found members may be bound
// from where they were looked up.
#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "compiler/types/element_type.h"
#include "compiler/types/langtype.h"

namespace i_tarno_compiler {
namespace {

// Whether a member may be bound depends on its visibility and on whether it was found on the
// component doing the lookup. The two flags pull in opposite directions: Private and Output need a
// local member, while Input needs one that is not local.
TEST(PropertyLookupResult, ValidForAssignment) {
  struct Row {
    PropertyVisibility visibility;
    bool local;
    bool valid;
  };
  // InOut and Public are checked just for members of another component, the side where Private and
  // Output are refused.
  const Row rows[] = {
      {PropertyVisibility::Private, false, false}, {PropertyVisibility::Private, true, true},
      {PropertyVisibility::Input, true, false},    {PropertyVisibility::Input, false, true},
      {PropertyVisibility::Output, false, false},  {PropertyVisibility::Output, true, true},
      {PropertyVisibility::InOut, false, true},    {PropertyVisibility::Public, false, true},
  };
  for (const auto& row : rows) {
    // A fresh result for each row leaves the other fields at their defaults, so the answer rests
    // on visibility and locality alone.
    PropertyLookupResult result;
    result.property_visibility = row.visibility;
    result.is_local_to_component = row.local;
    EXPECT_EQ(result.is_valid_for_assignment(), row.valid) << visibility_text(row.visibility) << " local=" << row.local;
  }
}

TEST(Type, IsPropertyType) {
  // A property may still hold a type that is to be inferred, but not a callback that is to be
  // inferred. Model, PathData and ArrayOfU16 are refused although they describe data.
  const std::pair<Type, bool> rows[] = {
      {Type::simple(TypeKind::InferredProperty), true},
      {Type::simple(TypeKind::Int32), true},
      {Type::array(Type::simple(TypeKind::String)), true},
      {Type::simple(TypeKind::MouseCursor), true},
      {Type::invalid(), false},
      {Type::void_type(), false},
      {Type::simple(TypeKind::InferredCallback), false},
      {Type::callback(std::make_shared<Function>()), false},
      {Type::function(std::make_shared<Function>()), false},
      {Type::simple(TypeKind::Model), false},
      {Type::simple(TypeKind::PathData), false},
      {Type::simple(TypeKind::ArrayOfU16), false},
  };
  for (const auto& [type, expected] : rows) EXPECT_EQ(type.is_property_type(), expected) << type.to_string();
}

}  // namespace
}  // namespace i_tarno_compiler
