/*
 * Sends debug text to one of two outlets, formats translatable text, and traps a walk that must
 * not happen. A handler set on the context takes the debug text and ends the call, so the
 * platform's log gets it only when no handler is set.
 */
#include "interpreter/private_unstable_api.h"

#include <string>

#include "core/builtins/translations.h"
#include "core/debug_log.h"

namespace tarno_interpreter::private_unstable_api {

void debug(const i_tarno_core::context::TarnoContext& context, const i_tarno_core::string::SharedString& text) {
  i_tarno_core::context::TarnoContextInner& inner = context.inner();
  if (inner.log_message_handler) {
    // Debug output, as the `debug()` builtin gives it, with no place in a source.
    i_tarno_core::debug_log::LogMessage message;
    message.text = std::string(text.as_str());
    message.kind = 0;
    // Raised for as long as the handler runs, so code it calls can tell that a delivery is under
    // way. Should the handler call debug again, the count goes from 1 to 2 until the inner call
    // returns.
    ++inner.log_messages_being_delivered;
    (*inner.log_message_handler)(message);
    --inner.log_messages_being_delivered;
    return;
  }
  context.platform().debug_log(text.as_str());
}

i_tarno_core::string::SharedString translate(i_tarno_core::string::SharedString text,
                                             i_tarno_core::string::SharedString context,
                                             i_tarno_core::string::SharedString domain,
                                             std::span<const i_tarno_core::string::SharedString> arguments,
                                             i_tarno_core::string::SharedString plural) {
  (void)context, (void)domain, (void)plural;
  const i_tarno_core::translations::SharedStringArguments values{
      i_tarno_core::Slice<i_tarno_core::string::SharedString>(arguments)};
  const i_tarno_core::translations::FormatResult result{text.as_str(), {values, 1}};
  return result.to_shared_string();
}

void no_dynamic_children() { i_tarno_common::internal_error("entered unreachable code"); }

}  // namespace tarno_interpreter::private_unstable_api
