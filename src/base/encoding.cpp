#include "base/encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo {

namespace {
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// kB64Values holds b64Value of every byte.
constexpr auto kB64Values = [] {
  std::array<int8_t, 256> values{};
  for (int c = 0; c < 256; ++c) values[c] = static_cast<int8_t>(b64Value(static_cast<char>(c)));
  return values;
}();

// The invalid-byte message names the character as U+XXXX 'c'.
Error invalidHexByte(std::string_view text, size_t i) {
  Rune r = DecodeRune(text, i);
  char32_t c = r.value == kRuneError && r.size == 1 ? static_cast<unsigned char>(text[i]) : r.value;
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  std::string msg = Str("encoding/hex: invalid byte: ", code);
  if (c >= 0x20 && c != 0x7F && c < 0x80) {
    msg += " '";
    msg += static_cast<char>(c);
    msg += "'";
  }
  return Error(std::move(msg));
}
}  // namespace

std::string HexEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0xF];
  }
  return out;
}

Result<std::string> HexDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  size_t i = 0;
  for (; i + 1 < text.size(); i += 2) {
    int hi = HexValue(text[i]);
    if (hi < 0) return Fail(invalidHexByte(text, i));
    int lo = HexValue(text[i + 1]);
    if (lo < 0) return Fail(invalidHexByte(text, i + 1));
    out += static_cast<char>(hi << 4 | lo);
  }
  if (text.size() % 2 == 1) {
    if (HexValue(text[i]) < 0) return Fail(invalidHexByte(text, i));
    return Fail("encoding/hex: odd length hex string");
  }
  return out;
}

std::string Base64Encode(std::string_view bytes) {
  // A saved book carries its workbook of up to 12 MiB in this text: it is
  // written straight into its exact size, with no check per character.
  std::string out;
  ResizeForOverwrite(out, (bytes.size() + 2) / 3 * 4);
  char* o = out.data();
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, o += 4) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    o[0] = kB64[v >> 18];
    o[1] = kB64[(v >> 12) & 63];
    o[2] = kB64[(v >> 6) & 63];
    o[3] = kB64[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
    o[0] = kB64[v >> 18];
    o[1] = kB64[(v >> 12) & 63];
    o[2] = rest == 2 ? kB64[(v >> 6) & 63] : '=';
    o[3] = '=';
  }
  return out;
}

namespace {

// checkedBase64Decode decodes one character at a time and names the first
// illegal byte exactly as the strict decoder's message has it.
Result<std::string> checkedBase64Decode(std::string_view text) {
  auto illegal = [](size_t at) { return Fail(Str("illegal base64 data at input byte ", at)); };
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    if (i + 4 > text.size()) return illegal(text.size() < i + 2 ? i : text.size());
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=' && j >= 2 && i + 4 == text.size()) {
        // Padding: only as the last one or two characters of the input.
        if (j == 2 && text[i + 3] != '=') return illegal(i + 2);
        v[j] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return illegal(i + j);
      v[j] = b64Value(c);
      if (v[j] < 0) return illegal(i + j);
    }
    uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    out += static_cast<char>(n >> 16);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(n & 0xFF);
    // Strict decoding: the bits below the last full byte must be zero.
    if ((pad == 1 && (n & 0xFF) != 0) || (pad == 2 && (n & 0xFFFF) != 0)) {
      return illegal(i + 3 - pad);
    }
  }
  return out;
}

}  // namespace

Result<std::string> Base64Decode(std::string_view text) {
  // Saved books are decoded whenever the desktop lists or opens them: the
  // full quartets go through a table, and any input that is not plainly
  // valid is decoded again by the checked decoder, for its exact message.
  const size_t n = text.size();
  if (n == 0) return std::string();
  if (n % 4 != 0) return checkedBase64Decode(text);
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  ResizeForOverwrite(out, n / 4 * 3);
  char* o = out.data();
  for (size_t i = 0; i + 4 < n; i += 4, o += 3) {
    const int32_t a = kB64Values[p[i]], b = kB64Values[p[i + 1]], c = kB64Values[p[i + 2]],
                  d = kB64Values[p[i + 3]];
    if ((a | b | c | d) < 0) return checkedBase64Decode(text);
    const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
    o[0] = static_cast<char>(v >> 16);
    o[1] = static_cast<char>(v >> 8);
    o[2] = static_cast<char>(v);
  }
  // The last quartet may end in one or two '=', whose bits must be zero.
  const size_t pad = p[n - 1] != '=' ? 0 : p[n - 2] != '=' ? 1 : 2;
  const int32_t a = kB64Values[p[n - 4]], b = kB64Values[p[n - 3]];
  const int32_t c = pad < 2 ? kB64Values[p[n - 2]] : 0, d = pad < 1 ? kB64Values[p[n - 1]] : 0;
  const uint32_t v = uint32_t(a) << 18 | uint32_t(b) << 12 | uint32_t(c) << 6 | uint32_t(d);
  if ((a | b | c | d) < 0 || (pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0)) {
    return checkedBase64Decode(text);
  }
  o[0] = static_cast<char>(v >> 16);
  if (pad < 2) o[1] = static_cast<char>(v >> 8);
  if (pad < 1) o[2] = static_cast<char>(v);
  out.resize(n / 4 * 3 - pad);
  return out;
}

Digest Sha256(std::string_view bytes) {
  Digest d{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d.data());
  return d;
}

std::string Sha256Hex(std::string_view bytes) {
  Digest d = Sha256(bytes);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
}

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("secure random source failed");
  }
  return out;
}

Result<std::string> NewRandomID() {
  auto bytes = RandomBytes(16);
  if (!bytes) return Fail(bytes.error());
  return HexEncode(*bytes);
}

}  // namespace tolvo
