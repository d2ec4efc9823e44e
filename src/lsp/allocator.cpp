#include "lsp/allocator.h"

#include <cstddef>
#include <cstdlib>

namespace vesk::lsp {

void settle_allocator() {
  // Z3 makes each context with two tables of about 8 MiB that it fills at
  // once. glibc serves a block that large by a fresh mapping until a freed
  // mapped block has raised its threshold past that size (128 KiB at start),
  // and hands the top of its heap back whenever more than twice the threshold
  // lies free there. So a process's contexts faulted their 16 MiB in anew
  // (about 4,000 page faults, 40-50 ms), in the server's first five analyses
  // or, with other blocks freed in between, in most of them. Freeing one
  // mapped block of 16 MiB settles the threshold at once: the tables come
  // from the heap, and the heap keeps them for the next context.
  static const bool settled = [] {
    void* volatile block = std::malloc(std::size_t{16} << 20);
    std::free(block);
    return true;
  }();
  (void)settled;
}

}  // namespace vesk::lsp
