// "Show Preview" from a real editor: headless Neovim's own protocol client
// runs tarno-lsp on a copy of the example project, takes the code lens of the
// main window and runs its command, once with the preview hosted by the
// editor and once with the server's child preview.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor-preview/child_process.h"
#include "helpers/testing/temp_dir.h"
#include "helpers/testing/wait_limits.h"
#include "lsp/tests/process.h"

namespace tarno_lsp {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The editor's side: every line it prints is one finding; a failure prints
// "FAILED: ..." and quits with a failure status. Each wait is the tests'
// limit for an event, in milliseconds in TARNO_WAIT_LIMIT.
constexpr std::string_view kSession = R"lua(
local program = os.getenv("TARNO_LSP")
local document = os.getenv("TARNO_DOCUMENT")
local limit = tonumber(os.getenv("TARNO_WAIT_LIMIT"))
local function report(line) io.stdout:write(line .. "\n") end
local function fail(line)
  report("FAILED: " .. line)
  vim.cmd("cquit 1")
end

local hosted = {}
local shown_messages = {}
vim.cmd("edit " .. document)
local buffer = vim.api.nvim_get_current_buf()
local id = vim.lsp.start_client({
  name = "tarno-lsp",
  cmd = { program },
  root_dir = vim.fn.fnamemodify(document, ":h"),
  -- Before the document is opened: the hosted preview is the first target.
  on_init = function(started)
    started.notify("tarno/preview_to_lsp", { PreviewTypeChanged = { target = "embedded-wasm" } })
  end,
  handlers = {
    ["tarno/lsp_to_preview"] = function(_, params) table.insert(hosted, params) end,
    ["window/showMessage"] = function(_, params) table.insert(shown_messages, params) end,
  },
})
if not id then fail("the client did not start") end
vim.lsp.buf_attach_client(buffer, id)
local client = vim.lsp.get_client_by_id(id)
if not vim.wait(limit, function() return client.initialized end, 20) then fail("no initialize answer") end
local uri = vim.uri_from_bufnr(buffer)

-- The lens appears once the document is compiled.
local command
vim.wait(limit, function()
  local answer = client.request_sync("textDocument/codeLens", { textDocument = { uri = uri } }, 5000, buffer)
  for _, lens in ipairs((answer and answer.result) or {}) do
    if lens.command and lens.command.command == "tarno/showPreview" and lens.command.arguments[2] == "MainWindow" then
      command = lens.command
    end
  end
  return command ~= nil
end, 100)
if not command then fail("no Show Preview lens for MainWindow") end
report("lens: " .. command.title)

local function run_lens()
  local answer = client.request_sync("workspace/executeCommand",
    { command = command.command, arguments = command.arguments }, limit, buffer)
  if not answer then fail("no answer to the command") end
  if answer.err then fail("the command failed: " .. vim.inspect(answer.err)) end
  report("command answered: " .. vim.inspect(answer.result))
end

-- The preview hosted by the editor: it is told what to show.
run_lens()
local shown
if not vim.wait(limit, function()
  for _, message in ipairs(hosted) do
    if type(message) == "table" and message.ShowPreview then shown = message.ShowPreview end
  end
  return shown ~= nil
end, 20) then fail("the hosted preview was not shown the component") end
report("hosted preview shows: " .. shown.component .. " of " .. (shown.url == uri and "the document" or shown.url))

-- The child preview: started by the same command. It cannot open a window
-- here (TARNO_BACKEND names no backend), so it ends, and the editor is told.
report("messages before the child: " .. #shown_messages)
client.notify("tarno/preview_to_lsp", { PreviewTypeChanged = { target = "child-process" } })
run_lens()
if not vim.wait(limit, function() return #shown_messages > 0 end, 20) then fail("the child preview did not report") end
report("child preview: " .. shown_messages[#shown_messages].type .. " " .. shown_messages[#shown_messages].message)

if vim.v.errmsg ~= "" then fail("the editor shows an error: " .. vim.v.errmsg) end
client.stop()
vim.wait(limit, function() return vim.lsp.client_is_stopped(id) end, 20)
report("OK")
vim.cmd("qall!")
)lua";

// Walks PATH in order, so the first hit wins: with `/opt/bin:/usr/bin` and the program in both,
// the result is the one in `/opt/bin`. None comes back when PATH is unset or no entry holds an
// executable of that name.
std::optional<fs::path> find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    const fs::path candidate = fs::path(directory) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Runs the Lua session as one process and judges it by the lines it prints, so the strings
// expected below must change together with the `report` calls of the script.
TEST(Neovim, ShowPreviewFromTheCodeLensReachesTheHostedAndTheChildPreview) {
  const auto nvim = find_in_path("nvim");
  // The skip returns from the test here, so `nvim` holds a value in the rest.
  if (!nvim) GTEST_SKIP() << "nvim is not installed: the editor's side of this session is missing";
  tarno_testing::TempDir work;
  // Without `recursive`, only the files directly in the directory would be copied and its
  // subdirectories left out.
  fs::copy(fs::path(TARNO_EXAMPLES_DIR) / "todo", work.path() / "todo", fs::copy_options::recursive);
  tarno_testing::write_file(work.path() / "session.lua", std::string(kSession));

  testing::ProcessOptions options;
  // The whole session, a few waits long, stops before the test's own limit.
  const std::string whole =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(4 * tarno_testing::event_limit).count());
  // `timeout` takes the seconds first, then the command: were the event limit 30 s, `whole` would
  // be `120`. A limit under 250 ms would round down to `0`, which `timeout` reads as no limit at
  // all. `--clean` and `-u NONE` keep the user's configuration out, and `-n` does without swap
  // files.
  options.args = {whole, nvim->string(), "--headless", "--clean", "-n", "-u", "NONE",
                  "-c", "luafile " + (work.path() / "session.lua").string()};
  // The server's path is made absolute because the session runs in `work`, where a relative one
  // would point elsewhere. The log read at the end is looked for under XDG_CACHE_HOME, so those
  // two paths belong together. An inherited TARNO_LOG is removed rather than passed on.
  options.environment = {{"TARNO_LSP", fs::absolute(TARNO_LSP_EXECUTABLE).string()},
                         {"TARNO_DOCUMENT", (work.path() / "todo" / "main.tarno").string()},
                         {"TARNO_BACKEND", "no-such-backend"},
                         {"TARNO_WAIT_LIMIT", std::to_string(tarno_testing::event_limit.count())},
                         {"XDG_STATE_HOME", (work.path() / "state").string()},
                         {"XDG_DATA_HOME", (work.path() / "data").string()},
                         {"XDG_CACHE_HOME", (work.path() / "cache").string()},
                         {"TARNO_LOG", std::nullopt}};
  options.working_directory = work.path();
  // `execv` does not search PATH, hence the full path; were the program not there, the exit status
  // would be 127.
  const auto result = testing::run_process("/usr/bin/timeout", options);
  const std::string transcript = result.out + "\n--- standard error:\n" + result.err;
  // A session ended by a signal has no status, and an empty optional is unequal to 0, so that
  // fails too, as do the 1 of `cquit` and the 124 of an expired `timeout`.
  EXPECT_EQ(result.exit_status, 0) << transcript;
  // The newline in the expected text pins the end of the title, so a longer one would not match.
  EXPECT_THAT(result.out, HasSubstr("lens: \u25B6 Show Preview\n")) << transcript;
  EXPECT_THAT(result.out, HasSubstr("command answered: ")) << transcript;
  // The script takes any message present as the child's report, so an earlier one would end its
  // wait at once; zero here shows the report came after this count.
  EXPECT_THAT(result.out, HasSubstr("messages before the child: 0\n")) << transcript;
  // The script prints `the document` only when the URL equals the buffer's own; otherwise the raw
  // URL stands there and this fails.
  EXPECT_THAT(result.out, HasSubstr("hosted preview shows: MainWindow of the document\n")) << transcript;
  // Type 1 is an error among the protocol's message types.
  EXPECT_THAT(result.out, HasSubstr("child preview: 1 " + std::string(i_tarno_editor_preview::kCrashText) + "\n"))
      << transcript;
  // Printed last, after the check of the editor's own `errmsg`.
  EXPECT_THAT(result.out, HasSubstr("OK\n")) << transcript;
  // The client's own log holds no error of its own: the server's standard
  // error (the child's failure) is all it logs at that level.
  std::ifstream log(work.path() / "cache" / "nvim" / "lsp.log");
  // Without this check a missing log would pass, as the loop below would read no line.
  EXPECT_TRUE(log.is_open()) << "the client kept no log";
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("[ERROR]")) {
      EXPECT_THAT(line, HasSubstr("\"stderr\"")) << transcript;
    }
  }
}

}  // namespace
}  // namespace tarno_lsp
