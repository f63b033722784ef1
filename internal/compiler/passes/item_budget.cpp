#include "compiler/passes/item_budget.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace i_tarno_compiler::passes {

namespace {

// The items of one instance of each component met, saturated just past the budget so that
// doubling never overflows. Each component is counted once, whatever the number of its uses.
class ItemCounter {
 public:
  ItemCounter(const Document& document, BuildDiagnostics& diag, std::size_t budget)
      : document_(document), diag_(diag), budget_(budget) {}

  std::size_t count(const ComponentRc& component) {
    if (auto found = counts_.find(component.get()); found != counts_.end()) return found->second;
    // A component that uses itself is reported elsewhere: it counts as its root alone here.
    counts_.emplace(component.get(), 1);
    std::size_t total = 0;
    bool reported = false;
    std::vector<const Element*> pending{component->root_element.get()};
    while (!pending.empty()) {
      const Element* element = pending.back();
      pending.pop_back();
      // A repeated element's rows are instances of their own.
      if (element->repeated) continue;
      std::size_t own = 1;
      if (element->base_type.is(ElementTypeKind::Component) && element->base_type.as_component()) {
        const ComponentRc& base = element->base_type.as_component();
        own = count(base);
        // An imported component past the budget was told of in its own file; its use here
        // is this document's error.
        if (own > budget_ && !reported && !in_document(*base->root_element) && in_document(*element)) {
          reported = true;
          diag_.push_error(fmt::format("'{}' makes more than the {} items a document may have", base->id, budget_),
                           element->debug.front().node);
        }
      }
      const bool parts_within = total <= budget_ && own <= budget_;
      total = saturated(total + own);
      if (total > budget_ && parts_within && !reported) {
        reported = true;
        report(*component, *element, total);
      }
      for (const ElementRc& child : element->children) pending.push_back(child.get());
    }
    counts_[component.get()] = total;
    return total;
  }

 private:
  std::size_t saturated(std::size_t value) const { return value > budget_ ? budget_ + 1 : value; }

  bool in_document(const Element& element) const {
    return !element.debug.empty() && document_.node &&
           &element.debug.front().node.source_file() == &document_.node->source_file();
  }

  void report(const Component& component, const Element& element, std::size_t total) {
    // Only this document's components are told of; an imported one is told of in its own.
    if (!in_document(element)) return;
    const SyntaxNode* node = &element.debug.front().node;
    diag_.push_error(fmt::format("One instance of '{}' makes {} items or more here, more than the {} a document may have",
                                 component.id, total, budget_),
                     *node);
  }

  const Document& document_;
  BuildDiagnostics& diag_;
  std::size_t budget_;
  std::unordered_map<const Component*, std::size_t> counts_;
};

// The fields of a value of each structure met, saturated just past the budget.
class FieldCounter {
 public:
  explicit FieldCounter(std::size_t budget) : budget_(budget) {}

  std::size_t count(const Type& start) {
    const Type* type = &start;
    while (type->is(TypeKind::Array)) type = &type->element_type();
    if (!type->is(TypeKind::Struct)) return 1;
    // Post order on a stack of its own: a structure once all of its fields' are known.
    std::vector<const Struct*> pending{&type->struct_record()};
    while (!pending.empty()) {
      const Struct* record = pending.back();
      if (counts_.contains(record)) {
        pending.pop_back();
        continue;
      }
      bool known = true;
      std::size_t total = 0;
      for (const auto& [name, field] : record->fields) {
        const Type* inner = &field;
        while (inner->is(TypeKind::Array)) inner = &inner->element_type();
        if (!inner->is(TypeKind::Struct)) {
          total = saturated(total + 1);
          continue;
        }
        auto found = counts_.find(&inner->struct_record());
        if (found != counts_.end()) {
          total = saturated(total + found->second);
          continue;
        }
        // Not met yet; a structure that holds itself is no valid type and counts as one.
        if (std::find(pending.begin(), pending.end(), &inner->struct_record()) != pending.end()) {
          total = saturated(total + 1);
          continue;
        }
        known = false;
        pending.push_back(&inner->struct_record());
      }
      if (!known) continue;
      counts_.emplace(record, std::max<std::size_t>(total, 1));
      pending.pop_back();
    }
    return counts_.at(&type->struct_record());
  }

 private:
  std::size_t saturated(std::size_t value) const { return value > budget_ ? budget_ + 1 : value; }

  std::size_t budget_;
  std::unordered_map<const Struct*, std::size_t> counts_;
};

}  // namespace

bool check_value_sizes(const Document& document, BuildDiagnostics& diag, std::size_t budget) {
  FieldCounter counter(budget);
  bool refused = false;
  // A structure past the budget is refused where it is declared, whatever makes a value of
  // it (a literal, a local variable, an argument, a field's default): only the first one
  // past it, whose fields stay within, is named.
  for (const Type& type : document.types) {
    if (!type.is(TypeKind::Struct)) continue;
    const Struct& record = type.struct_record();
    const auto* user = std::get_if<StructName::User>(&record.name.value);
    if (!user || counter.count(type) <= budget) continue;
    refused = true;
    const bool fields_within = std::all_of(record.fields.begin(), record.fields.end(),
                                           [&](const auto& field) { return counter.count(field.second) <= budget; });
    if (fields_within)
      diag.push_error_with_span(fmt::format("A value of '{}' holds more than the {} fields a value may have", user->name,
                                            budget),
                                user->node);
  }
  const auto check = [&](const Type& type, const SyntaxNode& node) {
    const std::size_t fields = counter.count(type);
    if (fields <= budget) return;
    refused = true;
    diag.push_error(fmt::format("A value of this property's type holds {} fields or more, more than the {} a "
                                "value may have",
                                fields, budget),
                    node);
  };
  for (const ComponentRc& component : document.components) {
    std::vector<const Element*> pending{component->root_element.get()};
    while (!pending.empty()) {
      const Element* element = pending.back();
      pending.pop_back();
      for (const auto& [name, declaration] : element->property_declarations) {
        if (!declaration.node) continue;
        const Type& type = declaration.property_type;
        if (!type.is(TypeKind::Function) && !type.is(TypeKind::Callback)) {
          check(type, *declaration.node);
          continue;
        }
        // A callback's or function's arguments and result are values too.
        const Function& signature = type.signature();
        bool past = counter.count(signature.return_type) > budget;
        for (const Type& argument : signature.args) past = past || counter.count(argument) > budget;
        if (!past) continue;
        refused = true;
        diag.push_error(fmt::format("A value of an argument or of the result of this {} holds more than the {} "
                                    "fields a value may have",
                                    type.is(TypeKind::Function) ? "function" : "callback", budget),
                        *declaration.node);
      }
      for (const ElementRc& child : element->children) pending.push_back(child.get());
    }
  }
  return refused;
}

void check_item_budget(const Document& document, BuildDiagnostics& diag, std::size_t budget) {
  ItemCounter counter(document, diag, budget);
  for (const ComponentRc& component : document.components) (void)counter.count(component);
}

bool past_budget(const Document& document) {
  BuildDiagnostics found;
  check_item_budget(document, found);
  check_value_sizes(document, found);
  return found.size() != 0;
}

}  // namespace i_tarno_compiler::passes
