// Seeded random inputs built from the pieces every rule of the two conversions looks at.
#pragma once

#include <string>

#include "random.h"

namespace mirvane::testing {

// Escaped GB2312 texts: escapes of every kind, whole or cut short, surrogate pairs in either
// order, digits of both cases, lone backslashes and u's, GB2312 characters, spaces and line
// breaks, and now and then a byte that is not GB2312.
std::string RandomEscapedText(bench::Random& random);

// UTF-16LE bytes: ASCII, backslashes, GB2312 characters, units GB2312 lacks, surrogates in
// any order, zero units, and an odd last byte now and then.
std::string RandomUtf16Le(bench::Random& random);

}  // namespace mirvane::testing
