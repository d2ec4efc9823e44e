#include "lsp/console.h"

int main() { return vesk::lsp::run_main(); }
