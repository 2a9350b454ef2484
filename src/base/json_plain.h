// The bytes a JSON string holds unchanged, found many at a time.
//
// AppendString (json.h) copies printable ASCII other than `"`, `\`, `<`, `>`
// and `&` as it is; everything else it escapes, checks as UTF-8 or replaces.
// Most texts of the documents are such plain bytes, with a quote here and
// there (an event key is a JSON array inside a string), so the writers and
// the readers of the compact form skip plain runs sixteen bytes at a time
// and look only at the bytes that need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvo::json {

// IsPlainByte: a byte AppendString copies unchanged without a closer look.
inline constexpr bool IsPlainByte(unsigned char b) {
  return b >= 0x20 && b < 0x80 && b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
}

// IsHardByte: a byte AppendString changes in more ways than a backslash
// before it: controls, `<`, `>`, `&`, and every byte from 0x80 on (it checks
// UTF-8 there and escapes U+2028 and U+2029).
inline constexpr bool IsHardByte(unsigned char b) {
  return b < 0x20 || b >= 0x80 || b == '<' || b == '>' || b == '&';
}

namespace plain_detail {

#if defined(__SSE2__)
// Marks (one bit per byte) of the hard bytes and of the quotes and
// backslashes among 16 bytes. A signed compare with 0x20 catches both the
// controls and the bytes from 0x80 on, which are negative as signed bytes.
inline int hardMarks(__m128i v) {
  const __m128i m = _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)),
                                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')),
                                                           _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                                              _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
  return _mm_movemask_epi8(m);
}
inline int escapeMarks(__m128i v) {
  return _mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
}
// loadShort gathers n < 16 bytes into the low bytes of a block, the rest 0,
// with a few loads that stay inside p[0, n).
inline __m128i loadShort(const char* p, size_t n) {
  uint64_t lo = 0;
  uint64_t hi = 0;
  if (n >= 8) {
    std::memcpy(&lo, p, 8);
    if (n > 8) {
      std::memcpy(&hi, p + n - 8, 8);
      hi >>= (16 - n) * 8;
    }
  } else if (n >= 4) {
    uint32_t a = 0;
    uint32_t b = 0;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    lo = a | (static_cast<uint64_t>(b) << ((n - 4) * 8));
  } else if (n > 0) {
    lo = static_cast<uint64_t>(static_cast<unsigned char>(p[0])) |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << (n / 2 * 8) |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << ((n - 1) * 8);
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// escapeBlock writes the first n bytes of the block v at d, each byte marked
// in `marks` (the quotes and backslashes) after a backslash, and returns the
// end of what it wrote. It stores whole blocks, so d needs room for 16 bytes
// beyond that end.
inline char* escapeBlock(char* d, __m128i v, int marks, size_t n) {
  alignas(16) char block[32] = {};
  _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
  size_t from = 0;
  for (; marks != 0; marks &= marks - 1) {
    const auto at = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
    d += at - from;
    *d++ = '\\';
    *d++ = block[at];
    from = at + 1;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + from)));
  return d + (n - from);
}
#endif

}  // namespace plain_detail

// PlainRun is the length of the leading run of plain bytes of p[0, n).
inline size_t PlainRun(const char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int marks = plain_detail::hardMarks(v) | plain_detail::escapeMarks(v);
    if (marks != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(marks)));
  }
  // The last bytes (most texts are shorter than a block) in one block too:
  // a compare per byte costs more than gathering them.
  if (i == n) return n;
  const size_t rest = n - i;
  const __m128i v = plain_detail::loadShort(p + i, rest);
  const unsigned marks =
      static_cast<unsigned>(plain_detail::hardMarks(v) | plain_detail::escapeMarks(v)) |
      (1u << rest);
  return i + static_cast<size_t>(__builtin_ctz(marks));
#else
  while (i < n && IsPlainByte(static_cast<unsigned char>(p[i]))) ++i;
  return i;
#endif
}

// kEscapeRoom is the room WritePlainEscaped needs at `d` beyond twice the
// text's size: it stores whole blocks and moves on only by what they held.
inline constexpr size_t kEscapeRoom = 16;

// WritePlainEscaped writes the body of the JSON string of `s` (without the
// quotes) at `d`, when `s` holds no hard byte: quotes and backslashes
// escaped, every other byte as it is, exactly as AppendString writes it. It
// returns the end of what it wrote, or nullptr as soon as it meets a hard
// byte (then what it wrote is to be ignored). `d` must have room for
// 2 * s.size() + kEscapeRoom bytes.
inline char* WritePlainEscaped(char* d, std::string_view s) {
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
#if defined(__SSE2__)
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int marks = plain_detail::escapeMarks(v);
    // A hard byte anywhere makes the whole text AppendString's.
    if (plain_detail::hardMarks(v) != 0) return nullptr;
    if (marks == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
      d += 16;
    } else {
      d = plain_detail::escapeBlock(d, v, marks, 16);
    }
    i += 16;
  }
  // The last bytes (most texts are shorter than a block) in one block too.
  const size_t rest = n - i;
  if (rest == 0) return d;
  const __m128i v = plain_detail::loadShort(p + i, rest);
  const int within = (1 << rest) - 1;
  if ((plain_detail::hardMarks(v) & within) != 0) return nullptr;
  const int marks = plain_detail::escapeMarks(v) & within;
  if (marks == 0) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
    return d + rest;
  }
  return plain_detail::escapeBlock(d, v, marks, rest);
#else
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (IsHardByte(b)) return nullptr;
    if (b == '"' || b == '\\') *d++ = '\\';
    *d++ = static_cast<char>(b);
  }
  return d;
#endif
}

// QuotedPlainRoom is the room WriteQuotedPlain needs for a text of n bytes:
// the worst case of a plain text, every byte escaped, and its two quotes.
inline constexpr size_t QuotedPlainRoom(size_t n) { return 2 * n + 2 + kEscapeRoom; }

// WriteQuotedPlain writes the whole JSON string of `s`, quotes included, at
// `d` as WritePlainEscaped does: it returns the end of what it wrote, or
// nullptr when `s` holds a hard byte and must go through AppendString. `d`
// must have room for QuotedPlainRoom(s.size()) bytes.
inline char* WriteQuotedPlain(char* d, std::string_view s) {
  *d = '"';
  char* end = WritePlainEscaped(d + 1, s);
  if (end == nullptr) return nullptr;
  *end = '"';
  return end + 1;
}

}  // namespace tolvo::json
