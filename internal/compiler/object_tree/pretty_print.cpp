/*
 * Turns an element tree into nested text, pushing small pieces through a writer and stopping at
 * the first piece that fails. The free helpers at the top build whole strings for compound members
 * such as states and geometry, while the printer class streams the rest. For one element it writes
 * the header and members, then the children one level deeper, and last the z-order, geometry and
 * closing brace. A failed write lands in one shared error slot, so the steps between can report a
 * plain false or null and the slot becomes the result at the end.
 */
#include "compiler/object_tree/pretty_print.h"

#include <vector>

#include <fmt/format.h>

#include "compiler/object_tree/component.h"
#include "compiler/syntax/debug_text.h"

namespace i_tarno_compiler {

namespace {

std::string geometry_text(const GeometryProps& g) {
  return debug_record("GeometryProps",
                      {{"x", g.x.debug_string()},
                       {"y", g.y.debug_string()},
                       {"width", g.width.debug_string()},
                       {"height", g.height.debug_string()}},
                      false);
}

// The last line takes whatever the two tests above leave over and dereferences `reference()`, so a
// further alternative added to the variant needs its own test before it.
std::string z_order_text(ZOrder z_order) {
  if (const auto* constant = std::get_if<ZOrder::Constant>(&z_order.value))
    return fmt::format("constant {}", constant->value);
  if (const auto* own = std::get_if<ZOrder::OwnProperty>(&z_order.value)) return "property " + own->reference.debug_string();
  return "repeated root property " + z_order.reference()->debug_string();
}

std::string state_text(const i_tarno_compiler::State& state) {
  std::vector<std::string> changes;
  for (const auto& change : state.property_changes)
    changes.push_back(debug_tuple(
        "", {change.property.debug_string(), debug_string(change.value), NodeOrToken(change.node).debug_string()},
        false));
  // The condition is rendered into an optional string first, so that a state without one still
  // reaches `debug_optional` as an empty value.
  std::optional<std::string> condition;
  if (state.condition) condition = debug_string(*state.condition);
  return debug_record("State",
                      {{"id", debug_quoted(state.id)},
                       {"condition", debug_optional(condition, false)},
                       {"property_changes", debug_list(changes, false)}},
                      false);
}

// An animation is itself an element, printed by a fresh printer at indentation 0. Its lines
// therefore do not line up with the element that holds the transition.
std::string transition_text(const i_tarno_compiler::Transition& transition) {
  std::vector<std::string> animations;
  for (const auto& animated : transition.property_animations)
    animations.push_back(
        debug_tuple("", {animated.property.debug_string(), pretty_print_to_string(*animated.animation)}, false));
  return debug_record("Transition",
                      {{"direction", std::string(debug_name(transition.direction))},
                       {"state_id", debug_quoted(transition.state_id)},
                       {"property_animations", debug_list(animations, false)},
                       {"node", NodeOrToken(transition.node).debug_string()}},
                      false);
}

template <class T, class F>
std::string list_text(const std::vector<T>& items, F text) {
  std::vector<std::string> parts;
  parts.reserve(items.size());
  for (const T& item : items) parts.push_back(text(item));
  return debug_list(parts, false);
}

class ElementPrinter {
 public:
  explicit ElementPrinter(TextWriter write) : write_(write) {}

  // For a root with children a and b the order is: open root, open a, close a, open b, close b,
  // close root. A frame stays on the stack until its last child has been closed.
  WriteResult print(const Element& start, std::size_t indentation) {
    struct Frame {
      const Element* element;
      std::size_t indentation;
      std::size_t next_child = 0;
    };
    std::vector<Frame> stack;
    const Element* first = open(start, indentation);
    if (!first) return error();
    stack.push_back({first, indentation});
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next_child < top.element->children.size()) {
        // The index moves on before the child is opened, so the frame resumes at the next sibling.
        // Child and level are taken out here because the `push_back` below may move the frames and
        // leave `top` dangling; the child itself lives in the tree.
        const Element& child = *top.element->children[top.next_child++];
        const std::size_t level = top.indentation + 1;
        if (!indent(level)) return error();
        const Element* opened = open(child, level);
        if (!opened) return error();
        // The frame holds what `open` returned, which need not be `child`: for a repeated
        // sub-component it is the base root, whose children and closing part must follow.
        stack.push_back({opened, level});
        continue;
      }
      if (!close(*top.element, top.indentation)) return error();
      stack.pop_back();
    }
    return {};
  }

 private:
  bool put(std::string_view text) {
    auto written = write_(text);
    if (written) return true;
    error_ = written.error();
    return false;
  }
  // Valid only after a helper has failed: `put` and `expression` fill the slot before they return
  // false, and everything else fails through them.
  WriteResult error() const { return tl::unexpected(*error_); }
  bool indent(std::size_t level) {
    for (std::size_t i = 0; i < level; ++i)
      if (!put("   ")) return false;
    return true;
  }
  bool line(std::size_t level, std::string_view text) { return indent(level) && put(text) && put("\n"); }
  bool expression(const Expression& e) {
    auto written = i_tarno_compiler::pretty_print(write_, e);
    if (written) return true;
    error_ = written.error();
    return false;
  }

  // Writes everything up to the children; the element whose children follow
  // (the base root for a repeated instance of a sub-component), or null on a
  // failed write.
  const Element* open(const Element& element, std::size_t level) {
    if (const auto& repeated = element.repeated) {
      // With data id `d` and index id `i` this gives `for d[i] in `, then the model expression and
      // a colon, on the same line as the header that follows.
      if (!put("for ") || !put(repeated->model_data_id) || !put("[") || !put(repeated->index_id) || !put("] in ") ||
          !expression(repeated->model) || !put(":"))
        return nullptr;
      if (element.base_type.is(ElementTypeKind::Component) && element.base_type.as_component()) {
        if (!put("(base) ")) return nullptr;
        const ComponentRc& base = element.base_type.as_component();
        // A repeater's own component prints as its root; nothing of the
        // repeated element itself.
        if (base->parent_element() && base->root_element) return open(*base->root_element, level);
      }
    }
    if (element.is_component_placeholder && !put("/* Component Placeholder */ ")) return nullptr;
    if (!put(element.id) || !put(" := ") || !put(element.base_type.to_string()) || !put(" {  /* ") ||
        !put(element.element_infos()) || !put(" */\n"))
      return nullptr;
    const std::size_t inner = level + 1;
    for (const auto& [name, declaration] : element.property_declarations) {
      const std::string type = declaration.property_type.to_string();
      const bool ok =
          declaration.alias
              ? line(inner, "alias<" + type + "> " + name + " <=> " + declaration.alias->debug_string() + ";")
              : line(inner, "property<" + type + "> " + name + ";");
      if (!ok) return nullptr;
    }
    for (const auto& [name, binding] : element.bindings) {
      // The expression streams straight into the writer, so this line is put together by hand
      // instead of through `line`, which needs finished text.
      if (!indent(inner) || !put(name) || !put(": ") || !expression(binding.expression)) return nullptr;
      // The analysis may be absent, and then no mark is written.
      if (binding.analysis && binding.analysis->is_const && !put("/*const*/")) return nullptr;
      if (!put(";\n")) return nullptr;
      if (binding.animation && !line(inner, "animate " + name + " " + debug_string(*binding.animation))) return nullptr;
      for (const auto& link : binding.two_way_bindings)
        if (!line(inner, name + " <=> " + debug_string(link) + ";")) return nullptr;
    }
    for (const auto& [name, callbacks] : element.change_callbacks) {
      for (const Expression& callback : callbacks)
        if (!indent(inner) || !put("changed ") || !put(name) || !put(" => ") || !expression(callback) || !put("\n"))
          return nullptr;
    }
    if (!element.states.empty() && !line(inner, "states " + list_text(element.states, state_text))) return nullptr;
    if (!element.transitions.empty() &&
        !line(inner, "transitions " + list_text(element.transitions, transition_text) + " "))
      return nullptr;
    return &element;
  }

  // `level` is that of the element's own header, so the last members go one deeper and the brace
  // lines up with the header.
  bool close(const Element& element, std::size_t level) {
    if (element.z_order && !line(level + 1, "z-order " + z_order_text(*element.z_order))) return false;
    if (element.geometry_props && !line(level + 1, "geometry " + geometry_text(*element.geometry_props) + " "))
      return false;
    return indent(level) && put("}\n");
  }

  TextWriter write_;
  std::optional<WriteError> error_;
};

}  // namespace

WriteResult pretty_print(TextWriter write, const Element& element, std::size_t indentation) {
  return ElementPrinter(write).print(element, indentation);
}

std::string pretty_print_to_string(const Element& element) {
  // The lambda always succeeds, so the dropped result cannot hide an error. It captures `out` by
  // reference and lives until the call has ended.
  std::string out;
  (void)pretty_print(
      [&](std::string_view text) -> WriteResult {
        out += text;
        return {};
      },
      element, 0);
  return out;
}

}  // namespace i_tarno_compiler
