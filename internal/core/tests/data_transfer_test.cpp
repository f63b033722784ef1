/*
 * Tests the value carried by a drag, which may hold plain text, file paths or an object of the
 * application, and the choice of a drag action. Equality is checked over a table in both
 * directions, and the accessors are checked to return null for content that is absent. The second
 * half maps the allowed actions and the pressed modifier keys to a single action.
 */
#include "core/input/data_transfer.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/input/drag_data.h"

namespace i_tarno_core::input {
namespace {

using items::DragAction;

struct HostObject {
  int value = 0;
};

TEST(DataTransfer, Equality) {
  auto object = std::make_shared<const HostObject>(HostObject{1});
  // Holds the same value at another address. User data is compared by identity, so the twin must
  // not equal the first object.
  auto twin = std::make_shared<const HostObject>(HostObject{1});
  struct Case {
    const char* title;
    DataTransfer a, b;
    bool equal;
  };
  // Empty text is still text, so it differs from a transfer with nothing in it. Paths are compared
  // component by component, which makes the doubled separator in a//b irrelevant, but the number
  // of paths has to match.
  const Case cases[] = {
      {"both empty", DataTransfer(), DataTransfer(), true},
      {"same text, no user data", DataTransfer::from_plain_text("hi"), DataTransfer::from_plain_text("hi"), true},
      {"other text", DataTransfer::from_plain_text("hi"), DataTransfer::from_plain_text("ho"), false},
      {"text against nothing", DataTransfer::from_plain_text(""), DataTransfer(), false},
      {"paths by components", DataTransfer::from_file_paths({"a//b", "c"}), DataTransfer::from_file_paths({"a/b", "c"}),
       true},
      {"fewer paths", DataTransfer::from_file_paths({"a"}), DataTransfer::from_file_paths({"a", "b"}), false},
      {"text against paths", DataTransfer::from_plain_text("a"), DataTransfer::from_file_paths({"a"}), false},
      {"the same user object", DataTransfer::from_user_data(object), DataTransfer::from_user_data(object), true},
      {"an equal user object", DataTransfer::from_user_data(object), DataTransfer::from_user_data(twin), false},
      {"user data against none", DataTransfer::from_user_data(object), DataTransfer(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(c.a == c.b, c.equal);
    // The swapped comparison catches an equality that examines only what its left side holds.
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(DataTransfer, AccessorsAndDebugForm) {
  DataTransfer empty;
  EXPECT_TRUE(empty.is_empty());
  EXPECT_FALSE(empty.has_inner());
  EXPECT_EQ(empty.debug_string(),
            "DataTransfer { has_plain_text: false, has_image: false, has_file_paths: false, has_user_data: false }");
  DataTransfer text = DataTransfer::from_plain_text("x");
  // An ASSERT rather than an EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(text.plain_text(), nullptr);
  EXPECT_EQ(*text.plain_text(), "x");
  EXPECT_EQ(text.image(), nullptr);
  EXPECT_EQ(text.debug_string(),
            "DataTransfer { has_plain_text: true, has_image: false, has_file_paths: false, has_user_data: false }");
  auto object = std::make_shared<const HostObject>(HostObject{7});
  DataTransfer user = DataTransfer::from_user_data(object);
  EXPECT_FALSE(user.has_inner());  // nothing a platform could carry
  // The two queries differ on purpose for user data: it makes the transfer non-empty, yet does not
  // count as inner content.
  EXPECT_FALSE(user.is_empty());
  ASSERT_NE(user.user_data<HostObject>(), nullptr);
  EXPECT_EQ(user.user_data<HostObject>()->value, 7);
  // Asking for another type than the stored one gives null instead of reinterpreting the object.
  EXPECT_EQ(user.user_data<int>(), nullptr);
  EXPECT_EQ(user.debug_string(),
            "DataTransfer { has_plain_text: false, has_image: false, has_file_paths: false, has_user_data: true }");
}

TEST(DragData, ActionByAllowedSetAndModifiers) {
  struct Case {
    AllowedDragActions allowed;
    bool control, shift;
    DragAction expected;
  };
  // The fields are, in order, copy, move and link.
  const AllowedDragActions all{true, true, true};
  const AllowedDragActions copy_link{true, false, true};
  const AllowedDragActions move_only{false, true, false};
  const AllowedDragActions link_only{false, false, true};
  const AllowedDragActions nothing{};
  // Control asks for copy and control with shift for link; shift alone asks for nothing special.
  // If the requested action is not allowed, or none was requested, the first allowed one of move,
  // copy and link is taken. So copy_link without modifiers gives copy, and move_only with control
  // still gives move.
  const Case cases[] = {
      {all, false, false, DragAction::move},
      {all, true, false, DragAction::copy},
      {all, true, true, DragAction::link},
      {all, false, true, DragAction::move},
      {copy_link, false, false, DragAction::copy},
      {move_only, true, false, DragAction::move},  // copy asked, not allowed
      {move_only, true, true, DragAction::move},
      {link_only, false, false, DragAction::link},
      {link_only, true, false, DragAction::link},
      {nothing, true, true, DragAction::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.allowed.copy << c.allowed.move << c.allowed.link << " control " << c.control
                                      << " shift " << c.shift);
    EXPECT_EQ(drag_action_for_modifiers(c.allowed, c.control, c.shift), c.expected);
  }
  // The same fallback order without modifiers; an empty set yields none rather than an action the
  // source did not allow.
  EXPECT_EQ(default_drag_action(link_only), DragAction::link);
  EXPECT_EQ(default_drag_action(nothing), DragAction::none);
}

}  // namespace
}  // namespace i_tarno_core::input
