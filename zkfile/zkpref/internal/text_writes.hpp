// Writes of a text value that a caller hands over as bytes (the C calls and
// the C++ facade), rather than as Qt's text.
#ifndef HESTREL_ZKPREF_INTERNAL_TEXT_WRITES_HPP
#define HESTREL_ZKPREF_INTERNAL_TEXT_WRITES_HPP

#include <string>
#include <string_view>

#include "zkpref.hpp"

namespace hestrel::zkpref {

// ZKPREF::set of value as text with no comment. Bytes that are not UTF-8
// are refused as a value the file cannot hold is, after the key check: 10
// for an invalid key, else 1 with the set WARNING naming the value; nothing
// is stored.
ZKpref_Err set_text(ZKPREF &store, const std::string &key, std::string_view value);

}  // namespace hestrel::zkpref

#endif
