#pragma once
/* What the library exports: it is built with every symbol hidden, and
 * TILMAR_API marks the functions and classes of its interface. C and C++. */

#if defined(__GNUC__) || defined(__clang__)
#define TILMAR_API __attribute__((visibility("default")))
#else
#define TILMAR_API
#endif
