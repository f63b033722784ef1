// The preview state: one record a thread, the borrow rules of its cell, and the
// thread-bound handle of the editing UI.
#include "lsp/preview/state/preview_state.h"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "common/siphash.h"
#include "core/testing/test_platform.h"
#include "lsp/preview/state/undo_stack.h"

namespace tarno_lsp::preview {
namespace {

using i_tarno_core::testing::on_fresh_thread;

TEST(PreviewState, EachThreadHasItsOwnRecord) {
  on_fresh_thread([] {
    // The borrow is a temporary that ends with this statement; held longer, it would make the
    // shared borrow at the end of this body fatal.
    borrow_mut()->workspace_edit_in_flight = true;
    on_fresh_thread([] { EXPECT_FALSE(borrow()->workspace_edit_in_flight); });
    EXPECT_TRUE(borrow()->workspace_edit_in_flight);
  });
}

TEST(PreviewState, SharedBorrowsMayOverlap) {
  on_fresh_thread([] {
    auto first = borrow();
    auto second = borrow();
    // Compares addresses: both borrows must refer to the same record, not to copies.
    EXPECT_EQ(&*first, &*second);
    EXPECT_TRUE(is_borrowed());
  });
}

TEST(PreviewState, BorrowEndsWithItsScope) {
  on_fresh_thread([] {
    { auto state = borrow_mut(); }
    EXPECT_FALSE(is_borrowed());
    { auto state = borrow(); }
    // This would end the process if either block above had left its borrow open.
    auto again = borrow_mut();
    EXPECT_TRUE(is_borrowed());
  });
}

TEST(PreviewStateDeathTest, ExclusiveBorrowIsRefusedWhileAnotherIsHeld) {
  // This style runs the test program anew for the child instead of only forking it, which suits a
  // body that starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(on_fresh_thread([] {
                 auto reading = borrow();
                 auto writing = borrow_mut();
               }),
               "internal error: the preview state is already borrowed");
  EXPECT_DEATH(on_fresh_thread([] {
                 // The message differs by what is held: "mutably" appears only when the open
                 // borrow is the exclusive one.
                 auto writing = borrow_mut();
                 auto reading = borrow();
               }),
               "internal error: the preview state is already borrowed mutably");
}

TEST(ThreadBoundWeak, UpgradesOnlyOnItsOwnThread) {
  auto api = std::make_shared<int>(7);
  ThreadBoundWeak<int> handle(api);
  EXPECT_EQ(handle.upgrade(), api);
  // Starts out non-null, so a null afterwards can only come from upgrade() on the other thread.
  // That result also drops this second owner, so the reset below frees the object.
  std::shared_ptr<int> elsewhere = api;
  std::thread([&] { elsewhere = handle.upgrade(); }).join();
  EXPECT_EQ(elsewhere, nullptr);
  api.reset();
  EXPECT_EQ(handle.upgrade(), nullptr);
}

TEST(UndoRedo, TextHashCoversTheTextAndAnEndByte) {
  i_tarno_common::SipHasher<1, 3> plain(0, 0);
  // The length is given as 4 so that the end byte counts as part of the text.
  plain.write(std::string_view("abc\xff", 4));
  EXPECT_EQ(text_hash("abc"), plain.finish());
  // Because of the end byte, the empty text hashes one 0xff and the other text two, so they must
  // differ.
  EXPECT_NE(text_hash(""), text_hash("\xff"));
}

}  // namespace
}  // namespace tarno_lsp::preview
