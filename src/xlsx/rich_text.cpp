/*
 * Collects a string's text from XML events and turns it into plain text. RichStringReader stores
 * the text undecoded, in T or in the newest run; "_xHHHH_" escapes are decoded only when the text
 * is taken out. An escape split between two text events is therefore still recognised.
 */
#include "base/encoding.h"
#include "base/utf8.h"
#include "xlsx/cells.h"

namespace tolvo::xlsx {

std::string textOf(std::string_view s) {
  std::string out;
  appendTextOf(out, s);
  return out;
}

void appendTextOf(std::string& out, std::string_view s) {
  if (s.find("_x") == std::string_view::npos) {
    out.append(s);
    return;
  }
  out.reserve(out.size() + s.size());
  size_t i = 0;
  while (i < s.size()) {
    // Seven bytes make one escape: "_x000A_" gives code 10, a line feed. Output is not scanned
    // again, so "_x005F_x000A_" yields the literal text "_x000A_".
    if (s.size() - i >= 7 && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      int code = 0;
      bool hex = true;
      for (size_t k = i + 2; k < i + 6; ++k) {
        int h = HexValue(s[k]);
        if (h < 0) {
          // Without four hex digits the underscore is copied as an ordinary character, and the
          // scan goes on right after it.
          hex = false;
          break;
        }
        code = code * 16 + h;
      }
      if (hex) {
        char32_t r = static_cast<char32_t>(code);
        if (r >= 0xD800 && r <= 0xDFFF) r = kRuneError;  // a lone surrogate half
        AppendUTF8(out, r);
        i += 7;
        continue;
      }
    }
    Rune r = DecodeRune(s, i);
    // Size 1 marks a byte that is not valid UTF-8; a U+FFFD really present in the input is longer
    // and is copied as it stands.
    if (r.value == kRuneError && r.size == 1) {
      AppendUTF8(out, kRuneError);
    } else {
      out.append(s.substr(i, r.size));
    }
    i += r.size;
  }
}

std::string RichString::text() const {
  std::string out;
  textInto(out);
  return out;
}

void RichString::textInto(std::string& out) const {
  out.clear();
  if (T) appendTextOf(out, *T);
  for (const std::string& run : Runs) appendTextOf(out, run);
}

std::string RichString::take() {
  // Moving saves a copy but leaves T unspecified, so the object must be reset before it is filled
  // again.
  if (Runs.empty() && T && T->find("_x") == std::string::npos) return std::move(*T);
  return text();
}

void RichStringReader::start(int rel, std::string_view local) {
  if (rel == 1) {
    runText_ = false;
    if (local == "t") {
      child_ = Child::kT;
      out_->T.emplace();  // a repeated "t" replaces the earlier one
    } else if (local == "r") {
      child_ = Child::kR;
      // A run without a "t" stays as an empty string.
      out_->Runs.emplace_back();
    } else {
      child_ = Child::kOther;
    }
  } else if (rel == 2 && child_ == Child::kR && local == "t") {
    runText_ = true;
    out_->Runs.back().clear();
  }
}

void RichStringReader::end(int rel) {
  if (rel == 1) {
    child_ = Child::kOther;
  } else if (rel == 2) {
    runText_ = false;
  }
}

void RichStringReader::text(int rel, std::string_view data) {
  if (rel == 1 && child_ == Child::kT) {
    out_->T->append(data);
  } else if (rel == 2 && runText_) {
    out_->Runs.back().append(data);
  }
}

}  // namespace tolvo::xlsx
