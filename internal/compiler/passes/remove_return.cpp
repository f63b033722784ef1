// A processed expression is one of four results: it never returns, it may
// return after some statements, it always returns, or it is a record whose
// "condition" field says whether evaluation goes on ("actual") or returned
// ("returned"). Records are the general case; the other three keep the
// output small where the shape allows plain conditionals.
#include "compiler/passes/remove_return.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "common/internal_error.h"
#include "compiler/expression_tree/children.h"
#include "compiler/expression_tree/queries.h"
#include "compiler/expression_tree/typing.h"
#include "compiler/object_tree/expression_visitors.h"

namespace i_tarno_compiler::passes {

namespace {

// Decides whether a type takes part as a value at all. The rest of the pass uses this one test to
// choose whether a record gets an "actual" or a "returned" field, so `Invalid` and `Void` have to
// stay grouped here.
bool has_value(const Type& type) { return !type.is(TypeKind::Invalid) && !type.is(TypeKind::Void); }

// Holds an expression that has no return to act on, so callers can use it in place without any
// test around it.
struct Plain {
  Expression expression;
};
// Stands for: run `statements`, then test `condition`, then take one of the two parts. `if (c) {
// return 1; }` becomes condition `!c`, returned 1 and no `continued`. The statements must stay in
// front of the test, as the condition may read a local that one of them stores.
struct MayReturn {
  std::vector<Expression> statements;
  Expression condition;  // true: evaluation goes on with `continued`
  // Empty for a return without value; `into_expression` then puts an empty block in this branch.
  std::optional<Expression> returned;
  // Empty when going on yields nothing and does nothing, as for an `if` without an else branch.
  std::optional<Expression> continued;
  // The type of `continued` where it is a chain of continuations, known
  // while it was built: typing it again would walk the whole chain.
  std::optional<Type> continued_type;
};
// No code placed after such a result can run, so callers drop what follows instead of wrapping it.
struct Returns {
  std::optional<Expression> value;
};
// The flags tell which fields may be read from `expression`: `has_value` stands for "actual",
// `has_returned_value` for "returned". Reading a field whose flag is false would name a field the
// record type need not have, so both flags must be kept in step with the way the record was built.
struct Record {
  Expression expression;
  bool has_value = false;
  bool has_returned_value = false;
};
using Result = std::variant<Plain, MayReturn, Returns, Record>;

// Tells whether going on past the result yields a value. `combine` asks this of both branches
// before it moves them; a branch that returns counts as having none, since its value belongs to
// "returned".
bool value_flag(const Result& result) {
  if (const auto* plain = std::get_if<Plain>(&result)) return has_value(plain->expression.ty());
  if (const auto* may = std::get_if<MayReturn>(&result)) return may->continued && has_value(may->continued->ty());
  if (std::holds_alternative<Returns>(result)) return false;
  return std::get<Record>(result).has_value;
}

Expression code_block(std::vector<Expression> statements) { return Expression::CodeBlock{std::move(statements)}; }

// Lets `combine` treat an empty branch as no continuation at all.
bool is_empty_code_block(const Expression& expression) {
  const auto* block = expression.as<Expression::CodeBlock>();
  return block && block->statements.empty();
}

Expression store(std::string name, Expression value) {
  return Expression::StoreLocalVariable{std::move(name), std::move(value)};
}

// Field `field` of the local `name`, which holds a value of the struct type `record`.
Expression read_field(const std::string& name, const Type& record, const std::string& field) {
  return Expression::StructFieldAccess{Expression::ReadLocalVariable{name, record}, field};
}

// Gives a default-constructed `Type` when the record is no struct or lacks the field, so callers
// need not check first.
Type field_type(const Type& record, const std::string& field) {
  if (!record.is(TypeKind::Struct)) return Type();
  const auto& fields = record.struct_record().fields;
  auto it = fields.find(field);
  return it == fields.end() ? Type() : it->second;
}

struct Field {
  std::string name;
  Type type;
  Expression value;
};

// Fields of type `Void` are no fields: their expressions run first, as
// statements; fields of no valid type are dropped.
Expression make_struct(std::vector<Field> fields) {
  // The type and the value map are filled side by side, so a field is in both or in neither.
  auto record = std::make_shared<Struct>();
  std::map<std::string, Expression> values;
  std::vector<Expression> statements;
  for (Field& field : fields) {
    if (field.type.is(TypeKind::Invalid)) continue;
    if (field.type.is(TypeKind::Void)) {
      // The expression may have effects, so it is kept even though it gives no field. With a
      // `Void` return type, the value of `return f();` lands here: `f()` runs first and the record
      // then holds no "returned".
      statements.push_back(std::move(field.value));
      continue;
    }
    record->fields.emplace(field.name, field.type);
    // The name is moved here, after the type's map has taken its copy; swapping the two lines
    // would register the field under a moved-from name.
    values.emplace(std::move(field.name), std::move(field.value));
  }
  Expression result = Expression::Struct{std::move(record), std::move(values)};
  if (statements.empty()) return result;
  statements.push_back(std::move(result));
  return code_block(std::move(statements));
}

Expression continue_flag(bool value) { return Expression::BoolLiteral{value}; }

// Rewrites one expression in two stages. `process_expression` goes down and sorts each part into
// one of the four results, combining them on the way up; `into_expression` then turns the
// outermost result back into ordinary code. Where a result must travel as a value through code
// that cannot simply be nested, `into_return_object` makes it a record, and temporaries from
// `counters_` keep each record from being evaluated more than once.
class ReturnRemover {
 public:
  explicit ReturnRemover(SymbolCounters& counters) : counters_(counters) {}

  // The whole expression is expected to yield the return type, whether it ends normally or by a
  // return, so the same type is passed for both.
  Expression rewrite(Expression expression, const Type& return_type) {
    return into_expression(process_expression(std::move(expression), true, return_type, return_type), return_type);
  }

 private:
  // `expected` is the type the surroundings want from this expression, `Void` where the value is
  // dropped. `top_level` lets a block nest its remaining statements inside the continuation of an
  // early return; branches and stored values are processed with false, and their blocks build
  // records instead. A kind of expression not listed here is passed on whole and its children are
  // not searched, so a new kind that can hold a return needs its own case.
  Result process_expression(Expression expression, bool top_level, const Type& return_type, const Type& expected) {
    if (auto* statement = expression.as<Expression::ReturnStatement>()) {
      if (!statement->value) return Returns{};
      return Returns{std::move(**statement->value)};
    }
    if (auto* block = expression.as<Expression::CodeBlock>())
      return process_codeblock(std::move(block->statements), top_level, return_type, expected);
    if (auto* condition = expression.as<Expression::Condition>())
      return process_condition(std::move(*condition), return_type, expected);
    if (auto* local = expression.as<Expression::StoreLocalVariable>())
      return process_store_local_variable(std::move(local->name), std::move(*local->value), return_type);
    if (auto* cast = expression.as<Expression::Cast>()) {
      // Inside the cast the value still has its source type, so that type is expected there. It
      // has to be read before the next line moves the inner expression out. Where no value is
      // wanted, the expectation is handed down unchanged.
      Type inner_expected = has_value(expected) ? cast->from->ty() : expected;
      Result inner = process_expression(std::move(*cast->from), top_level, return_type, inner_expected);
      return map_value(std::move(inner), cast->to);
    }
    // The inner expression takes the place of the hook. This touches just expressions that contain
    // a return, since `remove_return` leaves the others alone.
    if (auto* hook = expression.as<Expression::DebugHook>())
      return process_expression(std::move(*hook->expression), top_level, return_type, expected);
    return Plain{std::move(expression)};
  }

  // A block whose statement may return but is followed by more statements
  // waits here while the rest of the block is processed; the rest is then
  // wrapped into it. A list instead of one call per such statement.
  struct PendingBlock {
    std::vector<Expression> statements;
    // Top level: the statement's result, continued by the rest of the block.
    std::optional<MayReturn> may_return;
    // Not top level: the record of everything before the rest.
    std::optional<Expression> record;
    bool has_returned_value = false;
  };

  // Statements are collected until one may return. That one is parked in `pending` with those
  // before it, and the loop starts a new group with the rest. At the end the groups are folded
  // from the back. At top level `{ a; if (c) { return 1; } b; 2 }` parks `a` with condition `!c`,
  // leaves `{ b; 2 }` as the rest, and ends as `a` followed by `!c ? { b; 2 } : 1`.
  Result process_codeblock(std::vector<Expression> statements, bool top_level, const Type& return_type,
                           const Type& expected) {
    std::vector<PendingBlock> pending;
    std::size_t next = 0;
    std::optional<Result> result;
    while (!result) {
      std::vector<Expression> gathered;
      for (;;) {
        if (next == statements.size()) {
          result = Plain{code_block(std::move(gathered))};
          break;
        }
        // The last statement alone gives the block its value; the others are processed with
        // `Void`, so that they carry no "actual" for nothing.
        bool last = next + 1 == statements.size();
        Result r = process_expression(std::move(statements[next]), top_level, return_type,
                                      last ? expected : Type::void_type());
        ++next;
        if (auto* plain = std::get_if<Plain>(&r)) {
          gathered.push_back(std::move(plain->expression));
          continue;
        }
        if (auto* returns = std::get_if<Returns>(&r)) {
          // The returned value becomes the last statement of the block, after those gathered so
          // far, and the statements behind it are left out: `{ a; return 1; b }` gives a return of
          // `{ a; 1 }`.
          if (returns->value) gathered.push_back(std::move(*returns->value));
          result = gathered.empty() ? Returns{} : Returns{code_block(std::move(gathered))};
          break;
        }
        if (auto* may = std::get_if<MayReturn>(&r)) {
          // The statement's own preparations join the group in front of the test, which keeps them
          // in evaluation order.
          for (Expression& statement : may->statements) gathered.push_back(std::move(statement));
          may->statements.clear();
          if (last) {
            may->statements = std::move(gathered);
            result = std::move(r);
          } else if (top_level) {
            pending.push_back({std::move(gathered), std::move(*may), std::nullopt, false});
          } else {
            // Away from the top level the rest cannot go into the continuation, because the caller
            // must still learn whether evaluation returned. The outcome is therefore turned into a
            // record that `continue_codeblock` can test.
            Expression record = into_return_object(std::move(r), expected, return_type);
            pending.push_back({std::move(gathered), std::nullopt, std::move(record), has_value(return_type)});
          }
          break;
        }
        auto& record = std::get<Record>(r);
        if (!last) {
          pending.push_back(
              {std::move(gathered), std::nullopt, std::move(record.expression), record.has_returned_value});
          break;
        }
        // Statements before a final record run first; the record stays last in the block and so
        // remains its value.
        if (!gathered.empty()) {
          gathered.push_back(std::move(record.expression));
          record.expression = code_block(std::move(gathered));
        }
        result = std::move(r);
        break;
      }
    }
    // The last parked group wraps the tail first, and its result is then the rest of the group
    // before it. Folding from the front would lose this nesting and run later statements without
    // the earlier tests.
    while (!pending.empty()) {
      PendingBlock block = std::move(pending.back());
      pending.pop_back();
      if (block.may_return)
        result = continue_top_level(std::move(block), std::move(*result), return_type);
      else
        result = continue_codeblock(std::move(block), std::move(*result), return_type, expected);
    }
    return std::move(*result);
  }

  // The rest of a top-level block runs when the statement did not return.
  Result continue_top_level(PendingBlock block, Result rest, const Type& return_type) {
    MayReturn may = std::move(*block.may_return);
    // Must come before the next line, which moves `rest` away.
    std::optional<Type> rest_type = known_expression_type(rest);
    Expression rest_expression = into_expression(std::move(rest), return_type);
    Type value_type = rest_type ? std::move(*rest_type) : rest_expression.ty();
    std::vector<Expression> continued;
    // What the statement itself does when it goes on runs ahead of the rest of the block.
    if (may.continued) continued.push_back(std::move(*may.continued));
    continued.push_back(std::move(rest_expression));
    Expression value = code_block(std::move(continued));
    // The two branches of the final condition have to agree on a type, so a rest of another type
    // is cast to the return type. Afterwards `value_type` equals `return_type` on either path and
    // can be remembered without typing the chain again.
    if (!(value_type == return_type)) {
      value = Expression::Cast{std::move(value), return_type};
      value_type = return_type;
    }
    may.statements = std::move(block.statements);
    may.continued = std::move(value);
    may.continued_type = std::move(value_type);
    return may;
  }

  // The type `into_expression` will give a continuation chain, without
  // walking it; none where typing the expression costs little.
  static std::optional<Type> known_expression_type(const Result& result) {
    const auto* may = std::get_if<MayReturn>(&result);
    if (!may || !may->continued_type) return std::nullopt;
    Type returned = may->returned ? may->returned->ty() : Type::void_type();
    return condition_type(*may->continued_type, std::move(returned));
  }

  // Builds `{ statements; local = record; local.condition ? rest : returned }`. The rest sits
  // inside the true branch, so it runs just when the first part did not return; the false branch
  // passes the return on as a new record. For `{ if (c) { return 1; } b; }` in a branch, `c` being
  // true gives a first record with condition false and returned 1, `b` is skipped, and the outer
  // code sees the same two fields.
  Result continue_codeblock(PendingBlock block, Result rest, const Type& return_type, const Type& expected) {
    Expression rest_record = into_return_object(std::move(rest), expected, return_type);
    Expression& record = *block.record;
    // The type is read while the record is still in place; the store below moves it out, and the
    // field reads need the type.
    Type record_type = record.ty();
    std::string local = counters_.generate_name("return_check_merge");
    block.statements.push_back(store(local, std::move(record)));
    Returns returned;
    // A record without this field would make the read invalid, so the value is left empty and the
    // new record carries just its condition.
    if (block.has_returned_value) returned.value = read_field(local, record_type, "returned");
    Expression returned_part = into_return_object(std::move(returned), expected, return_type);
    block.statements.push_back(Expression::Condition{read_field(local, record_type, "condition"),
                                                     std::move(rest_record), std::move(returned_part), std::nullopt});
    return Record{code_block(std::move(block.statements)), has_value(expected), block.has_returned_value};
  }

  // The links of the chain stay where they are and take the combined
  // branches back into their own boxes, so that a chain is rebuilt without
  // allocating anew for every link.
  Result process_condition(Expression::Condition condition, const Type& return_type, const Type& expected) {
    // For `if a … else if b … else …` this holds the links `a` and `b`, in source order, with the
    // results of their true branches. The final else is processed last, then `b` is combined with
    // it and `a` with that outcome. The pointers stay good because each later link lives in the
    // box of the one before and the first in the parameter.
    std::vector<std::pair<Expression::Condition*, Result>> links;
    Expression::Condition* current = &condition;
    Result accumulated = Plain{code_block({})};
    for (;;) {
      Result true_result = process_expression(std::move(*current->true_expr), false, return_type, expected);
      links.emplace_back(current, std::move(true_result));
      // Follows an else branch that is itself a condition without recursion, so a long chain does
      // not deepen the call stack. A condition inside a block is not matched here and goes through
      // `process_expression`.
      if (auto* next = current->false_expr->as<Expression::Condition>()) {
        current = next;
        continue;
      }
      accumulated = process_expression(std::move(*current->false_expr), false, return_type, expected);
      break;
    }
    while (!links.empty()) {
      Expression::Condition& link = *links.back().first;
      Result branch = std::move(links.back().second);
      links.pop_back();
      accumulated = combine(link, std::move(branch), std::move(accumulated), return_type, expected);
    }
    return accumulated;
  }

  // `link` holds the test; its branches were taken out. It becomes the
  // combined condition, without source location, or gives up its test.
  Result combine(Expression::Condition& link, Result when_true, Result when_false, const Type& return_type,
                 const Type& expected) {
    auto* plain_true = std::get_if<Plain>(&when_true);
    auto* plain_false = std::get_if<Plain>(&when_false);
    auto* returns_true = std::get_if<Returns>(&when_true);
    auto* returns_false = std::get_if<Returns>(&when_false);
    auto or_empty = [](std::optional<Expression>& value) {
      return value ? std::move(*value) : code_block({});
    };
    auto unless_empty = [](Expression& value) -> std::optional<Expression> {
      if (is_empty_code_block(value)) return std::nullopt;
      return std::move(value);
    };
    auto rebuilt = [&](Expression true_expr, Expression false_expr) {
      *link.true_expr = std::move(true_expr);
      *link.false_expr = std::move(false_expr);
      link.source_location = std::nullopt;
      return Expression(std::move(link));
    };
    Expression& test = *link.condition;
    // Neither branch returns, so the condition stays an ordinary one.
    if (plain_true && plain_false)
      return Plain{rebuilt(std::move(plain_true->expression), std::move(plain_false->expression))};
    // True already means going on here, so the test serves as it is.
    if (plain_true && returns_false)
      return MayReturn{{}, std::move(test), std::move(returns_false->value), unless_empty(plain_true->expression), std::nullopt};
    // The test is negated because `MayReturn` wants true to mean going on. With `if (c) { return
    // 1; } else { 3 }` the outcome is condition `!c`, returned 1, continued 3.
    if (returns_true && plain_false)
      return MayReturn{{},
                       Expression::UnaryOp{std::move(test), U'!'},
                       std::move(returns_true->value),
                       unless_empty(plain_false->expression),
                       std::nullopt};
    // Both ways return, so the condition moves inside the returned value and callers can drop what
    // follows.
    if (returns_true && returns_false)
      return Returns{rebuilt(or_empty(returns_true->value), or_empty(returns_false->value))};
    // "actual" is kept only if the surroundings want a value and at least one branch supplies it;
    // the other branch then gets a default. This has to be worked out before the two calls below
    // empty the results.
    bool with_value = has_value(expected) && (value_flag(when_true) || value_flag(when_false));
    Type value_type = with_value ? expected : Type::void_type();
    Expression true_record = into_return_object(std::move(when_true), value_type, return_type);
    Expression false_record = into_return_object(std::move(when_false), value_type, return_type);
    return Record{rebuilt(std::move(true_record), std::move(false_record)), with_value, has_value(return_type)};
  }

  // The store belongs just to the path that goes on. `x = c ? { return 5 } : 3` gives condition
  // `!c`, returned 5 and continued `x = 3`; when `c` holds, `x` is not assigned.
  Result process_store_local_variable(std::string name, Expression value, const Type& return_type) {
    Type value_type = value.ty();
    Result processed = process_expression(std::move(value), false, return_type, value_type);
    if (auto* plain = std::get_if<Plain>(&processed)) return Plain{store(std::move(name), std::move(plain->expression))};
    // The value is never finished, so the store is dropped and the return takes its place.
    if (std::holds_alternative<Returns>(processed)) return processed;
    if (auto* may = std::get_if<MayReturn>(&processed)) {
      // A missing continuation gives the variable its type's default, so that the store still has
      // a value.
      Expression continued =
          may->continued ? std::move(*may->continued) : Expression::default_value_for_type(value_type);
      may->continued = store(std::move(name), std::move(continued));
      return processed;
    }
    auto& record = std::get<Record>(processed);
    Type record_type = record.expression.ty();
    std::string local = counters_.generate_name("return_check_store");
    MayReturn result{{}, read_field(local, record_type, "condition"), std::nullopt,
                     store(std::move(name), read_field(local, record_type, "actual")), std::nullopt};
    if (record.has_returned_value) result.returned = read_field(local, record_type, "returned");
    // The record goes into a local first: its condition, its value and its returned value are read
    // separately, and reading them from the expression itself would run it three times.
    result.statements.push_back(store(local, std::move(record.expression)));
    return result;
  }

  // Applies the cast to the value of going on and leaves returned values alone, since those have
  // the return type, not the type the cast starts from. A sure return, or a record without a
  // value, comes back unchanged.
  Result map_value(Result result, const Type& to) {
    if (auto* plain = std::get_if<Plain>(&result)) return Plain{Expression::Cast{std::move(plain->expression), to}};
    if (auto* may = std::get_if<MayReturn>(&result)) {
      if (may->continued) may->continued = Expression::Cast{std::move(*may->continued), to};
      return result;
    }
    auto* record = std::get_if<Record>(&result);
    if (!record || !record->has_value) return result;
    Type record_type = record->expression.ty();
    std::string local = counters_.generate_name("mapped_expression");
    std::vector<Field> fields;
    // A field of a record cannot be cast in place, so the record is stored and a new one is built
    // from its fields, with "actual" alone changing type.
    fields.push_back({"condition", Type::simple(TypeKind::Bool), read_field(local, record_type, "condition")});
    fields.push_back({"actual", to, Expression::Cast{read_field(local, record_type, "actual"), to}});
    if (record->has_returned_value)
      fields.push_back(
          {"returned", field_type(record_type, "returned"), read_field(local, record_type, "returned")});
    std::vector<Expression> statements;
    statements.push_back(store(local, std::move(record->expression)));
    statements.push_back(make_struct(std::move(fields)));
    record->expression = code_block(std::move(statements));
    return result;
  }

  // Brings any result into record form. `value_type` decides whether "actual" is included,
  // `return_type` gives the type of "returned"; a field the result cannot supply is filled with a
  // default where its type is at hand, so that records from different branches can match.
  Expression into_return_object(Result result, const Type& value_type, const Type& return_type) {
    if (auto* plain = std::get_if<Plain>(&result)) {
      std::vector<Field> fields;
      fields.push_back({"condition", Type::simple(TypeKind::Bool), continue_flag(true)});
      fields.push_back({"returned", return_type, Expression::default_value_for_type(return_type)});
      if (has_value(value_type)) {
        // The field gets the expression's own type, which may differ from `value_type`.
        Type type = plain->expression.ty();
        fields.push_back({"actual", std::move(type), std::move(plain->expression)});
        return make_struct(std::move(fields));
      }
      Expression record = make_struct(std::move(fields));
      // Nobody wants the value here, and a constant has no effect to preserve, so it is dropped.
      // Other expressions still run ahead of the record.
      if (i_tarno_compiler::is_constant(plain->expression)) return record;
      std::vector<Expression> statements;
      statements.push_back(std::move(plain->expression));
      statements.push_back(std::move(record));
      return code_block(std::move(statements));
    }
    if (auto* returns = std::get_if<Returns>(&result)) {
      std::vector<Field> fields;
      fields.push_back({"condition", Type::simple(TypeKind::Bool), continue_flag(false)});
      if (returns->value) fields.push_back({"returned", return_type, std::move(*returns->value)});
      if (has_value(value_type))
        fields.push_back({"actual", value_type, Expression::default_value_for_type(value_type)});
      return make_struct(std::move(fields));
    }
    if (auto* may = std::get_if<MayReturn>(&result)) {
      Expression continue_part = [&] {
        // Without a continuation the record has just its condition; the step to a common type
        // below adds whatever the return part has in addition.
        if (may->continued) return into_return_object(Plain{std::move(*may->continued)}, value_type, return_type);
        std::vector<Field> fields;
        fields.push_back({"condition", Type::simple(TypeKind::Bool), continue_flag(true)});
        return make_struct(std::move(fields));
      }();
      Expression return_part = into_return_object(Returns{std::move(may->returned)}, value_type, return_type);
      Type continue_type = continue_part.ty();
      Type return_part_type = return_part.ty();
      // Both branches of a condition need one type. With a value of 1 returned and nothing to go
      // on with, the parts are `{condition: true}` and `{condition: false, returned: 1}`; with
      // both fields in the common type, the first part gains a default "returned" and the second
      // stays as it is.
      if (!(continue_type == return_part_type)) {
        const Type types[] = {continue_type, return_part_type};
        Type common = Expression::common_target_type_for_type_list(types);
        if (!(continue_type == common)) continue_part = convert_struct(std::move(continue_part), common);
        if (!(return_part_type == common)) return_part = convert_struct(std::move(return_part), common);
      }
      Expression choice = Expression::Condition{std::move(may->condition), std::move(continue_part),
                                                std::move(return_part), std::nullopt};
      if (may->statements.empty()) return choice;
      may->statements.push_back(std::move(choice));
      return code_block(std::move(may->statements));
    }
    return std::move(std::get<Record>(result).expression);
  }

  // Final step for the outermost result, and also used for the rest of a top-level block. The
  // record form disappears here: what is left yields either the value of going on or the returned
  // one.
  Expression into_expression(Result result, const Type& return_type) {
    if (auto* plain = std::get_if<Plain>(&result)) return std::move(plain->expression);
    if (auto* returns = std::get_if<Returns>(&result))
      return returns->value ? std::move(*returns->value) : code_block({});
    if (auto* may = std::get_if<MayReturn>(&result)) {
      Expression continued = may->continued ? std::move(*may->continued) : code_block({});
      Expression returned = may->returned ? std::move(*may->returned) : code_block({});
      may->statements.push_back(
          Expression::Condition{std::move(may->condition), std::move(continued), std::move(returned), std::nullopt});
      return code_block(std::move(may->statements));
    }
    auto& record = std::get<Record>(result);
    Type record_type = record.expression.ty();
    std::string local = counters_.generate_name("returned_expression");
    // With neither a value nor a returned value the record still decides the path, and a default
    // of the return type stands in for the missing field.
    Expression actual = record.has_value ? read_field(local, record_type, "actual")
                                         : Expression::default_value_for_type(return_type);
    Expression returned = record.has_returned_value ? read_field(local, record_type, "returned")
                                                    : Expression::default_value_for_type(return_type);
    std::vector<Expression> statements;
    statements.push_back(store(local, std::move(record.expression)));
    statements.push_back(Expression::Condition{read_field(local, record_type, "condition"), std::move(actual),
                                               std::move(returned), std::nullopt});
    return code_block(std::move(statements));
  }

  // The value of `expression`, a struct, as one of the struct type `target`:
  // fields it lacks take their defaults.
  Expression convert_struct(Expression expression, const Type& target) {
    // An invalid type on either side gives an invalid expression without a report; other types
    // that are no struct count as an internal error.
    if (!target.is(TypeKind::Struct)) {
      if (!target.is(TypeKind::Invalid))
        i_tarno_common::internal_error("a return record converts only to a struct type");
      return Expression::Invalid{};
    }
    const Struct& record = target.struct_record();
    std::map<std::string, Expression> values;
    // The values of a struct literal can be moved straight into the new one, so no temporary is
    // needed.
    if (auto* literal = expression.as<Expression::Struct>()) {
      for (const auto& [name, type] : record.fields) {
        auto it = literal->values.find(name);
        values.emplace(name, it != literal->values.end() ? std::move(it->second)
                                                         : Expression::default_value_for_field(record, name));
      }
      return Expression::Struct{target.shared_struct(), std::move(values)};
    }
    Type source = expression.ty();
    if (!source.is(TypeKind::Struct)) {
      if (!source.is(TypeKind::Invalid))
        i_tarno_common::internal_error("a return record converts only from a struct type");
      return Expression::Invalid{};
    }
    // The source is read once per field, so it is stored in a local first and evaluated a single
    // time. Its type was taken above, before the store moves the expression away.
    std::string local = counters_.generate_name("tmpobj_ret_conv_");
    for (const auto& [name, type] : record.fields) {
      values.emplace(name, source.struct_record().fields.contains(name)
                               ? read_field(local, source, name)
                               : Expression::default_value_for_field(record, name));
    }
    std::vector<Expression> statements;
    statements.push_back(store(local, std::move(expression)));
    statements.push_back(Expression::Struct{target.shared_struct(), std::move(values)});
    return code_block(std::move(statements));
  }

  // Held by reference and shared by all expressions of one run, so the names of temporaries keep
  // counting on from one expression to the next. The counters must outlive the remover.
  SymbolCounters& counters_;
};

// The type of the first return statement's value, or `Void` for a return
// without value; none when the expression never returns.
std::optional<Type> first_return_type(const Expression& expression) {
  // Every expression is asked: the test is made inline, not through a call per node.
  const Expression* found = find_node(
      expression, [](const Expression& part) { return part.is<Expression::ReturnStatement>(); }, true);
  if (!found) return std::nullopt;
  const auto& statement = *found->as<Expression::ReturnStatement>();
  // The first return found sets the type for the whole expression; `rewrite` applies it to the
  // defaults and "returned" fields of the others too.
  return statement.value ? (*statement.value)->ty() : Type::void_type();
}

}  // namespace

void remove_return(const Document& document, SymbolCounters& counters) {
  ReturnRemover remover(counters);
  document.visit_all_used_components([&](const ComponentRc& component) {
    visit_all_expressions_dyn(component, [&](Expression& expression, TypeCallable) {
      std::optional<Type> return_type = first_return_type(expression);
      // Expressions without a return are left exactly as they are, which also keeps their debug
      // hooks and the source locations of their conditions.
      if (!return_type) return;
      expression = remover.rewrite(std::move(expression), *return_type);
    });
  });
}

}  // namespace i_tarno_compiler::passes
