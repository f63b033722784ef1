// Short documents through the compiler's real pipeline and lowering, run on a stand-in
// of the live instances: the root sub-component's declared properties take their
// bindings, and its native items answer each property from its binding (a constant
// number for the ones the test gives), so that layouts and geometry evaluate as they
// will on the live tree. Items that are not instantiated yet are not reached.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "compiler/llr/lower_to_item_tree.h"
#include "compiler/tests/compile_driver.h"
#include "interpreter/eval.h"

namespace tarno_interpreter::testing {

class LoweredDocument {
 public:
  explicit LoweredDocument(std::string source) {
    auto compiled = i_tarno_compiler::testing::lower_source(std::move(source));
    EXPECT_FALSE(compiled.diag.has_errors()) << i_tarno_compiler::testing::describe_diagnostics(compiled);
    if (compiled.diag.has_errors()) return;
    unit_ = std::make_shared<i_tarno_compiler::llr::CompilationUnit>(
        i_tarno_compiler::llr::lower_to_item_tree(*compiled.document(), {}));
    const std::size_t root = unit_->public_components.at(0).item_tree.root.value;
    instance_ = std::make_shared<SubComponentInstance>(unit_, root);
    const auto& sub_component = unit_->sub_components[root];
    for (std::size_t i = 0; i < sub_component.items.size(); ++i) {
      instance_->items.push_back(std::make_shared<Item>(*this, i));
    }
    for (const auto& [target, binding] : sub_component.property_init) {
      const auto& member =
          std::get<i_tarno_compiler::llr::MemberReference::Relative>(target.value).local_reference.reference.value;
      const auto* expression = &binding.expression;
      if (const auto* property = std::get_if<i_tarno_compiler::llr::PropertyIdx>(&member)) {
        std::weak_ptr<SubComponentInstance> weak = instance_;
        instance_->property(property->value).set_binding([weak, expression] {
          auto instance = weak.lock();
          if (!instance) return Value();
          eval::EvalContext context(instance, {});
          const i_tarno_compiler::llr::Expression code = expression->borrow();
          return eval::evaluate(code, context).value_or(Value());
        });
      } else if (const auto* native = std::get_if<i_tarno_compiler::llr::LocalMemberIndex::Native>(&member)) {
        native_bindings_[{native->item_index.value, std::string(native->prop_name.str())}] = expression;
      }
    }
  }

  LoweredDocument(const LoweredDocument&) = delete;
  LoweredDocument& operator=(const LoweredDocument&) = delete;

  bool ok() const { return instance_ != nullptr; }
  const i_tarno_compiler::llr::SubComponent& sub_component() const {
    return unit_->sub_components[instance_->sub_component];
  }
  const std::shared_ptr<SubComponentInstance>& instance() const { return instance_; }
  // The item whose element carries `id`.
  std::optional<std::size_t> item_named(std::string_view id) const {
    const auto& items = sub_component().items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].name == id || items[i].name.starts_with(std::string(id) + "-")) return i;
    }
    return std::nullopt;
  }
  // The value of the item's binding of `property`; none without one.
  std::optional<Value> native_property(std::size_t item, std::string_view property) const {
    return instance_->items.at(item)->get_property(property);
  }
  // The value of the item's geometry expression: a struct of x, y, width, height.
  Value geometry(std::size_t item) const {
    const auto& geometry = sub_component().geometries.at(item);
    if (!geometry) return Value();
    eval::EvalContext context(instance_, {});
    const i_tarno_compiler::llr::Expression code = geometry->borrow();
    auto value = eval::evaluate(code, context);
    EXPECT_TRUE(value) << (value ? "" : value.error().message);
    return value.value_or(Value());
  }

 private:
  class Item final : public ErasedItem {
   public:
    Item(LoweredDocument& document, std::size_t index) : document_(document), index_(index) {}
    std::optional<Value> get_property(std::string_view name) const override {
      auto found = document_.native_bindings_.find({index_, std::string(name)});
      if (found == document_.native_bindings_.end()) return std::nullopt;
      eval::EvalContext context(document_.instance_, {});
      const i_tarno_compiler::llr::Expression code = found->second->borrow();
      return eval::evaluate(code, context).value_or(Value());
    }
    void set_property(std::string_view, Value, const std::optional<i_tarno_core::animations::PropertyAnimation>&) override {}
    std::optional<Value> call_callback(std::string_view, std::span<const Value>) override { return std::nullopt; }

   private:
    LoweredDocument& document_;
    std::size_t index_;
  };

  std::shared_ptr<i_tarno_compiler::llr::CompilationUnit> unit_;
  std::shared_ptr<SubComponentInstance> instance_;
  std::map<std::pair<std::size_t, std::string>, const i_tarno_compiler::llr::MutExpression*> native_bindings_;
};

}  // namespace tarno_interpreter::testing
