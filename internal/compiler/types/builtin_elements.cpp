// Loader and builder of the catalogue, its text functions, and the one-time
// build of the process-wide catalogue.
#include "compiler/types/builtin_elements.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "common/color_parsing.h"
#include "common/internal_error.h"
#include "compiler/syntax/literals.h"

namespace i_tarno_compiler {

namespace {

using i_tarno_compiler::Type;

bool contains(Attributes attributes, std::string_view attribute) {
  return std::find(attributes.begin(), attributes.end(), attribute) != attributes.end();
}

template <class Lines>
std::optional<std::string> joined_doc_lines(const Lines& lines) {
  if (lines.size() == 0) return std::nullopt;
  std::string out;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) out += '\n';
    first = false;
    if (line.starts_with(' ')) line.remove_prefix(1);
    out += line;
  }
  return out;
}

BuiltinPropertyDefault expr(ConstantExpression value) { return {BuiltinPropertyDefault::Expr{std::move(value)}}; }

ConstantExpression constant_cast(ConstantExpression from, Type to) {
  return {ConstantExpression::Cast{std::make_shared<const ConstantExpression>(std::move(from)), std::move(to)}};
}

BuiltinElements build_catalogue() {
  Loader loader(i_tarno_compiler::TypeRegister::with_builtin_types());
  build(loader);
  BuiltinElements result;
  for (const auto& [name, element] : loader.elements) {
    for (const auto& [child, unused] : element->additional_accepted_child_types)
      result.accepted_child_names.insert(child);
  }
  result.elements = std::move(loader.elements);
  result.child_uses = std::move(loader.child_uses);
  return result;
}

}  // namespace

const BuiltinElements& builtin_elements() {
  static const BuiltinElements catalogue = build_catalogue();
  return catalogue;
}

std::string kebab(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

std::optional<std::string> join_docs(std::initializer_list<std::string_view> lines) { return joined_doc_lines(lines); }
std::optional<std::string> join_docs(const std::vector<std::string_view>& lines) { return joined_doc_lines(lines); }

BuiltinPropertyDefault default_from_text(const Type& type, std::string_view text) {
  if (text == "computed") return {BuiltinPropertyDefault::Computed{}};
  if (text.starts_with('"')) {
    auto decoded = unescape_string(text);
    if (!decoded) i_tarno_common::internal_error(fmt::format("invalid string default {}", text));
    return expr({ConstantExpression::StringLiteral{std::move(*decoded)}});
  }
  const std::string u = kebab(text);
  if (u == "true" || u == "false") return expr({ConstantExpression::BoolLiteral{u == "true"}});
  if (u.starts_with('#')) {
    auto color = i_tarno_common::parse_color_literal(u);
    if (!color) i_tarno_common::internal_error(fmt::format("invalid color default {}", u));
    return expr(constant_cast({ConstantExpression::NumberLiteral{static_cast<double>(*color), Unit::None}},
                              Type::simple(TypeKind::Color)));
  }
  if (std::isalpha(static_cast<unsigned char>(u[0]))) {
    auto dot = u.find('.');
    if (dot == std::string::npos)
      i_tarno_common::internal_error(
          fmt::format("enum values must contain also the qualifier in the format `qualifier.value`: {}", u));
    std::string_view qualifier = std::string_view(u).substr(0, dot);
    std::string_view value = std::string_view(u).substr(dot + 1);
    if (!type.is(TypeKind::Enumeration))
      i_tarno_common::internal_error(
          fmt::format("enum default `{}.{}` on a property of type {}", qualifier, value, type.to_string()));
    if (type.enumeration_record().name != qualifier)
      i_tarno_common::internal_error(
          fmt::format("enum default `{}.{}` names another enumeration than {}", qualifier, value, type.to_string()));
    auto found = i_tarno_compiler::try_value_from_string(type.shared_enumeration(), value);
    if (!found) i_tarno_common::internal_error(fmt::format("unknown enum value `{}.{}`", qualifier, value));
    return expr({*found});
  }
  auto number = parse_number_literal(u);
  if (!number) i_tarno_common::internal_error(fmt::format("invalid number default {}: {}", u, number.error()));
  const NormalizedNumber normalized = normalize(number->second, number->first);
  ConstantExpression literal{ConstantExpression::NumberLiteral{normalized.value, normalized.unit}};
  if (type.is(TypeKind::Int32)) return expr(constant_cast(std::move(literal), type));
  return expr(std::move(literal));
}

void Builder::property(std::string_view name, const Type& type, PropertyVisibility visibility,
                       BuiltinPropertyDefault default_value, std::optional<std::string_view> alias,
                       Attributes attributes, DocLines docs) {
  if (alias) {
    native.deprecated_aliases.insert_or_assign(kebab(name), kebab(*alias));
    element.docs.push_back({ElementDocEntry::Kind::Member, kebab(name)});
    return;
  }
  if (contains(attributes, "constexpr")) {
    visibility = PropertyVisibility::Constexpr;
  } else if (contains(attributes, "fake")) {
    visibility = PropertyVisibility::Fake;
  }
  if (std::holds_alternative<BuiltinPropertyDefault::Expr>(default_value.value) && contains(attributes, "shadowable"))
    i_tarno_common::internal_error(fmt::format(
        "shadowable property {}::{} can't have a default value as it would end up on the shadowing declaration",
        native.class_name, kebab(name)));
  BuiltinPropertyInfo info;
  info.ty = type;
  info.default_value = std::move(default_value);
  info.property_visibility = visibility;
  add(name, std::move(info), attributes, docs);
}

void Builder::function(std::string_view name, TypeKind kind, const i_tarno_compiler::Function& signature,
                       std::optional<i_tarno_compiler::BuiltinFunction> builtin, Attributes attributes, DocLines docs) {
  auto make_type = [kind](i_tarno_compiler::Function f) {
    auto shared = std::make_shared<const i_tarno_compiler::Function>(std::move(f));
    return kind == TypeKind::Callback ? Type::callback(std::move(shared)) : Type::function(std::move(shared));
  };
  BuiltinPropertyInfo info;
  if (!builtin) {
    info.pure = attributes.size() > 0 && *attributes.begin() == "pure";
    info.ty = make_type(signature);
    info.property_visibility = PropertyVisibility::InOut;
    add(name, std::move(info), attributes, docs);
    return;
  }
  const auto& own = *i_tarno_compiler::ty(*builtin);
  i_tarno_compiler::Function merged;
  merged.args = own.args;
  merged.return_type = own.return_type;
  if (own.args.size() > signature.arg_names.size())
    merged.arg_names.resize(own.args.size() - signature.arg_names.size());
  merged.arg_names.insert(merged.arg_names.end(), signature.arg_names.begin(), signature.arg_names.end());
  info.ty = make_type(std::move(merged));
  info.default_value = {BuiltinPropertyDefault::BuiltinFunction{*builtin}};
  info.property_visibility = PropertyVisibility::Public;
  info.pure = is_pure(*builtin);
  add(name, std::move(info), attributes, docs);
}

void Builder::add(std::string_view name, BuiltinPropertyInfo info, Attributes attributes, DocLines docs) {
  if (contains(attributes, "shadowable")) info.shadowable = true;
  if (contains(attributes, "quill")) info.tarno_quill = true;
  info.docs = join_docs(docs);
  std::string key = kebab(name);
  element.docs.push_back({ElementDocEntry::Kind::Member, key});
  if (std::holds_alternative<BuiltinPropertyDefault::ElementFunction>(info.default_value.value)) {
    element.properties.insert_or_assign(std::move(key), std::move(info));
  } else {
    native.properties.insert_or_assign(std::move(key), std::move(info));
  }
}

void Builder::text(DocLines lines) {
  element.docs.push_back({ElementDocEntry::Kind::Text, join_docs(lines).value_or(std::string())});
}

const Loader::NativeItem& Loader::item_chain(std::string_view class_name) const {
  auto found = native_items.find(class_name);
  if (found == native_items.end())
    i_tarno_common::internal_error(fmt::format("native item `{}` must be declared before its use", class_name));
  return found->second;
}

Builder Loader::item(std::string_view name, std::optional<std::string_view> parent) {
  Builder builder;
  builder.native.class_name = std::string(name);
  builder.native.cpp_vtable_getter = fmt::format("TARNO_GET_ITEM_VTABLE({}VTable)", name);
  if (parent) {
    const auto& item = item_chain(*parent);
    builder.native.parent = item.native_class;
    builder.element.properties = item.template_element.properties;
    builder.element.docs = item.template_element.docs;
  }
  return builder;
}

void Loader::finish_item(Builder builder) {
  for (const auto& [name, info] : builder.native.properties) builder.element.properties.insert_or_assign(name, info);
  std::string name = builder.native.class_name;
  auto native = std::make_shared<const NativeClass>(std::move(builder.native));
  native_items.insert_or_assign(std::move(name), NativeItem{std::move(native), std::move(builder.element)});
}

Builder Loader::element(std::string_view name, DocLines docs) {
  Builder builder = item(name, std::nullopt);
  builder.element.docs.push_back({ElementDocEntry::Kind::Text, join_docs(docs).value_or(std::string())});
  return builder;
}

void Loader::base(Builder& builder, std::string_view class_name) {
  const auto& item = item_chain(class_name);
  for (const auto& [name, info] : item.template_element.properties)
    builder.element.properties.insert_or_assign(name, info);
  builder.element.docs.insert(builder.element.docs.end(), item.template_element.docs.begin(),
                              item.template_element.docs.end());
  builder.native.parent = item.native_class;
}

void Loader::finish_element(Builder builder) {
  builder.element.name = builder.native.class_name;
  for (const auto& [name, info] : builder.native.properties) builder.element.properties.insert_or_assign(name, info);
  const bool shares_base = builder.native.parent && builder.native.properties.empty() &&
                           builder.native.deprecated_aliases.empty() && !builder.native.builtin_struct;
  if (shares_base) {
    builder.element.native_class = builder.native.parent;
  } else {
    builder.element.native_class = std::make_shared<const NativeClass>(std::move(builder.native));
  }
  builder.element.member_index = i_tarno_compiler::new_builtin_member_index();
  std::string name = builder.element.name;
  elements.insert_or_assign(std::move(name), std::make_shared<const BuiltinElement>(std::move(builder.element)));
}

Type Loader::ty(std::string_view text) const {
  if (text.empty()) return Type::void_type();
  if (text.size() > 1 && text.front() == '[' && text.back() == ']')
    return Type::array(ty(text.substr(1, text.size() - 2)));
  Type type = tr_->lookup_including_disabled(kebab(text));
  if (type.is(TypeKind::Invalid))
    i_tarno_common::internal_error(fmt::format("unknown type `{}` in a builtin element", text));
  return type;
}

i_tarno_compiler::Function Loader::function(std::initializer_list<std::pair<std::string_view, std::string_view>> args,
                                            std::string_view return_type) const {
  i_tarno_compiler::Function signature;
  for (const auto& [name, type] : args) {
    signature.args.push_back(ty(type));
    signature.arg_names.push_back(kebab(name));
  }
  signature.return_type = ty(return_type);
  return signature;
}

void Loader::children(Builder& builder, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (name == builder.native.class_name) {
      builder.element.additional_accept_self = true;
    } else {
      auto found = elements.find(name);
      if (found == elements.end())
        i_tarno_common::internal_error(
            fmt::format("`{}` must be declared before the builtin elements using it as a child", name));
      builder.element.additional_accepted_child_types.insert_or_assign(std::string(name), found->second);
    }
    auto uses = child_uses.find(name);
    if (uses == child_uses.end()) uses = child_uses.emplace(std::string(name), std::set<std::string>{}).first;
    uses->second.insert(builder.native.class_name);
  }
}

}  // namespace i_tarno_compiler
