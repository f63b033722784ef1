// The native item registry: the process-wide map from a native class name, as the lowered
// program names it ("TouchArea"), to the constructor of a fresh item of that class seen
// through ErasedItem.
//
// Built once on first use (safe from any thread), read-only afterwards. Names are exact:
// "touch-area" finds nothing. Each class answers member lookups by name from a table made
// once per class, not by a scan per access.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "interpreter/erased_item.h"

namespace tarno_interpreter {

class ItemRegistry {
 public:
  using Factory = std::shared_ptr<ErasedItem> (*)();

  static const ItemRegistry& global();

  // The constructor registered under exactly `class_name`; null when none is.
  Factory find(std::string_view class_name) const;
  // A new item of the class, every property at its default and the caller its only
  // owner; null for a name the registry does not hold.
  std::shared_ptr<ErasedItem> make_item(std::string_view class_name) const;
  // The registered names in registration order.
  const std::vector<std::string_view>& class_names() const { return names_; }

 private:
  ItemRegistry();
  struct Entry {
    std::string_view name;
    Factory factory;
  };
  std::vector<std::string_view> names_;
  std::vector<Entry> entries_;
};

}  // namespace tarno_interpreter
