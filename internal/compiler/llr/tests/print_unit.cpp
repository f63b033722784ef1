/*
 * Renders a lowered unit as plain text by appending lines to one string that every print function
 * takes by reference. print_unit drives it: globals first, then sub-components, public components
 * with their trees, the trees of repeaters, and at the end the popup menu and type names. The
 * small *_text helpers turn indices and references into short forms such as "p3" or "0.2.p3", and
 * the printers number their lines with the same indices, so a reference can be looked up in the
 * text by hand. Expression cells are only borrowed for printing; the unit is never changed.
 */
#include "compiler/llr/tests/print_unit.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace i_tarno_compiler::llr::testing {

using namespace llr;

namespace {

// The word that opens a binding's line, shared by sub-components and globals so that both read
// alike.
std::string kind_name(BindingKind kind) {
  switch (kind) {
    case BindingKind::Constant:
      return "constant";
    case BindingKind::Ordinary:
      return "binding";
    case BindingKind::State:
      return "state";
  }
  // Reached only by a value outside the enumerators above; without it the function could run off
  // its end.
  return "?";
}

// "p3", "f0", "c1", "t0", "r2", "item 4 \"text\"" (or "item 4 callback \"clicked\"").
std::string member_text(const LocalMemberIndex& member) {
  // The index types all wrap a plain number, so the letter in front is what tells property 3 from
  // function 3 in the text.
  return std::visit(
      [](const auto& index) -> std::string {
        using T = std::decay_t<decltype(index)>;
        // Just the branch that matches T is compiled in for each alternative. There is no fallback
        // after the chain, so a new alternative of the variant needs its own branch here.
        if constexpr (std::is_same_v<T, PropertyIdx>) return fmt::format("p{}", index.value);
        if constexpr (std::is_same_v<T, FunctionIdx>) return fmt::format("f{}", index.value);
        if constexpr (std::is_same_v<T, CallbackIdx>) return fmt::format("c{}", index.value);
        if constexpr (std::is_same_v<T, TimerIdx>) return fmt::format("t{}", index.value);
        if constexpr (std::is_same_v<T, RepeatedElementIdx>) return fmt::format("r{}", index.value);
        if constexpr (std::is_same_v<T, LocalMemberIndex::Native>) {
          return fmt::format("item {}{} \"{}\"", index.item_index.value,
                             index.kind == NativeMemberKind::Callback ? " callback" : "", index.prop_name.str());
        }
      },
      member.value);
}

// Each step ends in a dot, including the last, so a caller can put the member straight behind it:
// {0, 2} gives "0.2." and, with property 3, "0.2.p3". An empty path gives an empty string, and the
// member then stands alone.
std::string path_text(std::span<const SubComponentInstanceIdx> path) {
  std::string text;
  for (auto index : path) text += fmt::format("{}.", index.value);
  return text;
}

// "p3", "0.2.p3" (down nested instances), "^1 p3" (one parent up), "g0.p2".
std::string reference_text(const MemberReference& reference) {
  // A global's member has neither parent level nor instance path, so it is handled before the
  // relative form is taken apart.
  if (const auto* global = std::get_if<MemberReference::Global>(&reference.value)) {
    return fmt::format("g{}.{}", global->global_index.value, member_text(global->member));
  }
  // std::get throws if the variant holds something else, so a further kind of reference has to be
  // handled above this line.
  const auto& relative = std::get<MemberReference::Relative>(reference.value);
  // Level 0 is the sub-component itself and prints no prefix. Level 1 with path {0} and property 3
  // comes out as "^1 0.p3": one parent up, then down into instance 0.
  std::string up = relative.parent_level == 0 ? "" : fmt::format("^{} ", relative.parent_level);
  return up + path_text(relative.local_reference.sub_component_path) + member_text(relative.local_reference.reference);
}

// For references that carry no parent level. The result equals what reference_text gives for the
// same member at level 0, so the two kinds of line can be compared directly.
std::string local_text(const LocalMemberReference& reference) {
  return path_text(reference.sub_component_path) + member_text(reference.reference);
}

// Walks the tree depth first, parents before children, with its own stack instead of recursion, so
// a deep tree doesn't use up the call stack. The frames point into the tree, which must stay
// unchanged during the walk.
void print_tree(const TreeNode& root, std::string& out) {
  struct Frame {
    const TreeNode* node;
    std::size_t depth;
  };
  // The root starts at depth 2, which is four spaces at two per level; its children get six. That
  // puts the tree below the two-space heading "tree".
  std::vector<Frame> stack{{&root, 2}};
  while (!stack.empty()) {
    // Copies the frame, as pop_back destroys the original on the next step.
    auto [node, depth] = stack.back();
    stack.pop_back();
    out += std::string(depth * 2, ' ');
    out += path_text(node->sub_component_path);
    if (const auto* item = std::get_if<ItemInstanceIdx>(&node->item_index)) {
      out += fmt::format("item {}", item->value);
    } else {
      // A node that is no item must hold the plain number of a repeater; std::get throws on any
      // other alternative.
      out += fmt::format("repeater {}", std::get<std::uint32_t>(node->item_index));
    }
    if (node->is_accessible) out += " accessible";
    // Tests whether an order is present, not whether it has entries: a present but empty one
    // prints "z []", an absent one prints nothing.
    if (node->z_order) {
      out += " z [";
      for (std::size_t i = 0; i < node->z_order->size(); ++i) {
        const auto& source = (*node->z_order)[i];
        if (i > 0) out += ", ";
        if (const auto* expression = std::get_if<ZSource::Expression>(&source.value)) {
          out += debug_string(expression->expression.borrow());
        } else {
          out += "repeated root";
        }
      }
      out += "]";
    }
    out += "\n";
    // The stack hands back the last push first, so the children go on in reverse to be printed in
    // their own order. For children A, B the pushes are B, A, and A's whole subtree is printed
    // before B.
    for (auto child = node->children.rbegin(); child != node->children.rend(); ++child) {
      stack.push_back({&*child, depth + 1});
    }
  }
}

// "file:start+length" of a position, the file by its name only.
std::string location_text(const SourceFile& file, std::uint32_t start, std::uint32_t length) {
  // A missing source file prints as "-", a path without a file name as "?". Leaving out the
  // directory keeps the text the same wherever the sources lie.
  std::string name = file ? file->path().file_name().value_or("?") : "-";
  return fmt::format("{}:{}+{}", name, start, length);
}

// Unpacks a full location for the overload above, which takes 32-bit numbers; a larger offset or
// length would lose its upper bits in the casts.
std::string location_text(const SourceLocation& location) {
  return location_text(location.source_file, static_cast<std::uint32_t>(location.span.offset),
                       static_cast<std::uint32_t>(location.span.length));
}

// The source positions depend on debug_info being set, while the element and testable lines
// further down are printed with or without it.
void print_debug_records(const SubComponent& sc, std::string& out) {
  if (const auto& info = sc.debug_info) {
    out += "  debug root " + location_text(info->root_location) + "\n";
    for (std::size_t i = 0; i < info->item_infos.size(); ++i) {
      // The line is opened before the entries are walked, so an item without entries still shows
      // up as "debug item 0:" and the numbering has no holes.
      out += fmt::format("  debug item {}:", i);
      for (const auto& entry : info->item_infos[i]) {
        // Several entries of one item go on the same line, each led by a space, with "-" for an
        // entry that has no name.
        out += fmt::format(" {}@{}", entry.name.value_or("-"), location_text(entry.source_file, entry.start, entry.length));
      }
      out += "\n";
    }
    for (const auto& location : info->repeater_locations) out += "  debug repeater " + location_text(location) + "\n";
    for (const auto& location : info->instance_locations) out += "  debug instance " + location_text(location) + "\n";
  }
  for (const auto& [index, text] : sc.element_infos) out += fmt::format("  element {} {}\n", index, text);
  for (const auto& [index, properties] : sc.testable_properties) {
    for (const auto& property : properties) {
      out += fmt::format("  testable {} {}: {} = {}\n", index, property.name, property.ty.to_string(),
                         reference_text(property.reference));
    }
  }
}

// What a layout around a repeated instance reads of it; only what is set.
void print_item_layout(const SubComponent& sc, std::string& out) {
  // Both lambdas append to the caller's string and add no line for an empty optional. The label is
  // all that tells one field from another in the text, so it must differ from call to call.
  auto optional = [&](const char* label, const std::optional<MutExpression>& cell) {
    if (cell) out += fmt::format("  {} {}\n", label, debug_string(cell->borrow()));
  };
  // Like the lambda above, for values that belong to one orientation; its name goes between the
  // label and the expression.
  auto oriented = [&](const char* label, const std::optional<std::pair<Orientation, MutExpression>>& entry) {
    if (!entry) return;
    out +=
        fmt::format("  {} {} {}\n", label, orientation_debug_name(entry->first), debug_string(entry->second.borrow()));
  };
  if (sc.child_of_layout) out += "  child of layout\n";
  optional("grid input", sc.grid_layout_input_for_repeated);
  optional("flexbox item", sc.flexbox_layout_item_info);
  oriented("self alignment", sc.cross_axis_self_alignment);
  oriented("layout order", sc.layout_order);
  optional("flexbox item v", sc.flexbox_layout_item_info_v);
  optional("at cross width", sc.layout_info_at_cross_width);
  optional("v at width", sc.layout_info_v_at_width);
  for (std::size_t i = 0; i < sc.row_child_layout_infos.size(); ++i) {
    // One entry yields two lines, "h" and "v", under the same number, so a change in one direction
    // shows up as a change of one line.
    const auto& [horizontal, vertical] = sc.row_child_layout_infos[i];
    out += fmt::format("  row child {} h {}\n", i, debug_string(horizontal.borrow()));
    out += fmt::format("  row child {} v {}\n", i, debug_string(vertical.borrow()));
  }
  // A present but empty list prints "row templates []" and so differs from an absent one. A fixed
  // child 0 followed by a measured repeater 1 gives "row templates [static 0, repeater 1
  // measured]".
  if (sc.row_child_templates) {
    out += "  row templates [";
    for (std::size_t i = 0; i < sc.row_child_templates->size(); ++i) {
      const auto& value = (*sc.row_child_templates)[i].value;
      if (i > 0) out += ", ";
      if (const auto* fixed = std::get_if<llr::RowChildTemplateInfo::Static>(&value)) {
        out += fmt::format("static {}", fixed->child_index.value);
      } else {
        const auto& repeated = std::get<llr::RowChildTemplateInfo::Repeated>(value);
        out += fmt::format("repeater {}{}", repeated.repeater_index.value,
                           repeated.measure_at_cross_width ? " measured" : "");
      }
    }
    out += "]\n";
  }
}

// Used for sub-components and globals alike. The printed number is the position in the vector, the
// same one member_text prints for a reference, so "p3" in an expression's target leads to the line
// that starts with "p3".
void print_members(const std::vector<Property>& properties, const std::vector<Callback>& callbacks,
                   const std::vector<Function>& functions, std::string& out) {
  for (std::size_t i = 0; i < properties.size(); ++i) {
    out += fmt::format("  p{} {}: {} (uses {})\n", i, properties[i].name, properties[i].ty.to_string(),
                       properties[i].use_count);
  }
  for (std::size_t i = 0; i < callbacks.size(); ++i) {
    out += fmt::format("  c{} {}: {}{} (uses {})\n", i, callbacks[i].name, callbacks[i].ty.to_string(),
                       callbacks[i].exposed ? " exposed" : "", callbacks[i].use_count);
  }
  for (std::size_t i = 0; i < functions.size(); ++i) {
    out += fmt::format("  f{} {}: {} (uses {}) = {}\n", i, functions[i].name, functions[i].ret_ty.to_string(),
                       functions[i].use_count, debug_string(functions[i].code.borrow()));
  }
}

// Prints the key as well as the property's own name, since the two are stored separately and may
// differ, and then the member that the public name stands for.
void print_public_properties(const PublicProperties& properties, std::string& out) {
  for (const auto& [key, property] : properties) {
    out += fmt::format("  public {} ({}): {} = {}\n", key, property.name, property.ty.to_string(),
                       reference_text(property.prop));
  }
}

// Prints one sub-component under the index by which instances, repeaters, popups and menus name
// it. Lists come out in stored order, with the position as number wherever other lines refer to
// it.
void print_sub_component(std::size_t index, const SubComponent& sc, std::string& out) {
  out += fmt::format("sub-component {} {}\n", index, sc.name);
  print_members(sc.properties, sc.callbacks, sc.functions, out);
  for (std::size_t i = 0; i < sc.items.size(); ++i) {
    out += fmt::format("  item {} {}: {} at {}\n", i, sc.items[i].name, sc.items[i].ty->class_name,
                       sc.items[i].index_in_tree);
  }
  // The instance number i is what path_text prints as a step: "0.p1" means property 1 of the
  // sub-component placed by instance 0.
  for (std::size_t i = 0; i < sc.sub_components.size(); ++i) {
    const auto& nested = sc.sub_components[i];
    out += fmt::format("  instance {} {}: sub-component {} at {}, children at {}, repeaters from {}\n", i, nested.name,
                       nested.ty.value, nested.index_in_tree, nested.index_of_first_child_in_tree,
                       nested.repeater_offset);
  }
  for (std::size_t i = 0; i < sc.repeated.size(); ++i) {
    const auto& repeated = sc.repeated[i];
    out += fmt::format("  repeater {}: sub-component {} at {}{} model {}\n", i, repeated.sub_tree.root.value,
                       repeated.index_in_tree, repeated.data_prop ? " (data p0, index p1)" : "",
                       debug_string(repeated.model.borrow()));
    // These two go on lines of their own, indented below the repeater they belong to, and appear
    // only when set.
    if (repeated.listview) out += "    list view\n";
    if (repeated.container_index) out += fmt::format("    in container item {}\n", repeated.container_index->value);
  }
  for (std::size_t i = 0; i < sc.popup_windows.size(); ++i) {
    const auto& popup = sc.popup_windows[i];
    out += fmt::format("  popup {}: sub-component {}{} at {}\n", i, popup.item_tree.root.value,
                       popup.is_tooltip ? " tooltip" : "", debug_string(popup.position.borrow()));
  }
  for (std::size_t i = 0; i < sc.menu_item_trees.size(); ++i) {
    out += fmt::format("  menu {}: sub-component {}\n", i, sc.menu_item_trees[i].root.value);
  }
  for (std::size_t i = 0; i < sc.timers.size(); ++i) {
    const auto& timer = sc.timers[i];
    out += fmt::format("  timer {}: interval {}, running {}, triggered {}\n", i, debug_string(timer.interval.borrow()),
                       debug_string(timer.running.borrow()), debug_string(timer.triggered.borrow()));
  }
  for (const auto& [target, binding] : sc.property_init) {
    out += fmt::format("  {} {} (uses {}) = {}\n", kind_name(binding.kind), reference_text(target),
                       binding.use_count, debug_string(binding.expression.borrow()));
    // An animation that hangs on a binding is printed one step deeper, right below it. Those in
    // sc.animations are kept apart from the bindings and get their own "animation" lines further
    // down.
    if (const auto& animation = binding.animation) {
      if (const auto* animated = std::get_if<Animation::Static>(&animation->value)) {
        out += fmt::format("    animated {}\n", debug_string(animated->expression));
      } else {
        out += fmt::format("    animated by transitions {}\n",
                           debug_string(std::get<Animation::Transition>(animation->value).expression));
      }
    }
  }
  for (const auto& entry : sc.two_way_bindings) {
    out += fmt::format("  two-way {} <=> {}", local_text(entry.property), reference_text(entry.other));
    // The field path goes behind the other side without spaces: a path {"a", "b"} on property 2 of
    // global 0 reads "g0.p2.a.b".
    for (const auto& field : entry.field_path) out += "." + field;
    out += "\n";
  }
  for (const auto& [target, animation] : sc.animations) {
    out += fmt::format("  animation {} = {}\n", local_text(target), debug_string(animation));
  }
  // The check keeps a bare "const" line out of the text when the list is empty.
  if (!sc.const_properties.empty()) {
    out += "  const";
    for (const auto& reference : sc.const_properties) out += " " + local_text(reference);
    out += "\n";
  }
  for (const auto& [target, callback] : sc.change_callbacks) {
    out += fmt::format("  changed {} = {}\n", reference_text(target), debug_string(callback.borrow()));
  }
  for (const auto& code : sc.setup_code) out += fmt::format("  setup {}\n", debug_string(code.borrow()));
  for (const auto& code : sc.init_code) out += fmt::format("  init {}\n", debug_string(code.borrow()));
  // Both layout expressions are printed for every sub-component; the ones that may be absent
  // follow in print_item_layout.
  out += fmt::format("  layout h {}\n", debug_string(sc.layout_info_h.borrow()));
  out += fmt::format("  layout v {}\n", debug_string(sc.layout_info_v.borrow()));
  print_item_layout(sc, out);
  print_debug_records(sc, out);
  for (std::size_t i = 0; i < sc.geometries.size(); ++i) {
    // Empty slots are skipped but still counted, so the number stays the slot's index: with only
    // the second slot set, the single line says "geometry 1".
    if (sc.geometries[i]) out += fmt::format("  geometry {} = {}\n", i, debug_string(sc.geometries[i]->borrow()));
  }
  for (const auto& [key, value] : sc.accessible_prop) {
    out += fmt::format("  accessible {} {} = {}\n", key.first, key.second, debug_string(value.borrow()));
  }
}

// The heading is put together in pieces and ends only after the aliases, so that flags and aliases
// share one line.
void print_global(std::size_t index, const GlobalComponent& global, std::string& out) {
  out += fmt::format("global {} {}{}{}", index, global.name, global.is_builtin ? " builtin" : "",
                     global.exported ? " exported" : "");
  for (const auto& alias : global.aliases) out += " as " + alias;
  out += "\n";
  print_members(global.properties, global.callbacks, global.functions, out);
  // Here the constants are flags by property position, not a list of references as in a
  // sub-component. The search for a true flag comes first so that no bare "const" is printed;
  // {true, false, true} gives "const p0 p2".
  if (std::find(global.const_properties.begin(), global.const_properties.end(), true) !=
      global.const_properties.end()) {
    out += "  const";
    for (std::size_t i = 0; i < global.const_properties.size(); ++i) {
      if (global.const_properties[i]) out += fmt::format(" p{}", i);
    }
    out += "\n";
  }
  for (const auto& [member, binding] : global.init_values) {
    // The keys are plain members of this global, without path or parent level, so member_text is
    // enough.
    out += fmt::format("  {} {} (uses {}) = {}\n", kind_name(binding.kind), member_text(member), binding.use_count,
                       debug_string(binding.expression.borrow()));
  }
  for (const auto& [property, callback] : global.change_callbacks) {
    out += fmt::format("  changed p{} = {}\n", property.value, debug_string(callback.borrow()));
  }
  print_public_properties(global.public_properties, out);
}

}  // namespace

std::string print_unit(const CompilationUnit& unit, const std::vector<bool>& hidden_globals) {
  std::string out;
  for (std::size_t i = 0; i < unit.globals.size(); ++i) {
    // The list may be shorter than the globals, and is empty by default; globals past its end
    // print in full. A hidden one still gets its numbered line, so that "g2" elsewhere in the text
    // can be resolved.
    if (i < hidden_globals.size() && hidden_globals[i]) {
      out += fmt::format("global {} {} (widget library)\n", i, unit.globals[i].name);
      continue;
    }
    print_global(i, unit.globals[i], out);
  }
  for (std::size_t i = 0; i < unit.sub_components.size(); ++i) print_sub_component(i, unit.sub_components[i], out);
  if (!unit.used_sub_components.empty()) {
    out += "used sub-components";
    for (auto index : unit.used_sub_components) out += fmt::format(" {}", index.value);
    out += "\n";
  }
  for (const auto& component : unit.public_components) {
    out += fmt::format("public component {}{}: sub-component {}\n", component.name,
                       component.is_system_tray_icon ? " tray icon" : "", component.item_tree.root.value);
    print_public_properties(component.public_properties, out);
    out += "  tree\n";
    print_tree(component.item_tree.tree, out);
  }
  // Only the trees of public components and repeaters are written out; popups and menus show just
  // the index of their root. The heading names the repeated sub-component, so two repeaters with
  // the same root print two trees under equal headings.
  for (const auto& sc : unit.sub_components) {
    for (const auto& repeated : sc.repeated) {
      out += fmt::format("tree of sub-component {}\n", repeated.sub_tree.root.value);
      print_tree(repeated.sub_tree.tree, out);
    }
  }
  // At most one popup menu exists per unit, and its four references are printed in the same form
  // as those of the bindings.
  if (unit.popup_menu) {
    const auto& menu = *unit.popup_menu;
    out += fmt::format("popup menu: sub-component {}, sub-menu {}, activated {}, close {}, entries {}\n",
                       menu.item_tree.root.value, reference_text(menu.sub_menu), reference_text(menu.activated),
                       reference_text(menu.close), reference_text(menu.entries));
  }
  for (const auto& name : unit.public_type_names) {
    out += fmt::format("type name {} -> {}{}\n", name.name, name.target, name.is_internal ? " (internal)" : "");
  }
  return out;
}

}  // namespace i_tarno_compiler::llr::testing
