#pragma once

// The process's memory allocator, set up for the Z3 contexts it makes.

namespace vesk::lsp {

// Makes glibc's allocator keep the blocks of a Z3 context from the start, as
// it does only after some contexts otherwise, if at all (see allocator.cpp).
// Once per process; the earlier the better.
void settle_allocator();

}  // namespace vesk::lsp
