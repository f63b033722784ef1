// The scopes of unqualified names from the binding's surroundings, and the
// element as a scope of its members.
#include "compiler/lookup/scopes.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "compiler/types/native_class.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Expression;

// Answers unqualified names from the binding's surroundings, with one class per kind of scope.
// Walks hand each name to the visitor through `offer` together with a function that builds its
// result; a true from `offer` ends the walk and is passed up through the callers. Ids, enclosing
// members, type names and element members also have direct lookups of their own, while the other
// lookups end in `LookupObject::lookup` after a cheap early exit. The id and type name indexes in
// the context are optional: without them the same entries are computed on the spot, in the same
// order.
constexpr std::string_view kLocalPrefix = "local_";

// At most one prefix comes off: "local_x" gives "x", "local_local_x" gives "local_x", and a name
// without the prefix is returned whole. The result views the stored name and must not outlive it.
std::string_view local_entry_name(std::string_view stored_name) {
  if (stored_name.starts_with(kLocalPrefix)) stored_name.remove_prefix(kLocalPrefix.size());
  return stored_name;
}

LookupResult element_reference(const ElementRc& element) {
  return LookupResult::expression(Expression::ElementReference{element});
}

// Hands out the elements with an id below `start` in lookup order: depth
// first, document order, not entering repeated children (only `start` may be
// repeated). An explicit stack: element trees can be deep.
bool visit_ids(const ElementRc& start, i_tarno_common::FunctionRef<bool(const ElementRc&)> visit) {
  // The stack holds the addresses of the handles in the tree, not copies, so `start` and the tree
  // must stay in place during the walk. `visit` gets those same handles, which lets
  // `IdLookup::find` and `IdIndex` keep their addresses.
  std::vector<const ElementRc*> stack{&start};
  while (!stack.empty()) {
    const ElementRc& element = *stack.back();
    stack.pop_back();
    // An element without an id is not handed out, but its children are still walked.
    if (!element->id.empty() && visit(element)) return true;
    // Children are pushed last to first, so that the first is popped next. For children a and b, b
    // is pushed and then a; a and its whole sub-tree come out before b.
    for (auto child = element->children.rbegin(); child != element->children.rend(); ++child)
      if (!(*child)->repeated) stack.push_back(&*child);
  }
  return false;
}

// The elements whose sub-trees hold the ids in scope: the repeated elements
// of the scope, innermost first, then the component's root.
bool visit_id_starts(const LookupCtx& ctx, i_tarno_common::FunctionRef<bool(const ElementRc&)> visit) {
  const auto& scope = ctx.element_scope;
  if (scope.empty()) return false;
  // Index 0 is left to the final line, which visits the root whether or not it is repeated. With
  // three elements in scope the loop tests index 2, then 1.
  for (std::size_t i = scope.size(); i-- > 1;)
    if (scope[i]->repeated && visit(scope[i])) return true;
  return visit(scope.front());
}

// A builtin base without a record counts as not global; the pointer is tested before the flag is
// read.
bool is_global_base(const ElementType& base) {
  if (base.is(ElementTypeKind::Global)) return true;
  return base.is(ElementTypeKind::Builtin) && base.as_builtin() && base.as_builtin()->is_global;
}

// The name a declaration is offered under: the name it was written with when
// it is stored under another key.
std::string_view declaration_entry_name(std::string_view key, const PropertyDeclaration& declaration) {
  return declaration.written_name ? std::string_view(*declaration.written_name) : std::string_view(key);
}

// Requires `element->repeated` to be set, since it is dereferenced without a test. The index comes
// before the model, the order in which `InScopeLookup::lookup` compares them; a name the repeater
// leaves empty is not offered.
bool offer_repeater_names(const ElementRc& element, EntryVisitor visitor) {
  const auto& repeated = *element->repeated;
  if (!repeated.index_id.empty()) {
    if (offer(visitor, repeated.index_id,
              [&] { return LookupResult::expression(Expression::RepeaterIndexReference{element}); }))
      return true;
  }
  if (!repeated.model_data_id.empty()) {
    if (offer(visitor, repeated.model_data_id,
              [&] { return LookupResult::expression(Expression::RepeaterModelReference{element}); }))
      return true;
  }
  return false;
}

bool offer_own_declarations(const ElementRc& element, EntryVisitor visitor,
                            i_tarno_common::FunctionRef<std::optional<std::string>(std::string_view)> deprecation) {
  for (const auto& [key, declaration] : element->property_declarations) {
    std::string_view name = declaration_entry_name(key, declaration);
    // The reference is made with the storage key, while the visitor and the deprecation text get
    // the written name. Swapping the two would break declarations stored under another key.
    if (offer(visitor, name, [&, &key = key, &declaration = declaration] {
          return expression_from_reference(NamedReference::make(element, key), declaration.property_type,
                                           deprecation(name));
        }))
      return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Local variables and arguments

std::optional<LookupResult> LocalVariableLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  if (ctx.local_variable_scopes.empty()) return std::nullopt;
  return LookupObject::lookup(ctx, name);
}

bool LocalVariableLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  // Both loops run backwards so that shadowing works: when an outer and an inner block both
  // declare "x", the inner one is offered first, and within one block the later declaration comes
  // first.
  for (auto scope = ctx.local_variable_scopes.rbegin(); scope != ctx.local_variable_scopes.rend(); ++scope) {
    for (auto variable = scope->rbegin(); variable != scope->rend(); ++variable) {
      if (offer(visitor, local_entry_name(variable->stored_name), [&] {
            // The expression keeps the full stored name, prefix included; only the offered name is
            // shortened.
            return LookupResult::expression(Expression::ReadLocalVariable{variable->stored_name, variable->type});
          }))
        return true;
    }
  }
  return false;
}

std::optional<LookupResult> ArgumentsLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  if (ctx.argument_names.empty()) return std::nullopt;
  return LookupObject::lookup(ctx, name);
}

bool ArgumentsLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  const Type& type = ctx.property_type;
  // The signature is read only for callbacks and functions. With another property type no argument
  // is offered, even if names are present.
  if (!type.is(TypeKind::Callback) && !type.is(TypeKind::Function)) return false;
  const auto& parameters = type.signature().args;
  // Keeps `i` inside both lists: three parameter types and two names give a count of 2, and the
  // third parameter cannot be named.
  std::size_t count = std::min(parameters.size(), ctx.argument_names.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (offer(visitor, ctx.argument_names[i], [&] {
          return LookupResult::expression(Expression::FunctionParameterReference{i, parameters[i]});
        }))
      return true;
  }
  return false;
}

// This list must stay in step with the walk below: a name added only to the walk would show up
// there but never be found by `lookup`.
std::optional<LookupResult> SpecialIdLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  // The names the walk offers.
  if (name != "self" && name != "parent" && name != "true" && name != "false") return std::nullopt;
  return LookupObject::lookup(ctx, name);
}

bool SpecialIdLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  const auto& scope = ctx.element_scope;
  if (!scope.empty()) {
    if (offer(visitor, "self", [&] { return element_reference(scope.back()); })) return true;
  }
  // The parent is the element just outside the innermost one. In a scope of root, row and label,
  // "self" is label and "parent" is row; with root alone there is a "self" but no "parent".
  if (scope.size() >= 2) {
    if (offer(visitor, "parent", [&] { return element_reference(scope[scope.size() - 2]); })) return true;
  }
  if (offer(visitor, "true", [] { return LookupResult::expression(Expression::BoolLiteral{true}); })) return true;
  return offer(visitor, "false", [] { return LookupResult::expression(Expression::BoolLiteral{false}); });
}

// ---------------------------------------------------------------------------
// Element ids

const IdIndex::Visit& IdIndex::visit(const ElementRc& start) {
  // Only a new key triggers the walk. References to values of a `std::unordered_map` survive later
  // insertions, so a returned visit stays valid while others are added; a flat map would break
  // that.
  auto [found, inserted] = visits_.try_emplace(start.get());
  Visit& visit = found->second;
  if (inserted) {
    visit.start = start;
    // The walk starts from the handle kept in the index, not from the caller's, because the
    // address of the start handle is itself recorded when that element has an id. The caller's
    // handle may be gone after the call.
    visit_ids(visit.start, [&](const ElementRc& element) {
      visit.in_order.push_back({element->id, &element});
      return false;
    });
    // `first` is filled only once `in_order` is complete: its keys view the strings there, and a
    // growing vector would move them. `try_emplace` keeps an existing key, so for the ids a, b, a
    // the first a wins.
    visit.first.reserve(visit.in_order.size());
    for (const auto& [id, element] : visit.in_order) visit.first.try_emplace(id, element);
  }
  return visit;
}

// The pointer leads into storage that moves when the index grows, so it must be used before the
// next `remember_member`.
const Expression* IdIndex::known_member(const Element& element, std::string_view member) const {
  auto found = members_.find(&element);
  if (found == members_.end()) return nullptr;
  for (const auto& [name, value] : found->second.known)
    if (name == member) return &value;
  return nullptr;
}

// Appends without looking for an entry of the same name. As `known_member` returns the first
// match, a second value for a member does not replace the first.
void IdIndex::remember_member(const ElementRc& element, std::string_view member, Expression value) {
  Members& members = members_[element.get()];
  members.element = element;
  members.known.emplace_back(std::string(member), std::move(value));
}

const ElementRc* IdLookup::find(const LookupCtx& ctx, std::string_view name) {
  if (name.empty()) return nullptr;
  const ElementRc* found = nullptr;
  // The answer leaves through `found`; the returned bool only tells `visit_id_starts` whether to
  // go on. A name missing below one start is tried below the next, so an id inside a repeated
  // element hides the same id in the rest of the component.
  visit_id_starts(ctx, [&](const ElementRc& start) {
    if (ctx.id_index) {
      const auto& first = ctx.id_index->visit(start).first;
      if (auto element = first.find(name); element != first.end()) found = element->second;
      return found != nullptr;
    }
    return visit_ids(start, [&](const ElementRc& element) {
      if (element->id != name) return false;
      found = &element;
      return true;
    });
  });
  return found;
}

std::optional<LookupResult> IdLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  if (const ElementRc* element = find(ctx, name)) return element_reference(*element);
  return std::nullopt;
}

bool IdLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  return visit_id_starts(ctx, [&](const ElementRc& start) {
    if (!ctx.id_index) {
      return visit_ids(start, [&](const ElementRc& element) {
        return offer(visitor, element->id, [&] { return element_reference(element); });
      });
    }
    // Reads `in_order` rather than `first`, so an id used twice is offered twice, just as in the
    // walk without an index.
    for (const auto& [id, element] : ctx.id_index->visit(start).in_order)
      if (offer(visitor, id, [&, element = element] { return element_reference(*element); })) return true;
    return false;
  });
}

// ---------------------------------------------------------------------------
// Members of the enclosing elements

std::optional<LookupResult> InScopeLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  const auto& scope = ctx.element_scope;
  // The empty name must be refused here: a repeater without an index or model name stores an empty
  // one, which would compare equal below.
  if (name.empty() || scope.empty()) return std::nullopt;
  // The root's syntax decides for the whole scope, inner elements included.
  const bool legacy = scope.front()->is_legacy_syntax;
  for (std::size_t i = scope.size(); i-- > 0;) {
    const ElementRc& element = scope[i];
    if (element->repeated) {
      if (element->repeated->index_id == name)
        return LookupResult::expression(Expression::RepeaterIndexReference{element});
      if (element->repeated->model_data_id == name)
        return LookupResult::expression(Expression::RepeaterModelReference{element});
    }
    if (legacy) {
      // For a scope of root, box, row and label with only row repeated, this searches label, row
      // and root and passes over box. A miss goes on to the next element outward.
      if (i + 1 == scope.size() || element->repeated || i == 0)
        if (auto found = ElementLookup(element).lookup(ctx, name)) return found;
      continue;
    }
    // The reference takes the key that `declaration` returns, not `name`, as a declaration may be
    // stored under another key than the one it was written with.
    if (auto declaration = element->declaration(name))
      return expression_from_reference(NamedReference::make(element, declaration->first),
                                       declaration->second->property_type, std::nullopt);
  }
  return std::nullopt;
}

bool InScopeLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  const auto& scope = ctx.element_scope;
  if (scope.empty()) return false;
  const bool legacy = scope.front()->is_legacy_syntax;
  for (std::size_t i = scope.size(); i-- > 0;) {
    const ElementRc& element = scope[i];
    // Repeater names come before the element's own members, as in `lookup`, so an index name hides
    // a property of the same name.
    if (element->repeated && offer_repeater_names(element, visitor)) return true;
    if (legacy) {
      if ((i + 1 == scope.size() || element->repeated || i == 0) && ElementLookup(element).for_each_entry(ctx, visitor))
        return true;
      continue;
    }
    // The empty deprecation function matches `lookup`, which passes none for declared members
    // either.
    if (offer_own_declarations(element, visitor, [](std::string_view) { return std::optional<std::string>(); }))
      return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Type names

std::optional<LookupResult> LookupType::lookup(const LookupCtx& ctx, std::string_view name) const {
  // An enumeration wins over an element type of the same name. Any other kind of type is ignored
  // here and the name is tried as an element.
  Type type = ctx.type_register.lookup(name);
  if (type.is(TypeKind::Enumeration)) return LookupResult::enumeration(type.shared_enumeration());
  auto element = ctx.type_register.lookup_element(name);
  if (!element) return std::nullopt;
  return from_element(*element, ctx.type_register, name);
}

const std::vector<TypeNameIndex::Entry>& TypeNameIndex::types() {
  if (types_) return *types_;
  // The register's maps are unordered; sorting keeps completion lists and
  // suggestions the same from run to run.
  auto by_name = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::vector<Entry>& entries = types_.emplace();
  for (auto& [name, type] : type_register_.all_types())
    if (type.is(TypeKind::Enumeration)) entries.push_back({name, LookupResult::enumeration(type.shared_enumeration())});
  std::sort(entries.begin(), entries.end(), by_name);
  // Marks where the globals begin, so it must be taken before they are appended. With three
  // enumerations the second sort starts at index 3, and a global "A" still follows an enumeration
  // "Z".
  const std::size_t enumerations = entries.size();
  for (const auto& [name, element] : type_register_.all_elements())
    if (auto result = LookupType::from_element(element, type_register_, name))
      entries.push_back({name, std::move(*result)});
  std::sort(entries.begin() + static_cast<std::ptrdiff_t>(enumerations), entries.end(), by_name);
  return entries;
}

const std::vector<std::string>& TypeNameIndex::qualified_values(std::string_view value) {
  // The first question builds the table for all values at once; later ones only look up. The map
  // is not changed after that, so returned lists stay valid as long as the index.
  if (!qualified_values_) {
    auto& by_value = qualified_values_.emplace();
    for (const auto& [type_name, type] : type_register_.all_types()) {
      if (!type.is(TypeKind::Enumeration)) continue;
      const auto& record = type.enumeration_record();
      // The text uses the record's own name, not the register's key. An enumeration registered
      // under two keys thus yields the same text twice, which the step below removes.
      for (const std::string& each : record.values) by_value[each].push_back(fmt::format("{}.{}", record.name, each));
    }
    for (auto& [each, names] : by_value) {
      // `std::unique` drops only neighbouring repeats, so the sort has to come first.
      std::sort(names.begin(), names.end());
      names.erase(std::unique(names.begin(), names.end()), names.end());
    }
  }
  // Gives the unknown value something to refer to, since the method returns a reference.
  static const std::vector<std::string> none;
  auto found = qualified_values_->find(value);
  return found == qualified_values_->end() ? none : found->second;
}

bool LookupType::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  // Filled only when the context brings no index. It then lives for this one walk, so the names
  // offered from it must not be kept afterwards.
  std::optional<TypeNameIndex> own;
  TypeNameIndex& index = ctx.type_names ? *ctx.type_names : own.emplace(ctx.type_register);
  for (const auto& [name, result] : index.types()) {
    if (offer(visitor, name, [&result = result] { return result; })) return true;
  }
  return false;
}

std::optional<LookupResult> LookupType::from_element(const ElementType& type, const TypeRegister& tr,
                                                     std::string_view name) {
  if (!type.is(ElementTypeKind::Component)) return std::nullopt;
  const auto& component = type.as_component();
  if (!component || !component->is_global()) return std::nullopt;
  const ElementRc& root = component->root_element;
  auto builtin = root->builtin_type();
  // An internal builtin is hidden only under its own name. If the builtin is called X, asking for
  // X gives nothing unless internal types are exposed, while a global named Y built on it is still
  // found.
  if (builtin && builtin->is_internal && builtin->name == name && !tr.expose_internal_types) return std::nullopt;
  return element_reference(root);
}

// ---------------------------------------------------------------------------
// The element as a scope of its members

std::optional<LookupResult> ElementLookup::lookup(const LookupCtx& ctx, std::string_view name) const {
  const auto property = element_->lookup_property(name, PropertyLookupMode::Local);
  if (!property.is_valid()) return std::nullopt;
  if (!property.is_local_to_component && property.property_visibility == PropertyVisibility::Private)
    return std::nullopt;
  std::optional<std::string> deprecated;
  // The first case that applies wins. If "old" resolves to "new", the text is "Please use 'new'
  // instead", even when the property has a message of its own. A local member's own message is
  // passed over, and the rules in `check_extra_deprecated` decide.
  if (property.resolved_name != name)
    deprecated = fmt::format("Please use '{}' instead", property.resolved_name);
  else if (property.deprecation_message && !property.is_local_to_component)
    deprecated = property.deprecation_message;
  else
    deprecated = check_extra_deprecated(*element_, ctx, name);
  // The reference needs the key the property is stored under, which `declaration_name` gives when
  // it is set; otherwise the resolved name serves.
  const std::string_view key = property.declaration_name ? *property.declaration_name : property.resolved_name;
  return expression_from_reference(NamedReference::make(element_, key), property.property_type, std::move(deprecated));
}

bool ElementLookup::for_each_entry(const LookupCtx& ctx, EntryVisitor visitor) const {
  const ElementRc& element = element_;
  if (offer_own_declarations(element, visitor,
                             [&](std::string_view name) { return check_extra_deprecated(*element, ctx, name); }))
    return true;

  for (const auto& [name, type] : element->base_type.property_list()) {
    // Skips base properties whose name one of this element's declarations was written with, since
    // that name has been offered above.
    if (element->written_name_keys.contains(name)) continue;
    if (offer(visitor, name, [&, &name = name, &type = type] {
          auto property = element->lookup_property(name, PropertyLookupMode::Local);
          const std::string_view key = property.declaration_name ? *property.declaration_name : property.resolved_name;
          return expression_from_reference(NamedReference::make(element, key), type, std::nullopt);
        }))
      return true;
  }

  // False means only that the visitor has not stopped the walk, so a caller goes on with its next
  // scope.
  if (is_global_base(element->base_type)) return false;
  for (const auto& reserved : reserved_properties()) {
    if (reserved.visibility == PropertyVisibility::Private) continue;
    if (offer(visitor, reserved.name, [&] {
          return expression_from_reference(NamedReference::make(element, reserved.name), reserved.ty, std::nullopt);
        }))
      return true;
  }
  return false;
}

LookupResult expression_from_reference(const NamedReference& reference, const Type& type,
                                       std::optional<std::string> deprecated) {
  using Callable = i_tarno_compiler::Callable;
  if (type.is(TypeKind::Callback) || type.is(TypeKind::InferredCallback))
    return LookupResult::callable({LookupResultCallable::Callable{Callable{Callable::Callback{reference}}}});
  if (type.is(TypeKind::Function)) {
    LookupResultCallable function{LookupResultCallable::Callable{Callable{Callable::Function{reference}}}};
    const auto& parameters = type.signature().args;
    // The empty test must come first, as `front()` of an empty list is undefined. A function whose
    // first parameter is an element reference is paired with a reference to this element; one
    // taking no parameters, or a number first, stays a plain function.
    if (parameters.empty() || !parameters.front().is(TypeKind::ElementReference))
      return LookupResult::callable(std::move(function));
    return LookupResult::callable({LookupResultCallable::MemberFunction{
        std::move(function), Expression::ElementReference{reference.element()}, std::nullopt}});
  }
  return LookupResult::expression(Expression::PropertyReference{reference}, std::move(deprecated));
}

std::optional<std::string> check_extra_deprecated(const Element& element, const LookupCtx& ctx, std::string_view name) {
  // The last character names the axis: "rotation-origin-x" gives "Please use 'transform-origin.x'
  // instead". This comes before the test below, so it applies even with internal types exposed.
  if (name == "rotation-origin-x" || name == "rotation-origin-y")
    return fmt::format("Please use 'transform-origin.{}' instead", name.back());
  if (ctx.type_register.expose_internal_types) return std::nullopt;
  // The component is held weakly; if it is already gone, no deprecation is reported.
  auto component = element.enclosing_component.lock();
  if (!component || (component->id != "StyleMetrics" && component->id != "NativeStyleMetrics")) return std::nullopt;
  // Only the first debug entry is looked at, and a file that is not builtin ends the check. An
  // element without debug entries goes on to the name test.
  if (!element.debug.empty()) {
    const auto& file = element.debug.front().node.source_file();
    if (!file || !file->path().as_builtin()) return std::nullopt;
  }
  // Metrics starting with "layout-" have no replacement text. Any other name, say "foo", gives
  // "Please use 'Palette.foo' instead".
  if (name.starts_with("layout-")) return std::nullopt;
  return fmt::format("Please use 'Palette.{}' instead", name);
}

}  // namespace i_tarno_compiler
