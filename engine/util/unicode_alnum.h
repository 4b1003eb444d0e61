// Whether a code point is a letter or a number in the Unicode sense, without a locale or ICU.
#pragma once

namespace vq {

// Alphabetic, or general category Nd, Nl or No (Unicode 15.0). Any thread; no allocation.
bool is_unicode_alphanumeric(char32_t c);

}  // namespace vq
