#pragma once

// Whether this unit is compiled under AddressSanitizer, asked as each compiler tells it: GCC defines
// __SANITIZE_ADDRESS__, clang 14 answers only __has_feature. (The build defines the former for clang too,
// for libstdc++'s sake; code of ours does not depend on that.) 1 or 0, for `#if`.
#if defined(__SANITIZE_ADDRESS__)
#define MIRAVO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRAVO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef MIRAVO_ADDRESS_SANITIZER
#define MIRAVO_ADDRESS_SANITIZER 0
#endif
