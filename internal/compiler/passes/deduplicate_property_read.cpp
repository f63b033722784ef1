// A read is counted in the outermost scope of the current chain that has
// already counted the property, else in its own. Scopes that are alive form
// one chain (a scope's conditional parts are handled one after the other),
// so the scopes holding a property are kept, outermost first, in one list
// per property: finding the outermost holder costs no walk up the chain.
#include "compiler/passes/deduplicate_property_read.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <fmt/format.h>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/object_tree/expression_visitors.h"
#include "compiler/passes/purity_check.h"

namespace i_tarno_compiler::passes {

namespace {

struct ReadCount {
  std::size_t count = 1;
  bool replaced = false;
};

struct ReadScope;

// What one property's reads share within one top-level expression: the
// scopes that counted it, outermost first, each with its count; its local
// name and its type once a read was replaced.
struct PropertyEntry {
  struct Holder {
    ReadScope* scope;
    ReadCount read;
  };
  boost::container::small_vector<Holder, 2> holders;
  std::string local;
  std::optional<Type> type;
};

using Entries = std::unordered_map<NamedReference, PropertyEntry>;

struct ReadScope {
  std::vector<Entries::value_type*> counted;  // the properties it holds, in the order met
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
  // Most parts are small: their walk needs no allocation.
  boost::container::small_vector<Item, 16> pending{{&root, false}};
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
    for_each_child(node, [&](Expression& child) { pending.push_back({&child, false}); });
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
  }
}

// Empties a table kept from one expression to the next. Clearing walks
// every bucket, and a long expression (a tab widget's largest content size
// reads each of its thousands of tabs) leaves as many: cleared after each
// later expression, that made the pass quadratic. Past a few buckets the
// table is made anew, so that its room follows the expression at hand.
template <class Table>
void forget(Table& table) {
  constexpr std::size_t kBucketsKept = 64;
  if (table.bucket_count() > kBucketsKept)
    table = Table{};
  else
    table.clear();
}

class Deduplicator {
 public:
  void process(Expression& root) {
    tasks_.push_back({&root, {}, {}, 0, 0, 0, false});
    while (!tasks_.empty()) {
      Task& task = tasks_.back();
      if (!task.counted) {
        task.counted = true;
        task.reads_begin = reads_.size();
        walk_unconditional(
            *task.expression,
            [&](Expression& read) {
              reads_.push_back({&read, &count(task.scope, read.as<Expression::PropertyReference>()->reference)});
            },
            [&](Expression& part) { task.parts.push_back(&part); });
        task.reads_end = reads_.size();
      }
      if (task.next < task.parts.size()) {
        Expression* part = task.parts[task.next++];
        tasks_.push_back({part, {}, {}, 0, 0, 0, false});
        continue;
      }
      finish(task);
      tasks_.pop_back();
    }
    forget(entries_);
    last_counted_ = nullptr;
    forget(taken_names_);
  }

 private:
  struct Task {
    Expression* expression;
    ReadScope scope;
    boost::container::small_vector<Expression*, 2> parts;
    std::size_t next = 0;
    // Its reads in `reads_`, which the reads of its parts follow.
    std::size_t reads_begin = 0;
    std::size_t reads_end = 0;
    bool counted = false;
  };

  // A read met when its task counted, with its property's entry: finishing
  // the task replaces it without walking the tree or looking it up again.
  // Its parts change only nodes below themselves, never these.
  struct Read {
    Expression* node;
    Entries::value_type* entry;
  };

  Entries::value_type& count(ReadScope& scope, const NamedReference& reference) {
    // Reads of one property often follow each other: the last one's entry
    // is taken without hashing.
    Entries::value_type& entry = last_counted_ && last_counted_->first == reference
                                     ? *last_counted_
                                     : *entries_.try_emplace(reference).first;
    last_counted_ = &entry;
    auto& holders = entry.second.holders;
    if (!holders.empty()) {
      PropertyEntry::Holder& holder = holders.front();
      if (++holder.read.count == 2) holder.scope->duplicates = true;
      return entry;
    }
    holders.push_back({&scope, ReadCount{}});
    scope.counted.push_back(&entry);
    return entry;
  }

  // The local of the outermost scope that read the property twice.
  PropertyEntry* mapping(Entries::value_type* found) {
    if (!found) return nullptr;
    auto& [reference, entry] = *found;
    for (PropertyEntry::Holder& holder : entry.holders) {
      if (holder.read.count < 2) continue;
      holder.read.replaced = true;
      if (entry.local.empty()) entry.local = local_name(reference);
      return &entry;
    }
    return nullptr;
  }

  // "tmp_" with the element id and the property name. Ids and names may
  // hold '_' themselves, so two properties can meet on one text: the later
  // one gets a counter.
  std::string local_name(const NamedReference& reference) {
    std::string base = fmt::format("tmp_{}_{}", reference.element()->id, reference.name());
    std::string name = base;
    for (std::size_t counter = 1; taken_names_.contains(name); ++counter) name = fmt::format("{}_{}", base, counter);
    taken_names_.insert(name);
    return name;
  }

  void finish(Task& task) {
    for (std::size_t i = task.reads_begin; i < task.reads_end; ++i) {
      const Read& read = reads_[i];
      PropertyEntry* entry = mapping(read.entry);
      if (!entry) continue;
      if (!entry->type) entry->type = read.node->ty();
      // Built in the read's place: a read holds no other node.
      read.node->value.emplace<Expression::ReadLocalVariable>(
          Expression::ReadLocalVariable{entry->local, *entry->type});
    }
    reads_.resize(task.reads_begin);
    ReadScope& scope = task.scope;
    if (scope.duplicates) wrap(*task.expression, scope);
    for (Entries::value_type* entry : scope.counted) {
      auto& holders = entry->second.holders;
      if (holders.empty() || holders.back().scope != &scope)
        i_tarno_common::internal_error("a finished scope is not the innermost holder of its reads");
      holders.pop_back();
    }
  }

  void wrap(Expression& expression, const ReadScope& scope) {
    std::map<std::string, NamedReference> stores;
    for (Entries::value_type* entry : scope.counted)
      if (entry->second.holders.back().read.replaced) stores.emplace(entry->second.local, entry->first);
    if (stores.empty()) return;
    std::vector<Expression> statements;
    statements.reserve(stores.size() + 1);
    for (const auto& [name, reference] : stores)
      statements.push_back(Expression::StoreLocalVariable{name, Expression::PropertyReference{reference}});
    statements.push_back(std::move(expression));
    expression = Expression::CodeBlock{std::move(statements)};
  }

  // A deque: the scopes of the tasks below stay where they are while tasks
  // are added above them. Empty between top-level expressions.
  std::deque<Task> tasks_;
  std::vector<Read> reads_;
  Entries entries_;
  Entries::value_type* last_counted_ = nullptr;
  std::unordered_set<std::string> taken_names_;
};

// What a first look at an expression finds: its property reads, counted
// up to two, and whether it calls a function.
struct Sighting {
  int reads = 0;
  bool calls_function = false;
};

Sighting look_over(const Expression& expression) {
  Sighting seen;
  // Stops once what is left could change nothing that is decided on it.
  find_node(
      expression,
      [&](const Expression& node) {
        const auto* call = node.as<Expression::FunctionCall>();
        if (node.is<Expression::PropertyReference>())
          ++seen.reads;
        else if (call && std::holds_alternative<Callable::Function>(call->function.value))
          seen.calls_function = true;
        return seen.reads >= 2 || (seen.calls_function && seen.reads >= 1);
      },
      false);
  return seen;
}

}  // namespace

void deduplicate_property_read(const ComponentRc& component) {
  Deduplicator deduplicator;
  InferredFunctions inferred;
  visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable type) {
    // A read is replaced only when its property is read twice, and without
    // a call of a function the purity test infers nothing: an expression
    // with less (most of them, once constants are folded) would come out as
    // it went in, and is passed over before its property's type is looked up.
    const Sighting seen = look_over(expression);
    if (seen.reads < 2 && !seen.calls_function) return;
    if (type().is(TypeKind::Callback)) return;
    // Asked first even so: the functions it infers on the way shape what
    // it answers for later expressions.
    if (!ensure_pure(expression, inferred)) return;
    if (seen.reads == 0) return;
    deduplicator.process(expression);
  });
}

}  // namespace i_tarno_compiler::passes
