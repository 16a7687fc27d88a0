// Text a caller hands the store as bytes: taken only when it is UTF-8.
#ifndef HESTREL_ZKPREF_INTERNAL_UTF8_TEXT_HPP
#define HESTREL_ZKPREF_INTERNAL_UTF8_TEXT_HPP

#include <string_view>

namespace hestrel::zkpref {

// Whether bytes are well-formed UTF-8 as the Unicode Standard defines it
// (chapter 3, table 3-7): no overlong form, no surrogate, nothing above
// U+10FFFF, no sequence cut short. Decoding anything else would replace
// each bad sequence with U+FFFD, so the text would be stored changed.
bool is_utf8(std::string_view bytes);

}  // namespace hestrel::zkpref

#endif
