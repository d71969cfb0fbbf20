#pragma once
// Buffers of many megabytes (a firmware's bytes, its records, the image) are filled once from
// start to end. Touching each small page for the first time costs a fault, and on a virtual
// machine a fault costs as much as formatting the page; large pages take one fault for 512.

#include <cstddef>

// Asks the kernel to back the large-page-aligned part of a buffer that is about to be filled
// with large pages. Only a hint: where the kernel will not, nothing changes.
void AdviseLargePages(const void* data, std::size_t bytes);
