/*
 * Feeds scripted byte streams to a FrameReader through an in-memory read function and compares
 * what comes out, in order, with short text forms. The tests build good input with frame, mix in
 * hand-written headers, and let read_all drain the reader to its end. Several repeat the same
 * input at different read sizes, because the edges of reads and frames need not meet.
 */
#include "common/protocol/framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace i_tarno_common::protocol {
namespace {

using ::testing::HasSubstr;

// Hands out `input` in reads of at most `chunk` bytes.
FrameReader::ReadFn reads_of(std::string input, std::size_t chunk) {
  // Text and offset are shared, so copies of the returned function go on from one common position.
  auto shared = std::make_shared<std::pair<std::string, std::size_t>>(std::move(input), 0);
  return [shared, chunk](char* buffer, std::size_t size) -> std::ptrdiff_t {
    auto& [text, at] = *shared;
    // Once the text is used up the count is 0, which stands for the end of the input. Five bytes
    // in chunks of 2 come as 2, 2, 1, then 0.
    const std::size_t count = std::min({size, chunk, text.size() - at});
    std::memcpy(buffer, text.data() + at, count);
    at += count;
    return static_cast<std::ptrdiff_t>(count);
  };
}

std::string frame(std::string_view body) {
  std::string out;
  append_frame(out, body);
  return out;
}

// "body:<text>", "error:<message>" or "fatal:<message>" per frame, up to the end.
std::vector<std::string> read_all(std::string input, std::size_t chunk, FrameLimits limits = {}) {
  FrameReader reader(reads_of(std::move(input), chunk), limits);
  std::vector<std::string> frames;
  for (;;) {
    Frame next = reader.next();
    if (std::holds_alternative<FrameEnd>(next)) break;
    if (auto* body = std::get_if<std::string>(&next)) {
      frames.push_back("body:" + *body);
    } else {
      // The loop does not stop at a fatal error, so a test that expects one "fatal:" entry also
      // proves that nothing but the end follows it.
      const FrameError& error = std::get<FrameError>(next);
      frames.push_back((error.fatal ? "fatal:" : "error:") + error.message);
    }
  }
  // The end must be lasting: asking once more gives it again.
  EXPECT_TRUE(std::holds_alternative<FrameEnd>(reader.next()));
  return frames;
}

TEST(FrameReader, ReadsFramesWhateverTheReadSizes) {
  // The last frame has an empty body, which must come out as a body and not be taken for the end.
  const std::string input = frame("{}") + "Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n" +
                            frame("[1,2]") + "content-length:  3 \r\n\r\nabc" + frame("");
  for (std::size_t chunk : {1u, 2u, 7u, 100000u}) {
    SCOPED_TRACE(chunk);
    EXPECT_THAT(read_all(input, chunk), ::testing::ElementsAre("body:{}", "body:[1,2]", "body:abc", "body:"));
  }
}

TEST(FrameReader, BadHeadersAreReportedAndEndTheInputWhenNoLengthIsKnown) {
  struct Case {
    std::string input;
    std::string first;
  };
  // The good frame after most of these headers must not be read, as its start cannot be known
  // without a length. The last input has no line end at all, so the size limit must hold before a
  // line is complete.
  const Case cases[] = {
      {"Content-Type: x\r\n\r\n{}" + frame("{}"), "fatal:Parse error: the frame has no Content-Length header"},
      {"Content-Length: 1x\r\n\r\n{}" + frame("{}"), "fatal:Parse error: the Content-Length header is not a number"},
      {"Content-Length: -1\r\n\r\n" + frame("{}"), "fatal:Parse error: the Content-Length header is not a number"},
      {"Content-Length: \r\n\r\n" + frame("{}"), "fatal:Parse error: the Content-Length header is not a number"},
      {"Content-Length: 99999999999999999999999\r\n\r\n" + frame("{}"),
       "fatal:Parse error: the Content-Length header is too large"},
      {"X: " + std::string(9000, 'a') + "\r\n" + frame("{}"), "fatal:Parse error: the header block exceeds 8192 bytes"},
      {std::string(9000, 'a'), "fatal:Parse error: the header block exceeds 8192 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_THAT(read_all(c.input, 4096), ::testing::ElementsAre(c.first));
  }
}

TEST(FrameReader, AnOversizedBodyIsSkippedAndTheStreamStaysInStep) {
  FrameLimits limits;
  limits.max_body_bytes = 10;
  // With the limit at 10, the body of 11 is refused and the body of exactly 10 passes. The latter
  // is found only if exactly 11 bytes were skipped.
  const std::string input = frame(std::string(11, 'x')) + frame("0123456789") + frame(std::string(1000, '{'));
  for (std::size_t chunk : {1u, 3u, 4096u}) {
    SCOPED_TRACE(chunk);
    EXPECT_THAT(
        read_all(input, chunk, limits),
        ::testing::ElementsAre("error:Parse error: the frame's body of 11 bytes exceeds 10 bytes", "body:0123456789",
                               "error:Parse error: the frame's body of 1000 bytes exceeds 10 bytes"));
  }
}

TEST(FrameReader, AFrameCutShortByTheEndIsDropped) {
  // The cuts fall inside a header name, before the blank line, and after 2 of 5 body bytes.
  for (std::string tail : {"Content-Len", "Content-Length: 5\r\n", "Content-Length: 5\r\n\r\nab"}) {
    SCOPED_TRACE(tail);
    EXPECT_THAT(read_all(frame("{}") + tail, 2), ::testing::ElementsAre("body:{}"));
  }
}

TEST(FrameReader, AHugeClaimedLengthAllocatesNothingOfItsSize) {
  // 64 MiB claimed and only a few bytes sent: the body grows with what comes.
  FrameReader reader(reads_of("Content-Length: 67108864\r\n\r\nabc", 4096));
  // An end and not an error also shows that the default limits admit this length.
  EXPECT_TRUE(std::holds_alternative<FrameEnd>(reader.next()));
}

}  // namespace
}  // namespace i_tarno_common::protocol
