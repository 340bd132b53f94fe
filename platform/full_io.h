// Whole reads and writes at an offset: retried over interruptions and short
// counts, as every file in the store is read and written.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace korbilan {

// 0 when all size bytes were written, else the errno that stopped it.
int writeFully(int fd, const void* data, std::size_t size, off_t offset);
// How many bytes were read (fewer only at the end of the file), or -1 with errno set.
ssize_t readFully(int fd, void* data, std::size_t size, off_t offset);

}  // namespace korbilan
