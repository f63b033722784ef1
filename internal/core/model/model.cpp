/*
 * Turns failed or unsupported model writes into log messages. A refusal travels as a `ModelError`,
 * which `report_model_error` words through `text` and logs with its source position; the default
 * `set_row_data` has no result to return, so its write is logged directly with the model's type.
 */
#include "core/model/model.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "core/debug_log.h"

namespace i_tarno_core::model {

std::string ModelError::text() const {
  switch (kind) {
    case Kind::row_index_out_of_bounds:
      return "the row index is out of bounds (the model has " + std::to_string(row_count) + " rows)";
    case Kind::modification_not_supported:
      return "the model " + type_name + " does not support this modification";
  }
  // Reached only when `kind` holds a value outside its enumerators.
  return {};
}

std::string model_type_name(const std::type_info& type) {
  int status = 0;
  // The demangler allocates its result with malloc, hence `std::free` as the deleter; on failure
  // the raw name is used.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                   std::free);
  return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

void log_read_only_model_write(const std::type_info& type) {
  debug_log::log_message("Model::set_row_data called on a model of type " + model_type_name(type) +
                         " which does not re-implement this method. This happens when trying to modify a "
                         "read-only model");
}

void report_model_error(std::string_view operation, const std::optional<SourceLocation>& location,
                        const ModelResult& result) {
  if (result) return;
  debug_log::LogMessage message;
  message.text = "array." + std::string(operation) + "(): " + result.error().text();
  if (location) {
    message.file = location->file;
    message.line = location->line;
    message.column = location->column;
  }
  debug_log::log_message(message);
}

}  // namespace i_tarno_core::model
