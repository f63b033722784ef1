-- Drives tarno-lsp with Neovim's built-in client: opens the document given
-- in TARNO_DOCUMENT, waits for its diagnostics, types one character and waits
-- again, then prints what the editor holds and quits.
local program = os.getenv("TARNO_LSP")
local document = os.getenv("TARNO_DOCUMENT")

local function report(line)
  io.stdout:write(line .. "\n")
end

local function diagnostics_of(buffer)
  local lines = {}
  for _, d in ipairs(vim.diagnostic.get(buffer)) do
    table.insert(lines, string.format("%d:%d-%d:%d %s", d.lnum, d.col, d.end_lnum, d.end_col, d.message))
  end
  table.sort(lines)
  return lines
end

-- Long enough for the sanitizer build on a loaded machine; spent only when
-- the diagnostics do not come.
local function wait_for_diagnostics(buffer, count_before)
  return vim.wait(120000, function()
    return #vim.diagnostic.get(buffer) ~= count_before
  end, 20)
end

vim.cmd("edit " .. document)
local buffer = vim.api.nvim_get_current_buf()
vim.bo[buffer].filetype = "tarno"
local client = vim.lsp.start_client({ name = "tarno-lsp", cmd = { program }, root_dir = vim.fn.fnamemodify(document, ":h") })
if not client then
  report("FAILED: the client did not start")
  vim.cmd("cquit 1")
end
vim.lsp.buf_attach_client(buffer, client)

if not wait_for_diagnostics(buffer, 0) then
  report("FAILED: no diagnostics after opening")
  vim.cmd("cquit 1")
end
report("opened:")
for _, line in ipairs(diagnostics_of(buffer)) do report("  " .. line) end

-- Delete the stray character that makes the error: the diagnostics clear.
local before = #vim.diagnostic.get(buffer)
local first = vim.api.nvim_buf_get_lines(buffer, 0, -1, false)
for index, text in ipairs(first) do
  local at = text:find("@@", 1, true)
  if at then
    vim.api.nvim_buf_set_text(buffer, index - 1, at - 1, index - 1, at + 1, {})
    break
  end
end
if not wait_for_diagnostics(buffer, before) then
  report("FAILED: the diagnostics did not change after the edit")
  vim.cmd("cquit 1")
end
report("after the edit:")
for _, line in ipairs(diagnostics_of(buffer)) do report("  " .. line) end
report("OK")
vim.lsp.stop_client(client)
vim.wait(2000, function() return vim.lsp.client_is_stopped(client) end, 20)
vim.cmd("qall!")
