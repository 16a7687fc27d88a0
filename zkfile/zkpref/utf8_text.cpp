// The strict UTF-8 check of text a caller hands the store as bytes.
#include "zkpref/internal/utf8_text.hpp"

namespace hestrel::zkpref {

namespace {

bool continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

// The bounds of the second byte after each lead byte, which rule out the
// overlong forms (E0, F0), the surrogates (ED) and what lies above U+10FFFF
// (F4); every later byte is a plain continuation. 0 for a byte that leads
// nothing: a continuation, C0, C1 and F5 up.
int sequence_length(unsigned char lead, unsigned char &second_low, unsigned char &second_high) {
  second_low = 0x80;
  second_high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
    return 4;
  }
  return 0;
}

}  // namespace

bool is_utf8(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    unsigned char low = 0, high = 0;
    const int length = sequence_length(lead, low, high);
    if (length == 0 || n - i < static_cast<std::size_t>(length)) return false;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    if (second < low || second > high) return false;
    for (int k = 2; k < length; ++k)
      if (!continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace hestrel::zkpref
