// The contract between the engine's facade of the editing UI (`ui/api.h`), the compiled
// `Api` global of api.tarno and the binding table: every property and callback of the
// facade exists in the compiled global with its type, and every callback is bound to a
// handler or listed as unbound, in the facade's order.
#include "lsp/preview/bindings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/types/langtype.h"
#include "live_preview.h"
#include "lsp/preview/ui/api.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_compiler::Type;
using i_tarno_compiler::TypeKind;

// Whether a type of the language is what the facade converts the C++ type `T` from.
template <class T>
struct Language;

template <TypeKind kind>
struct OfKind {
  static bool matches(const Type& type) { return type.is(kind); }
};
template <>
struct Language<bool> : OfKind<TypeKind::Bool> {};
template <>
struct Language<std::int32_t> : OfKind<TypeKind::Int32> {};
template <>
struct Language<float> : OfKind<TypeKind::Float32> {};
template <>
struct Language<std::string> : OfKind<TypeKind::String> {};
template <>
struct Language<ui::Length> : OfKind<TypeKind::LogicalLength> {};
template <>
struct Language<ui::Color> : OfKind<TypeKind::Color> {};
template <>
struct Language<ui::Brush> : OfKind<TypeKind::Brush> {};
template <>
struct Language<ui::DataTransfer> : OfKind<TypeKind::DataTransfer> {};
template <>
struct Language<ui::ComponentFactory> : OfKind<TypeKind::ComponentFactory> {};
// Rows of any type: the facade reads them as values.
template <>
struct Language<ui::Model> {
  static bool matches(const Type& type) { return type.is(TypeKind::Array) || type.is(TypeKind::Model); }
};
// A record of any struct: the facade reads its fields by name.
template <>
struct Language<ui::Record> : OfKind<TypeKind::Struct> {};

// The enumerations and structs the facade converts by name.
#define TARNO_NAMED(Name, kind)                                                                            \
  template <>                                                                                              \
  struct Language<ui::Name> {                                                                              \
    static bool matches(const Type& type) { return type.is(TypeKind::kind) && type.to_string() == #Name; } \
  };
TARNO_NAMED(PreviewMode, Enumeration)
TARNO_NAMED(DiagnosticSummary, Enumeration)
TARNO_NAMED(DrawAreaMode, Enumeration)
TARNO_NAMED(RemoteConnectionState, Enumeration)
TARNO_NAMED(SelectionStackFilter, Enumeration)
TARNO_NAMED(DropLocation, Enumeration)
TARNO_NAMED(BrushKind, Enumeration)
TARNO_NAMED(ElementInformation, Struct)
TARNO_NAMED(Selection, Struct)
TARNO_NAMED(DropMark, Struct)
#undef TARNO_NAMED

template <class Signature>
struct Callback;

template <class R, class... A>
struct Callback<R(A...)> {
  static bool matches(const Type& type) {
    if (!type.is(TypeKind::Callback)) return false;
    const i_tarno_compiler::Function& signature = type.signature();
    if (signature.args.size() != sizeof...(A)) return false;
    std::size_t index = 0;
    const bool arguments = (Language<A>::matches(signature.args[index++]) && ...);
    if constexpr (std::is_void_v<R>) {
      return arguments && signature.return_type.is(TypeKind::Void);
    } else {
      return arguments && Language<R>::matches(signature.return_type);
    }
  }
};

const tarno_interpreter::PublicMember* member(const std::vector<tarno_interpreter::PublicMember>& members,
                                              std::string_view name) {
  auto found = std::find_if(members.begin(), members.end(), [&](const auto& m) { return m.name == name; });
  return found == members.end() ? nullptr : &*found;
}

std::vector<tarno_interpreter::PublicMember> api_members() {
  auto members = testing::editing_ui_definition().global_properties_and_callbacks("Api");
  if (!members) ADD_FAILURE() << "the editing UI exports no global Api";
  return members.value_or(std::vector<tarno_interpreter::PublicMember>{});
}

TEST(Bindings, EveryPropertyOfTheFacadeIsOneOfTheCompiledApiWithItsType) {
  // The tables name their types as the facade's namespace sees them.
  using namespace ui;
  const std::vector<tarno_interpreter::PublicMember> members = api_members();
  int checked = 0;
#define TARNO_CHECK_PROPERTY(name, text, Type)                                                      \
  {                                                                                                 \
    SCOPED_TRACE(text);                                                                             \
    const tarno_interpreter::PublicMember* found = member(members, text);                           \
    ASSERT_NE(found, nullptr) << "no property " << text;                                            \
    EXPECT_TRUE(Language<Type>::matches(found->type)) << text << " is " << found->type.to_string(); \
    ++checked;                                                                                      \
  }
  TARNO_PREVIEW_API_PROPERTIES(TARNO_CHECK_PROPERTY)
#undef TARNO_CHECK_PROPERTY
  EXPECT_GT(checked, 0);
}

TEST(Bindings, EveryCallbackOfTheFacadeIsOneOfTheCompiledApiWithItsSignature) {
  using namespace ui;
  const std::vector<tarno_interpreter::PublicMember> members = api_members();
#define TARNO_CHECK_CALLBACK(name, text, Signature)                                                      \
  {                                                                                                      \
    SCOPED_TRACE(text);                                                                                  \
    const tarno_interpreter::PublicMember* found = member(members, text);                                \
    ASSERT_NE(found, nullptr) << "no callback " << text;                                                 \
    EXPECT_TRUE(Callback<Signature>::matches(found->type)) << text << " is " << found->type.to_string(); \
  }
  TARNO_PREVIEW_API_CALLBACKS(TARNO_CHECK_CALLBACK)
#undef TARNO_CHECK_CALLBACK
}

// The table and the unbound list together name each callback of the facade once, and
// the table keeps the facade's order, so a reader finds a callback's handler where
// `ui/api.h` lists it.
TEST(Bindings, EveryCallbackIsBoundOrListedAsUnboundInTheFacadesOrder) {
  std::vector<std::string_view> facade;
#define TARNO_NAME(name, text, Signature) facade.push_back(#name);
  TARNO_PREVIEW_API_CALLBACKS(TARNO_NAME)
#undef TARNO_NAME
  std::set<std::string_view> unbound;
  for (const UnboundCallback& callback : unbound_callbacks()) {
    EXPECT_TRUE(unbound.insert(callback.callback).second) << callback.callback << " is listed twice";
    EXPECT_FALSE(callback.reason.empty()) << callback.callback;
  }
  std::vector<std::string_view> expected_bound;
  for (std::string_view callback : facade)
    if (!unbound.contains(callback)) expected_bound.push_back(callback);
  std::vector<std::string_view> bound;
  for (const CallbackBinding& binding : callback_bindings()) bound.push_back(binding.callback);
  EXPECT_EQ(bound, expected_bound);
  for (std::string_view callback : unbound)
    EXPECT_NE(std::find(facade.begin(), facade.end(), callback), facade.end()) << callback << " is no callback";
}

// Each entry installs a handler on the callback it names: after the table's binding, a
// callback the unbound list does not name answers with what its handler computes.
TEST(Bindings, TheTableInstallsTheHandlersItNames) {
  i_tarno_core::testing::on_fresh_thread([] {
    testing::LivePreview live("export component A { }");
    const ui::Api api = live.api();
    live.install_handlers();
    EXPECT_TRUE(api.invoke_is_css_color()("rebeccapurple"));
    EXPECT_FALSE(api.invoke_is_css_color()("no-such-colour"));
    EXPECT_EQ(api.invoke_string_to_code()("hi", false, "", "", ""), "\"hi\"");
    EXPECT_EQ(api.invoke_rgba_to_color()(1, 2, 3, 4), (ui::Color{1, 2, 3, 4}));
  });
}

}  // namespace
}  // namespace tarno_lsp::preview
