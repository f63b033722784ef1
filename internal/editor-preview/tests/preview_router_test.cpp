/*
 * Checks how LspToPreviews hands on messages, how a preview's log line is worded, and how
 * spawn_local runs tasks. The router tests use recording doubles that write to one shared log, so
 * a single comparison covers the text, the receiver and the order across all receivers. The task
 * test does the same with a list of steps filled by coroutines.
 */
#include "editor-preview/preview_router.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/asio/io_context.hpp>

#include "recording_previews.h"

namespace i_tarno_editor_preview {

namespace preview = i_tarno_live_preview::protocol;
namespace {

using testing::MessageLog;
using testing::RecordingPreview;
using testing::RecordingRemote;

// Starts on ChildProcess. Dummy gets no entry, and the refusal test relies on that.
LspToPreviews two_targets(const MessageLog& log) {
  LspToPreviews::TargetMap targets;
  targets[preview::PreviewTarget::ChildProcess] =
      std::make_unique<RecordingPreview>("child", preview::PreviewTarget::ChildProcess, log);
  targets[preview::PreviewTarget::EmbeddedWasm] =
      std::make_unique<RecordingPreview>("embedded", preview::PreviewTarget::EmbeddedWasm, log);
  return LspToPreviews(std::move(targets), preview::PreviewTarget::ChildProcess);
}

TEST(PreviewRouter, MessagesReachTheCurrentTargetThenTheRemoteViewer) {
  auto log = std::make_shared<std::vector<std::string>>();
  LspToPreviews router = two_targets(log);
  // No remote viewer is set yet, so this message leaves one log line; after set_remote each send
  // leaves two.
  router.send(preview::lsp_to_preview::ForgetFile{"file:///a.tarno"});
  router.set_remote(std::make_unique<RecordingRemote>(log));
  router.send(preview::lsp_to_preview::Quit{});
  ASSERT_TRUE(router.set_local_target(preview::PreviewTarget::EmbeddedWasm));
  router.send(preview::lsp_to_preview::Quit{});
  EXPECT_EQ(*log, (std::vector<std::string>{
                      R"(child {"ForgetFile":{"url":"file:///a.tarno"}})",
                      R"(child "Quit")",
                      R"(remote "Quit")",
                      R"(embedded "Quit")",
                      R"(remote "Quit")",
                  }));
}

TEST(PreviewRouter, AnUnregisteredTargetIsRefusedAndTheCurrentOneKept) {
  auto log = std::make_shared<std::vector<std::string>>();
  LspToPreviews router = two_targets(log);
  auto result = router.set_local_target(preview::PreviewTarget::Dummy);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Target not found");
  router.send(preview::lsp_to_preview::Quit{});
  EXPECT_EQ(*log, (std::vector<std::string>{R"(child "Quit")"}));
}

TEST(PreviewRouter, LogLinesOfAPreviewNameTheirPlace) {
  EXPECT_EQ(preview_log_message_to_string(preview::preview_to_lsp::SourceLocation{"a.tarno", 3, 4}, "hi"),
            "DEBUG a.tarno:3:4> hi");
  EXPECT_EQ(preview_log_message_to_string(std::nullopt, "hi"), "DEBUG> hi");
}

// The body does not start before the awaitable is run, so the name is taken by value to live in
// the coroutine, while the caller's vector has to outlive the run.
boost::asio::awaitable<tl::expected<void, std::string>> step(std::vector<std::string>& steps, std::string name,
                                                             bool fail) {
  steps.push_back(name);
  if (fail) throw std::runtime_error("dropped");
  co_return tl::make_unexpected(name + " failed");
}

TEST(SpawnLocal, TasksRunOnTheExecutorLaterAndTheirEndsAreDropped) {
  boost::asio::io_context context;
  std::vector<std::string> steps;
  spawn_local(context.get_executor(), step(steps, "first", false));
  spawn_local(context.get_executor(), step(steps, "second", true));
  EXPECT_TRUE(steps.empty());
  // The first task ends in an error value, the second in an exception. An exception rethrown by a
  // completion handler would leave through run() and fail the test.
  context.run();
  EXPECT_EQ(steps, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace i_tarno_editor_preview
