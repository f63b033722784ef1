// Building an expression from each of its alternatives, instantiated here
// once instead of in every file that builds one.
#include <type_traits>
#include <utility>
#include <variant>

#include "compiler/expression_tree/alternatives.def"
#include "compiler/expression_tree/expression_tree.h"

namespace i_tarno_compiler {

namespace {

template <class... Ts>
struct TypeList {};
template <class Variant>
struct AlternativesOf;
template <class... Ts>
struct AlternativesOf<std::variant<Ts...>> {
  using type = TypeList<void, Ts...>;
};

#define TARNO_ALTERNATIVE_TYPE(name) , Expression::name
static_assert(std::is_same_v<AlternativesOf<Expression::Value>::type,
                             TypeList<void TARNO_EXPRESSION_ALTERNATIVES(TARNO_ALTERNATIVE_TYPE)>>,
              "alternatives.def and Expression::Value list different alternatives");
#undef TARNO_ALTERNATIVE_TYPE

// Every node is as large as the largest alternative, and the resolving pass
// and every walk pay for it in allocation and cache misses: a large payload
// goes into a `Box` inside its alternative.
static_assert(sizeof(Expression) <= 96, "an expression alternative grew past the common node size");

}  // namespace

template <class T>
requires(is_alternative_v<T, Expression::Value>) Expression::Expression(T&& alternative)
    : value(std::move(alternative)) {}

template <class T>
requires(is_alternative_v<T, Expression::Value>) Expression::Expression(const T& alternative) : value(alternative) {}

#define TARNO_INSTANTIATE_CONSTRUCTORS(name)           \
  template Expression::Expression(Expression::name&&); \
  template Expression::Expression(const Expression::name&);
TARNO_EXPRESSION_ALTERNATIVES(TARNO_INSTANTIATE_CONSTRUCTORS)
#undef TARNO_INSTANTIATE_CONSTRUCTORS

}  // namespace i_tarno_compiler
