/*
 * Holds the non-template parts of the child walks: their fatal stop and the ordering of z-sorted
 * children.
 */
#include "core/item_tree/item_tree.h"

#include <algorithm>
#include <tuple>

#include "core/float_order.h"

namespace i_tarno_core::item_tree {

void fail_aborted_instance_too_large() {
  i_tarno_common::internal_error("assertion failed: index_within_repeater < u32::MAX as usize");
}

void sort_z_children(std::vector<ZSortedChild>& children) {
  auto key = [](const ZSortedChild& child) {
    // An absent instance sorts before every present one.
    const std::int64_t instance = child.instance ? static_cast<std::int64_t>(*child.instance) : -1;
    // Comparing raw floats would break the strict ordering std::sort requires once a z is NaN.
    // With equal z, child 1 instance 4 precedes child 2 instance 0.
    return std::tuple(float_total_order_key(child.z), child.child, instance);
  };
  std::sort(children.begin(), children.end(),
            [&](const ZSortedChild& a, const ZSortedChild& b) { return key(a) < key(b); });
}

}  // namespace i_tarno_core::item_tree
