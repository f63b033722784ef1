// The serial part of the remote connector against the end of the server's
// loop: a connection's thread that is still running when the connector and
// the loop are gone keeps nothing of them.
#include "lsp/connector/serial.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "editor-preview/tests/pty_device.h"
#include "live-preview/serial/frames.h"

namespace tarno_lsp::connector {
namespace {

namespace frames = i_tarno_live_preview::serial;

// The server's channel stands behind the sink: when the last copy of the sink
// goes after the loop, the channel would be destroyed against a loop that is
// no longer there. Here the sink's capture shows where its last copy went.
TEST(SerialConnector, AThreadOutlivingTheConnectorHoldsNothingOfTheServersLoop) {
  i_tarno_editor_preview::testing::PtyDevice device;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> watched = held;
  {
    boost::asio::io_context io;
    SerialLspToPreview::Options options;
    options.host_version = "1.19.1";
    options.compile = [](const i_tarno_editor_preview::serial::Design&, float)
        -> tl::expected<i_tarno_editor_preview::serial::Compiled, std::string> { return tl::unexpected(std::string("none")); };
    // Long enough that the thread still waits for the device's greeting when
    // the connector goes.
    options.handshake = std::chrono::seconds(30);
    SerialLspToPreview serial(io.get_executor(), [held](i_tarno_live_preview::protocol::PreviewToLspMessage) {}, {},
                              options);
    held.reset();
    serial.connect(device.path);
    const auto hello = device.next(std::chrono::seconds(30));
    ASSERT_TRUE(hello);
    ASSERT_TRUE(std::holds_alternative<frames::host::Hello>(*hello));
  }
  EXPECT_TRUE(watched.expired()) << "the connection's thread still holds the server's sink";
}

}  // namespace
}  // namespace tarno_lsp::connector
