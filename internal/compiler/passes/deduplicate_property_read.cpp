// A read is counted in the outermost scope of the current chain that has
// already counted the property, else in its own. Scopes that are alive form
// one chain (a scope's conditional parts are handled one after the other),
// so the scopes holding a property are kept, outermost first, in one list
// per property: finding the outermost holder costs no walk up the chain.
#include "compiler/passes/deduplicate_property_read.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/purity_check.h"

namespace i_tarno_compiler::passes::deduplicate_property_read {

namespace {

using expression_tree::Expression;
using namedreference::NamedReference;

struct ReadCount {
  std::size_t count = 1;
  bool replaced = false;
};

struct Scope {
  std::unordered_map<NamedReference, ReadCount> counts;
  std::vector<NamedReference> counted;  // the keys of `counts`, in the order met
  bool duplicates = false;
};

// The unconditional part of `root`: `on_property` for each read, `on_part`
// for each conditional part (both branches of a condition, the right side
// of a logical operator), in the order the tree holds them.
template <class OnProperty, class OnPart>
void walk_unconditional(Expression& root, OnProperty on_property, OnPart on_part) {
  struct Item {
    Expression* node;
    bool conditional;
  };
  std::vector<Item> pending{{&root, false}};
  while (!pending.empty()) {
    Item item = pending.back();
    pending.pop_back();
    Expression& node = *item.node;
    if (item.conditional) {
      on_part(node);
      continue;
    }
    if (node.is<Expression::PropertyReference>()) {
      on_property(node);
      continue;
    }
    if (auto* condition = node.as<Expression::Condition>()) {
      pending.push_back({condition->false_expr.get(), true});
      pending.push_back({condition->true_expr.get(), true});
      pending.push_back({condition->condition.get(), false});
      continue;
    }
    if (auto* binary = node.as<Expression::BinaryExpression>(); binary && (binary->op == U'&' || binary->op == U'|')) {
      pending.push_back({binary->rhs.get(), true});
      pending.push_back({binary->lhs.get(), false});
      continue;
    }
    std::size_t first = pending.size();
    expression_tree::visit_mut_dyn(node, [&](Expression& child) { pending.push_back({&child, false}); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

class Deduplicator {
 public:
  void process(Expression& root) {
    struct Task {
      Expression* expression;
      std::unique_ptr<Scope> scope;
      std::vector<Expression*> parts;
      std::size_t next = 0;
    };
    std::vector<Task> tasks;
    tasks.push_back({&root, nullptr, {}, 0});
    while (!tasks.empty()) {
      Task& task = tasks.back();
      if (!task.scope) {
        task.scope = std::make_unique<Scope>();
        Scope& scope = *task.scope;
        walk_unconditional(
            *task.expression,
            [&](Expression& read) { count(scope, read.as<Expression::PropertyReference>()->reference); },
            [&](Expression& part) { task.parts.push_back(&part); });
      }
      if (task.next < task.parts.size()) {
        Expression* part = task.parts[task.next++];
        tasks.push_back({part, nullptr, {}, 0});
        continue;
      }
      finish(*task.expression, *task.scope);
      tasks.pop_back();
    }
    names_.clear();
    taken_names_.clear();
  }

 private:
  void count(Scope& scope, const NamedReference& reference) {
    std::vector<Scope*>& holders = holders_[reference];
    if (!holders.empty()) {
      Scope& holder = *holders.front();
      ReadCount& read = holder.counts.at(reference);
      if (++read.count == 2) holder.duplicates = true;
      return;
    }
    scope.counts.emplace(reference, ReadCount{});
    scope.counted.push_back(reference);
    holders.push_back(&scope);
  }

  // The local of the outermost scope that read the property twice.
  const std::string* mapping(const NamedReference& reference) {
    auto it = holders_.find(reference);
    if (it == holders_.end()) return nullptr;
    for (Scope* scope : it->second) {
      ReadCount& read = scope->counts.at(reference);
      if (read.count < 2) continue;
      read.replaced = true;
      return &local_name(reference);
    }
    return nullptr;
  }

  // "tmp_" with the element id and the property name. Ids and names may
  // hold '_' themselves, so two properties can meet on one text: the later
  // one gets a counter.
  const std::string& local_name(const NamedReference& reference) {
    if (auto it = names_.find(reference); it != names_.end()) return it->second;
    std::string base = fmt::format("tmp_{}_{}", reference.element()->id, reference.name());
    std::string name = base;
    for (std::size_t counter = 1; taken_names_.contains(name); ++counter) name = fmt::format("{}_{}", base, counter);
    taken_names_.insert(name);
    return names_.emplace(reference, std::move(name)).first->second;
  }

  void finish(Expression& expression, Scope& scope) {
    walk_unconditional(
        expression,
        [&](Expression& read) {
          const std::string* name = mapping(read.as<Expression::PropertyReference>()->reference);
          if (!name) return;
          langtype::Type type = read.ty();
          read = Expression::ReadLocalVariable{*name, std::move(type)};
        },
        [](Expression&) {});
    if (scope.duplicates) wrap(expression, scope);
    for (const NamedReference& reference : scope.counted) {
      auto it = holders_.find(reference);
      if (it == holders_.end() || it->second.empty() || it->second.back() != &scope)
        i_tarno_common::internal_error("a finished scope is not the innermost holder of its reads");
      it->second.pop_back();
      if (it->second.empty()) holders_.erase(it);
    }
  }

  void wrap(Expression& expression, const Scope& scope) {
    std::map<std::string, NamedReference> stores;
    for (const NamedReference& reference : scope.counted)
      if (scope.counts.at(reference).replaced) stores.emplace(local_name(reference), reference);
    if (stores.empty()) return;
    std::vector<Expression> statements;
    statements.reserve(stores.size() + 1);
    for (const auto& [name, reference] : stores)
      statements.push_back(Expression::StoreLocalVariable{name, Expression::PropertyReference{reference}});
    statements.push_back(std::move(expression));
    expression = Expression::CodeBlock{std::move(statements)};
  }

  std::unordered_map<NamedReference, std::vector<Scope*>> holders_;
  std::unordered_map<NamedReference, std::string> names_;
  std::unordered_set<std::string> taken_names_;
};

}  // namespace

void deduplicate_property_read(const object_tree::ComponentRc& component) {
  Deduplicator deduplicator;
  InferredFunctions inferred;
  object_tree::visit_all_expressions_dyn(component, [&](Expression& expression, object_tree::TypeCallable type) {
    if (type().is(langtype::TypeKind::Callback)) return;
    if (!ensure_pure(expression, inferred)) return;
    deduplicator.process(expression);
  });
}

}  // namespace i_tarno_compiler::passes::deduplicate_property_read
