/*
 * Covers a callback object that holds one handler at a time: calling it with none set, passing
 * arguments and results, calling it from inside itself, and replacing the handler. Ownership is
 * observed from outside, through the use count of a token captured by the handler or the freed
 * flag of a test tree. The erased cases pair a plain function with a weak tree reference and an
 * instance pointer, so the tree must still be alive at each call.
 */
#include "core/callbacks/callback.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/item_tree/erased_bindings.h"
#include "core/testing/test_item_tree.h"

namespace i_tarno_core::callbacks {
namespace {

enum class EventResult { reject, accept };

TEST(Callback, WithoutHandlerGivesDefaults) {
  Callback<void()> none;
  none.call();
  Callback<EventResult(int)> event;
  EXPECT_EQ(event.call(1), EventResult::reject);
  Callback<bool(std::string)> flag;
  EXPECT_FALSE(flag.call("x"));
  Callback<std::shared_ptr<int>()> model;
  EXPECT_EQ(model.call(), nullptr);
}

TEST(Callback, PassesArgumentsAndResult) {
  Callback<int(int, std::string)> callback;
  callback.set_handler([](const int& a, const std::string& b) { return a + static_cast<int>(b.size()); });
  EXPECT_EQ(callback.call(2, "abc"), 5);
}

TEST(Callback, RecursiveCallRunsNothing) {
  Callback<int(int)> callback;
  // Starts at -1 so that the default 0 returned by the nested call differs from the nested call
  // never having happened.
  int inner_result = -1;
  callback.set_handler([&](const int& depth) {
    if (depth == 0) inner_result = callback.call(1);
    return 7;
  });
  EXPECT_EQ(callback.call(0), 7);
  EXPECT_EQ(inner_result, 0);
  EXPECT_TRUE(callback.has_handler());
  EXPECT_EQ(callback.call(1), 7);
}

// A handler that throws (a native one's `at`) is called again next time and freed with
// the callback.
TEST(Callback, AHandlerThatThrowsStaysInstalled) {
  auto token = std::make_shared<int>(0);
  {
    Callback<int(int)> callback;
    callback.set_handler([token](const int& index) { return std::vector<int>{5}.at(index); });
    EXPECT_THROW(callback.call(1), std::out_of_range);
    EXPECT_TRUE(callback.has_handler());
    EXPECT_EQ(callback.call(0), 5);
    // One owner is the local token, the other the copy captured by the handler: the throw neither
    // lost nor duplicated it.
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(CallbackDeathTest, HandlerSetWhileCalled) {
  EXPECT_DEATH(
      {
        Callback<void()> callback;
        callback.set_handler([&] { callback.set_handler([] {}); });
        callback.call();
      },
      "Callback Handler set while called");
}

TEST(Callback, ReplacingDestroysOldHandlerAtOnce) {
  auto token = std::make_shared<int>(0);
  Callback<void()> callback;
  callback.set_handler([token] {});
  EXPECT_EQ(token.use_count(), 2);
  callback.set_handler([] {});
  EXPECT_EQ(token.use_count(), 1);
}

int add_number(const void* instance, const int& argument) {
  return static_cast<const testing::TestTree*>(instance)->number + argument;
}

TEST(Callback, ErasedHandlerReleasesWeakReferenceWhenReplaced) {
  bool freed = false;
  auto tree = testing::TestTree::make(40, nullptr, &freed);
  Callback<int(int)> callback;
  erased_bindings::set_callback_handler_impl<int, int>(callback, item_tree::ItemTreeWeak(tree),
                                                       &testing::TestTree::of(tree), &add_number);
  EXPECT_EQ(callback.call(2), 42);
  tree.reset();
  // The tree has no strong owner left, but the installed handler still holds its weak reference,
  // and that delays the freed flag until the handler is replaced.
  EXPECT_FALSE(freed);
  callback.set_handler([](const int&) { return 0; });
  EXPECT_TRUE(freed);
}

// The comma in <int, int> is not protected by parentheses, so this body could not stand directly
// inside the EXPECT_DEATH macro.
void call_after_drop() {
  auto tree = testing::TestTree::make(1);
  Callback<int(int)> callback;
  erased_bindings::set_callback_handler_impl<int, int>(callback, item_tree::ItemTreeWeak(tree),
                                                       &testing::TestTree::of(tree), &add_number);
  tree.reset();
  callback.call(1);
}

TEST(CallbackDeathTest, ErasedHandlerOnDroppedComponent) {
  EXPECT_DEATH(call_after_drop(), "callback invoked on a dropped component");
}

}  // namespace
}  // namespace i_tarno_core::callbacks
