/*
 * Encodes bytes as padded base64 of the standard alphabet and decodes such text back. Both sides
 * pack a group of three bytes into the low 24 bits of a 32-bit number and read or write it six
 * bits at a time.
 */
#include "tools/lib/Base64.h"

#include <array>
#include <cstdint>

namespace strata::tool {

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';
constexpr int kNotBase64 = -1;

// Every byte outside the 64 alphabet characters, the pad included, maps to kNotBase64, so the
// decoder rejects it with one lookup.
constexpr std::array<int, 256> DecodeTable() {
  std::array<int, 256> table{};
  for (int& entry : table) entry = kNotBase64;
  for (size_t i = 0; i < kAlphabet.size(); ++i) {
    table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int>(i);
  }
  return table;
}

constexpr std::array<int, 256> kDecode = DecodeTable();

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  // Four characters per started group of three bytes: 5 bytes reserve (5 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16 |
                       static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                       static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[n >> 18 & 0x3F]);
    out.push_back(kAlphabet[n >> 12 & 0x3F]);
    out.push_back(kAlphabet[n >> 6 & 0x3F]);
    out.push_back(kAlphabet[n & 0x3F]);
  }
  // A tail of one or two bytes is zero-filled to a full group; one byte gives two characters and
  // two pads, two bytes give three characters and one pad, so "Ma" becomes "TWE=".
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t n = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])) << 16;
    if (rest == 2) n |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[n >> 18 & 0x3F]);
    out.push_back(kAlphabet[n >> 12 & 0x3F]);
    out.push_back(rest == 2 ? kAlphabet[n >> 6 & 0x3F] : kPad);
    out.push_back(kPad);
  }
  return out;
}

bool DecodeBase64(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 4 != 0) return false;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pads = 0;
    uint32_t n = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // A pad is taken only in the third or fourth place of the last group; it shifts in six zero
      // bits so the bytes stay aligned, and a character after a pad, as in "AB=C", fails.
      if (c == kPad && last && k >= 2) {
        ++pads;
        n <<= 6;
        continue;
      }
      const int v = kDecode[static_cast<uint8_t>(c)];
      if (v == kNotBase64 || pads > 0) return false;
      n = n << 6 | static_cast<uint32_t>(v);
    }
    bytes.push_back(static_cast<char>(n >> 16 & 0xFF));
    if (pads < 2) bytes.push_back(static_cast<char>(n >> 8 & 0xFF));
    if (pads < 1) bytes.push_back(static_cast<char>(n & 0xFF));
  }
  return true;
}

}  // namespace strata::tool
