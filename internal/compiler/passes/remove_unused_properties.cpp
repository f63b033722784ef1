// Runs after the optimisations: constant propagation and alias removal
// leave properties that nothing reads any more.
#include "compiler/passes/remove_unused_properties.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/object_tree/component.h"
#include "compiler/object_tree/walkers.h"
#include "compiler/passes/materialize_fake_properties.h"

namespace i_tarno_compiler::passes {

namespace {

std::string_view name_of_entry(const std::string& name) { return name; }
template <class V>
std::string_view name_of_entry(const std::pair<NameKey, V>& entry) {
  return entry.first;
}

// Walks a sorted range (map entries or names) alongside names asked for in
// ascending order, so that a root holding the members of a whole inlined tree
// is matched in one linear pass instead of a search per name.
template <class Range>
class AscendingCursor {
 public:
  explicit AscendingCursor(const Range& range) : next_(range.begin()), end_(range.end()) {}
  // The entry of `name`, or null; `name` must not be less than the last asked.
  const auto* find(std::string_view name) {
    while (next_ != end_ && name_of_entry(*next_) < name) ++next_;
    return next_ != end_ && name_of_entry(*next_) == name ? &*next_ : nullptr;
  }

 private:
  typename Range::const_iterator next_;
  typename Range::const_iterator end_;
};

struct MemberCursors {
  explicit MemberCursors(const Element& element)
      : analysis(element.property_analysis), callbacks(element.change_callbacks), bindings(element.bindings) {}
  AscendingCursor<decltype(Element::property_analysis)> analysis;
  AscendingCursor<decltype(Element::change_callbacks)> callbacks;
  AscendingCursor<decltype(Element::bindings)> bindings;
};

bool is_used(const Element& element, MemberCursors& members, std::string_view name,
             const PropertyDeclaration& declaration, bool keep_testable) {
  if (declaration.exposed_in_api) return true;
  // The cursors first: they only step along the maps, where the registry is
  // searched by name.
  if (const auto* analysis = members.analysis.find(name)) {
    const PropertyAnalysis& facts = analysis->second;
    if (facts.is_read || facts.is_read_externally || facts.is_set || facts.is_set_in_derived) return true;
  }
  if (members.callbacks.find(name)) return true;
  if (element.named_references.is_referenced(name)) return true;
  if (const auto* binding = members.bindings.find(name)) {
    const auto& links = binding->second.two_way_bindings;
    if (std::any_of(links.begin(), links.end(), [](const TwoWayBinding& link) {
          return std::holds_alternative<TwoWayBinding::ModelData>(link.value);
        }))
      return true;
  }
  return keep_testable && declaration.testable;
}

void remove_from_element(Element& element, bool keep_testable) {
  std::vector<std::string> unused;
  {
    // Declarations come in key order, so each map is walked once alongside.
    MemberCursors members(element);
    for (const auto& [name, declaration] : element.property_declarations)
      if (!is_used(element, members, name, declaration, keep_testable)) unused.push_back(name);
  }
  // One pass per map: a root holds the members of a whole inlined tree, and
  // erasing them one by one would move the rest each time. The names are in
  // key order, as collected, and so are the entries visited.
  if (!unused.empty()) {
    const auto erase_unused = [&](auto& map) {
      AscendingCursor<std::vector<std::string>> names(unused);
      erase_if(map, [&](const auto& entry) { return names.find(entry.first) != nullptr; });
    };
    erase_unused(element.property_declarations);
    erase_unused(element.property_analysis);
    erase_unused(element.bindings);
  }
  erase_if(element.change_callbacks,
           [&](const auto& entry) { return !passes::has_declared_property(element, entry.first); });
}

}  // namespace

void remove_unused_properties(const Document& document, bool keep_testable) {
  document.visit_all_used_components([&](const ComponentRc& component) {
    recurse_elem_including_sub_components<int>(component, 0, [&](const ElementRc& element, const int&) {
      remove_from_element(*element, keep_testable);
      return 0;
    });
  });
}

}  // namespace i_tarno_compiler::passes
