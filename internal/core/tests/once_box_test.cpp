#include "core/once_box/once_box.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/properties/property.h"

namespace i_tarno_core::once_box {
namespace {

TEST(OnceBox, MadeOnceAndReleasedWithTheSlot) {
  auto token = std::make_shared<int>(5);
  int made = 0;
  {
    OnceBox slot;
    EXPECT_EQ(slot.get<std::shared_ptr<int>>(), nullptr);
    auto make = [&] {
      ++made;
      return token;
    };
    slot.get_or_init<std::shared_ptr<int>>(make);
    EXPECT_EQ(slot.get_or_init<std::shared_ptr<int>>(make), token);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(OnceBox, ReleasesTrackingStateOfItsValue) {
  // Extra data that other bindings depend on: releasing it must leave them working.
  properties::Property<int> reader;
  {
    OnceBox slot;
    auto& cell = slot.get_or_init<properties::Property<int>>([] { return properties::Property<int>(3); });
    reader.set_binding([&cell] { return cell.get(); });
    EXPECT_EQ(reader.get(), 3);
  }
  // The binding that read the released value unregisters without touching it.
  reader.set_binding([] { return 4; });
  EXPECT_EQ(reader.get(), 4);
}

}  // namespace
}  // namespace i_tarno_core::once_box
