#!/usr/bin/env bash
# Opens a copy of the example project's main document, with a stray "@@"
# typed into it, in headless Neovim driving tarno-lsp through Neovim's own
# client; prints the diagnostics before and after deleting the stray text.
# Usage: neovim-session.sh path/to/tarno-lsp
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$here/../../../examples/todo" "$work/todo"
# A stray token inside the window's body: one syntax error at a known place.
sed -i '0,/property <int> selected-index: -1;/s//property <int> selected-index: -1; @@/' "$work/todo/main.tarno"
TARNO_LSP="$program" TARNO_DOCUMENT="$work/todo/main.tarno" \
  timeout 300 nvim --headless --clean -n -u NONE -c "luafile $here/neovim-session.lua"
