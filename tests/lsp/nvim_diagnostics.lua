-- Opens $VESK_TEST_FILE with $VESK_LSP_BIN as its language server, waits
-- for the server's diagnostics and writes them to $VESK_TEST_OUT, one per
-- line: line, column, severity, source and message, tab-separated.
local out = assert(io.open(os.getenv("VESK_TEST_OUT"), "w"))
local function finish(code)
  out:close()
  vim.cmd(code == 0 and "qall!" or ("cquit " .. code))
end

local ok, err = pcall(function()
  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("VESK_TEST_FILE")))
  local buf = vim.api.nvim_get_current_buf()
  local client = vim.lsp.start_client({
    name = "vesk-lsp",
    cmd = { os.getenv("VESK_LSP_BIN") },
    root_dir = vim.fn.fnamemodify(os.getenv("VESK_TEST_FILE"), ":h"),
  })
  assert(client, "the language server did not start")
  assert(vim.lsp.buf_attach_client(buf, client), "could not attach the buffer")
  local arrived = vim.wait(20000, function() return #vim.diagnostic.get(buf) > 0 end, 20)
  assert(arrived, "no diagnostics within 20 seconds")
  for _, d in ipairs(vim.diagnostic.get(buf)) do
    out:write(string.format("%d\t%d\t%d\t%s\t%s\n", d.lnum, d.col, d.severity, d.source or "", d.message))
  end
  vim.lsp.stop_client(client)
end)
if not ok then
  out:write("error: " .. tostring(err) .. "\n")
  finish(3)
else
  finish(0)
end
