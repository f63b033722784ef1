#include "compiler/passes/unique_id.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "common/internal_error.h"
#include "compiler/native_class.h"
#include "compiler/object_tree/walkers.h"

namespace i_tarno_compiler::passes::unique_id {

namespace {

using object_tree::ComponentRc;
using object_tree::ElementRc;

struct SeenId {
  ElementRc first;
  bool reported = false;
};

// The text ids are made of: the lower-cased name of the last base type
// used, then "-{counter}". Both parts change in place, the counter by
// incrementing its digits, so that an id costs one copy; consecutive
// elements mostly share their type.
class IdText {
 public:
  void increment() {
    std::size_t i = text_.size() - 1;
    while (text_[i] == '9') text_[i--] = '0';
    if (text_[i] != '-') {
      ++text_[i];
      return;
    }
    text_[i + 1] = '1';
    text_.push_back('0');
  }

  // "-{counter}".
  std::string_view suffix() const { return std::string_view(text_).substr(name_size_); }

  // The id of an element of `type` without one of its own.
  std::string_view with_type_name(const element_type::ElementType& type) {
    // The names of builtins and components stay where they are during the
    // pass, so their address tells them apart; another kind's is a
    // temporary, written anew each time.
    std::string other_kind;
    std::string_view name;
    bool stable = true;
    if (type.is(element_type::ElementTypeKind::Builtin)) {
      name = type.as_builtin()->name;
    } else if (type.is(element_type::ElementTypeKind::Component)) {
      name = type.as_component()->id;
    } else {
      name = other_kind = type.to_string();
      stable = false;
    }
    if (!stable || name.data() != name_data_ || name.size() != name_size_) set_name(name);
    name_data_ = stable ? name.data() : nullptr;
    return text_;
  }

 private:
  // Only A to Z change: ids are compared byte for byte later.
  void set_name(std::string_view name) {
    text_.replace(0, name_size_, name);
    name_size_ = name.size();
    for (std::size_t i = 0; i < name_size_; ++i)
      if (text_[i] >= 'A' && text_[i] <= 'Z') text_[i] = static_cast<char>(text_[i] - 'A' + 'a');
  }

  std::string text_ = "-0";
  const char* name_data_ = nullptr;
  std::size_t name_size_ = 0;
};

// The order of `recurse_elem_including_sub_components`, walked here with
// plain pointers, as renaming takes nothing away: a repeated element's
// component comes before the element, a component's popups and then menu
// items after its tree, and right after a component's root the elements its
// optimisations took out of the tree.
class Numbering {
 public:
  void run(const object_tree::Component& start) {
    enter_component(start);
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.component) {
        next_of_component(top);
        continue;
      }
      object_tree::Element& element = *top.element;
      if (!top.numbered) {
        top.numbered = true;
        number(element);
        if (top.walk_root) number_optimized(element);
      }
      if (top.next == element.children.size()) {
        stack_.pop_back();
        continue;
      }
      enter_element(*element.children[top.next++]);
    }
  }

 private:
  enum class PhaseKind : std::uint8_t { Popups, MenuItems };
  // A component's frame lists its popups and menu items once its tree is
  // walked; an element's frame, its children once it is numbered.
  struct Frame {
    const object_tree::Component* component;
    object_tree::Element* element;
    PhaseKind phase;
    bool walk_root;
    bool numbered;
    std::size_t next;
  };

  void enter_component(const object_tree::Component& component) {
    stack_.push_back(Frame{&component, nullptr, PhaseKind::Popups, false, false, 0});
    enter_element(*component.root_element, true);
  }

  void enter_element(object_tree::Element& element, bool walk_root = false) {
    stack_.push_back(Frame{nullptr, &element, PhaseKind::Popups, walk_root, false, 0});
    if (!element.repeated || !element.base_type.is(element_type::ElementTypeKind::Component)) return;
    const ComponentRc& sub = element.base_type.as_component();
    if (sub && sub->parent_element()) enter_component(*sub);
  }

  void next_of_component(Frame& frame) {
    const object_tree::Component& component = *frame.component;
    if (frame.phase == PhaseKind::Popups) {
      if (frame.next < component.popup_windows.size()) {
        enter_component(*component.popup_windows[frame.next++].component);
        return;
      }
      frame.phase = PhaseKind::MenuItems;
      frame.next = 0;
    }
    if (frame.next < component.menu_item_tree.size()) {
      enter_component(*component.menu_item_tree[frame.next++]);
      return;
    }
    stack_.pop_back();
  }

  // Only the root of a walk can be the root of its own component.
  void number_optimized(const object_tree::Element& root) {
    ComponentRc owner = root.enclosing_component.lock();
    if (owner->root_element.get() != &root) return;
    for (object_tree::OptimizedElement& optimized : owner->optimized_elements) {
      std::string& id = optimized.element->id;
      id.insert(0, "optimized-");
      text_.increment();
      id.append(text_.suffix());
    }
  }

  void number(object_tree::Element& element) {
    if (element.enclosing_component.expired()) i_tarno_common::internal_error("an element without a live component");
    text_.increment();
    if (element.id.empty()) {
      element.id = text_.with_type_name(element.base_type);
      return;
    }
    element.id.append(text_.suffix());
  }

  std::vector<Frame> stack_;
  IdText text_;
};

std::string global_name(const ComponentRc& global, std::size_t position) {
  if (global->root_element->base_type.is(element_type::ElementTypeKind::Builtin)) return global->id;
  if (!global->exported_global_names.empty()) return global->exported_global_names.front().name;
  if (global->from_library) return global->id;
  return fmt::format("{}-{}", global->id, position);
}

}  // namespace

void check_unique_id_in_component(const ComponentRc& component, diagnostics::BuildDiagnostics& diag) {
  // Keys view the elements' ids, which the walk does not change.
  boost::unordered_flat_map<std::string_view, SeenId> seen;
  object_tree::recurse_elem<int>(component->root_element, 0, [&](const ElementRc& element, const int&) {
    if (element->id.empty()) return 0;
    auto [entry, inserted] = seen.try_emplace(element->id, SeenId{element, false});
    if (inserted) return 0;
    std::string message = fmt::format("duplicated element id '{}'", element->id);
    if (!entry->second.reported) {
      diag.push_error(message, *entry->second.first);
      entry->second.reported = true;
    }
    diag.push_error(std::move(message), *element);
    return 0;
  });
}

void assign_unique_id(object_tree::Document& document) {
  document.visit_all_used_components([&](const ComponentRc& component) {
    if (component->is_global()) return;
    Numbering().run(*component);
  });
  std::size_t position = 0;
  for (const ComponentRc& global : document.used_types.globals)
    global->root_element->id = global_name(global, ++position);
}

}  // namespace i_tarno_compiler::passes::unique_id
