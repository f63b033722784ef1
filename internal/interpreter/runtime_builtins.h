// The builtin functions that work on argument values alone, with at most the run-time
// context: mathematics, strings, colours, dates, translations and the platform's settings.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "compiler/expression_tree/builtin_function.h"
#include "core/builtins/date_time.h"
#include "core/context/tarno_context.h"
#include "core/item_tree/item_rc.h"
#include "core/items/flickable/flickable.h"
#include "interpreter/value.h"

namespace tarno_interpreter::eval {

// The most digits and the most precision `to-fixed` and `to-precision` format: more only
// makes a longer text to show, and a huge count would stop the program.
inline constexpr std::int32_t kMostFormattedDigits = 100;

// The builtin applied to `arguments` (consumed, taken from the front; a missing argument
// or one of another kind takes its parameter's default). Void for a kind that needs the
// run-time context when `context` is null; none for a kind this does not handle (those
// that need elements, windows, models, timers or fonts).
std::optional<Value> call_runtime_builtin_function(i_tarno_compiler::BuiltinFunction function,
                                                   const i_tarno_core::context::TarnoContext* context,
                                                   std::vector<Value> arguments);

// The translated text with its arguments, no catalogue consulted: `plural` when it is not
// empty and `count` is not 1, else `singular`, its placeholders filled from the rows of
// `arguments` (a row that is no text fills none). Past the bytes a made text may have, the
// empty text, said in the log.
Value translated_text(const i_tarno_core::string::SharedString& singular, const ModelValue& arguments,
                      std::int32_t count, const i_tarno_core::string::SharedString& plural);

// A date as the model of its day, month and year.
ModelValue date_model(const i_tarno_core::date_time::Date& date);
// The date `text` gives read with `format`, as `date_model`; the empty model when it
// reads as none.
ModelValue parsed_date_model(std::string_view text, std::string_view format);

// The scroll behaviour an enumeration value of "ScrollBehavior" names; instant for
// anything else.
i_tarno_core::items::ScrollBehavior scroll_behavior_of(const Value& value);

// The builtin that acts on `item` (the call's first argument, resolved), applied to the
// other arguments; none for a kind that takes no item or an item of another class than the
// kind's. Without a window for the item, what needs one does nothing.
std::optional<Value> call_item_builtin_function(i_tarno_compiler::BuiltinFunction function,
                                                const i_tarno_core::context::TarnoContext* context,
                                                const i_tarno_core::item_tree::ItemRc& item,
                                                std::vector<Value> arguments);

}  // namespace tarno_interpreter::eval
