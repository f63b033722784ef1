// Signatures and facts of the builtin functions.
#include "compiler/expression_tree/builtin_function.h"

#include <gtest/gtest.h>

namespace i_tarno_compiler {
namespace {

using K = BuiltinFunctionKind;

// Casts the indices from 0 up to kBuiltinFunctionCount, so a builtin added to that range is
// checked without being listed here. The trace prints the kind, as a bare size mismatch would not
// tell which entry is wrong.
TEST(BuiltinFunction, EveryEntryNamesEveryArgument) {
  for (std::size_t i = 0; i < kBuiltinFunctionCount; ++i) {
    auto kind = static_cast<K>(i);
    SCOPED_TRACE(to_string(kind));
    EXPECT_EQ(ty(kind)->args.size(), ty(kind)->arg_names.size());
  }
}

TEST(BuiltinFunction, SharedSignatures) {
  // get() compares addresses: a second call has to hand back the same signature object, not an
  // equal copy. The next check asks the same across the two orientations.
  EXPECT_EQ(ty(K::Debug).get(), ty(K::Debug).get());
  EXPECT_EQ(ty({K::ImplicitLayoutInfo, Orientation::Horizontal}).get(),
            ty({K::ImplicitLayoutInfo, Orientation::Vertical}).get());
  EXPECT_EQ(ty(K::ImplicitLayoutInfo)->return_type.to_string(),
            "{ max: length,max_percent: float,min: length,min_percent: float,preferred: length,stretch: float,}");
  EXPECT_EQ(to_string({K::ImplicitLayoutInfo, Orientation::Vertical}), "ImplicitLayoutInfo(Vertical)");
}

TEST(BuiltinFunction, Signatures) {
  // A function without a return value prints no arrow, and the argument names are part of the
  // text, so renaming an argument fails its case.
  struct Case {
    BuiltinFunction function;
    std::string text;
  };
  const Case cases[] = {
      {K::GetWindowScaleFactor, "function() -> (phx×px⁻¹)"},
      {K::ScrollTo, "function(flickable: element ref, pos: Point, behavior: ScrollBehavior)"},
      {K::WindowClose, "function(window: element ref) -> bool"},
      {K::WindowHide, "function(window: element ref)"},
      {K::SetupMenuBar, "function(entries: model, sub-menu: callback(), activated: callback())"},
      {K::ParseDate, "function(date: string, format: string) -> [int]"},
      {K::ArrayPush, "function(array: model, value: ?)"},
      {K::DetectOperatingSystem, "function() -> OperatingSystemType"},
      {K::PathAngleAt, "function(path: element ref, t: float) -> angle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(to_string(c.function));
    EXPECT_EQ(Type::function(ty(c.function)).to_string(), c.text);
  }
}

TEST(BuiltinFunction, PurityAndContext) {
  // These loops set no trace, so the kind is streamed into the failure message.
  for (K kind : {K::Debug, K::Translate, K::ContextMenuIsOpen, K::HasSelection, K::StyledTextHasSelection, K::ToFixed})
    EXPECT_TRUE(is_pure(kind)) << to_string(kind);
  for (K kind : {K::WindowClose, K::WindowHide, K::OpenUrl, K::RegisterCustomFontByPath, K::RegisterCustomFontByMemory,
                 K::RegisterBitmapFont})
    EXPECT_FALSE(is_pure(kind)) << to_string(kind);
  EXPECT_TRUE(runtime_function_takes_context(K::OpenUrl));
  // Purity and context are independent: ToFixed is pure yet takes the context, while Debug is pure
  // and does not.
  EXPECT_TRUE(runtime_function_takes_context(K::ToFixed));
  EXPECT_FALSE(runtime_function_takes_context(K::Debug));
}

}  // namespace
}  // namespace i_tarno_compiler
